// The variable editor sheet over the real model: its problem filter, the masked value field,
// committing and cancelling through the presenter, and the road from the sheet to the files.

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "AppModel.hpp"
#include "EnvUiSupport.hpp"
#include "components/IssueList.hpp"
#include "pages/backups/BackupsPage.hpp"
#include "pages/variables/EnvToolbar.hpp"
#include "pages/variables/VariableEditor.hpp"
#include "pages/variables/VariableEditorPresenter.hpp"
#include "pages/variables/VariablesPage.hpp"
#include "quillfern/ZprofileBlock.hpp"

using namespace quillfern;
using namespace quillfern::testing;

// Each test builds a fresh EnvFixture, whose model the sheets and pages work on.
class VariablesEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Each row puts one other variable (none when others is empty) next to the edited one. It then
    // sets the sheet's fields and expects these problem texts and this state of the Done button.
    void problems_data() {
        QTest::addColumn<QString>("others");  // names of the list's other variables, all on
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("apps");
        QTest::addColumn<bool>("shells");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("commit");

        // Curly quotes that surround a variable's name in the problem texts.
        const QString L = QStringLiteral("\u201C"), R = QStringLiteral("\u201D");
        // An empty name blocks Done but shows no message.
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "v" << true << true << true << QStringList{} << false;
        QTest::newRow("bad name")
            << ""
            << "MY VAR"
            << "v" << true << true << true
            << QStringList{L + "MY VAR" + R +
                           " isn't a valid variable name (letters, digits and _, not starting with a digit)"}
            << false;
        QTest::newRow("duplicate") << "TOKEN"
                                   << "TOKEN"
                                   << "v" << true << true << true
                                   << QStringList{L + "TOKEN" + R + " is listed twice"} << false;
        // The list holds TOKEN and EDITED. Renaming EDITED to TOKEN2 clashes with nothing, so Done
        // is enabled.
        QTest::newRow("renamed away") << "TOKEN"
                                      << "TOKEN2"
                                      << "v" << true << true << true << QStringList{} << true;
        QTest::newRow("PATH") << ""
                              << "PATH"
                              << "v" << true << true << true
                              << QStringList{"Set PATH on the PATH page, not as a variable"} << false;
        QTest::newRow("line break") << ""
                                    << "X"
                                    << "a\nb" << true << true << true
                                    << QStringList{L + "X" + R + " has a line break in its value"} << false;
        QTest::newRow("neither target")
            << ""
            << "X"
            << "v" << false << false << true
            << QStringList{L + "X" + R + " is set for neither apps nor shells"} << false;
        // With the draft switched off, a bad name, a line break and no target all pass without a
        // message, and Done stays enabled.
        QTest::newRow("draft off") << ""
                                   << "1BAD"
                                   << "a\nb" << false << false << false << QStringList{} << true;
        // A PATH variable elsewhere in the list is reported on this sheet and blocks Done.
        QTest::newRow("another variable named PATH")
            << "PATH"
            << "FINE"
            << "v" << true << true << true << QStringList{"Set PATH on the PATH page, not as a variable"}
            << false;
        // Another variable's bad name (1OTHER) is neither shown here nor allowed to block Done.
        QTest::newRow("another variable's own problem")
            << "1OTHER"
            << "FINE"
            << "v" << true << true << true << QStringList{} << true;
    }
    void problems() {
        QFETCH(QString, others);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, apps);
        QFETCH(bool, shells);
        QFETCH(bool, enabled);
        QFETCH(QStringList, shown);
        QFETCH(bool, commit);

        EnvFixture f;
        std::vector<EnvVariable> list;
        // The other variable comes first, and the edited one is last in the list.
        if (!others.isEmpty()) list.push_back(envVariable(others.toStdString()));
        EnvVariable edited = envVariable("EDITED");
        edited.enabled = enabled;
        list.push_back(edited);
        f.setVariables(list);

        VariableEditor sheet(*f.model, VariableEditRequest{edited, false});
        sheet.nameField()->setText(name);
        sheet.valueField()->setText(value);
        sheet.forAppsSwitch()->setChecked(apps);
        sheet.forShellsSwitch()->setChecked(shells);
        // The draft keeps the edited variable's enabled flag and id through the rename, so the id,
        // not the name, ties the draft to its variable.
        QCOMPARE(sheet.draft().variable.enabled, enabled);
        QCOMPARE(sheet.draft().variable.id, edited.id);
        // The problem list is hidden exactly when no problem text is expected.
        QCOMPARE(sheet.problems()->isHidden(), shown.isEmpty());
        if (!shown.isEmpty()) QCOMPARE(sheet.problems()->shownTexts(), shown);
        QCOMPARE(sheet.commitButton()->isEnabled(), commit);
        // An existing variable's button reads "Done". A new one reads "Add", as the next test
        // shows.
        QCOMPARE(sheet.commitButton()->text(), QString("Done"));
    }

    void newVariableSheetAndTheMaskedField() {
        EnvFixture f;
        f.model->newVariable();
        // Built from the request that newVariable placed on the model.
        VariableEditor sheet(*f.model, *f.model->variableEditor());
        QCOMPARE(sheet.windowTitle(), QString("New Variable"));
        QCOMPARE(sheet.commitButton()->text(), QString("Add"));
        QCOMPARE(sheet.width(), 540);
        // Done starts disabled because the name is still empty, yet no problem is shown for that.
        QVERIFY(!sheet.commitButton()->isEnabled());
        QVERIFY(sheet.problems()->isHidden());
        QCOMPARE(sheet.nameField()->placeholderText(), QString("OLLAMA_HOST"));
        QCOMPARE(sheet.valueField()->placeholderText(), QString("value"));
        QCOMPARE(sheet.noteField()->placeholderText(), QString("optional: what it's for"));
        QCOMPARE(sheet.secretSwitch()->text(), QString("Hide the value in the list (an API key or token)"));
        QCOMPARE(sheet.forAppsSwitch()->text(), QString("For apps (Dock, Finder, Spotlight)"));
        QCOMPARE(sheet.forShellsSwitch()->text(), QString("For shells (Terminal, ~/.zprofile)"));

        // Plain until hidden; hidden shows the mask, the eye and the footnote.
        QCOMPARE(sheet.valueField()->echoMode(), QLineEdit::Normal);
        QVERIFY(sheet.eyeButton()->isHidden() && sheet.footnote()->isHidden());
        // The value is typed before the secret switch is turned on. Masking applies to text
        // already in the field.
        sheet.valueField()->setText("sk-SECRET-1");
        sheet.secretSwitch()->setChecked(true);
        QCOMPARE(sheet.valueField()->echoMode(), QLineEdit::Password);
        QVERIFY(!sheet.eyeButton()->isHidden() && !sheet.footnote()->isHidden());
        QCOMPARE(sheet.footnote()->text(),
                 QString("Hidden here only: environment variables are plain text in "
                         "~/.zprofile and the login agent, and any app you open can read "
                         "them."));
        QCOMPARE(sheet.eyeButton()->accessibleName(), QString("Show value"));
        QCOMPARE(sheet.eyeButton()->property("symbol").toString(), QString("eye"));
        // leaks checks every text the sheet exposes for the value while it is masked.
        QVERIFY(!leaks(exposedTexts(sheet), "sk-SECRET-1"));

        // The eye toggles the echo mode, and its accessible name and symbol change with it.
        sheet.eyeButton()->click();
        QCOMPARE(sheet.valueField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(sheet.eyeButton()->accessibleName(), QString("Hide value"));
        QCOMPARE(sheet.eyeButton()->property("symbol").toString(), QString("eye.slash"));
        // Switched off and on again while shown: stays shown.
        sheet.secretSwitch()->setChecked(false);
        // The eye is shown only while the secret switch is on.
        QVERIFY(sheet.eyeButton()->isHidden());
        sheet.secretSwitch()->setChecked(true);
        QCOMPARE(sheet.valueField()->echoMode(), QLineEdit::Normal);
        // Because the value stayed shown, this click masks it again.
        sheet.eyeButton()->click();
        QCOMPARE(sheet.valueField()->echoMode(), QLineEdit::Password);
        QVERIFY(!leaks(exposedTexts(sheet), "sk-SECRET-1"));

        sheet.nameField()->setText("API_KEY");
        sheet.noteField()->setText("for the CLI");
        QVERIFY(sheet.commitButton()->isEnabled());
        saveShot(sheet, "variable-editor");
        // The commit appends the draft to the model's variables and clears the editor request.
        sheet.commitButton()->click();
        const EnvVariable& saved = f.model->envConfig().variables.back();
        QCOMPARE(saved.name, std::string("API_KEY"));
        QCOMPARE(saved.value, std::string("sk-SECRET-1"));
        // secret comes from the switch. The other three flags are on for a new variable without
        // being touched.
        QVERIFY(saved.secret && saved.enabled && saved.forApps && saved.forShells);
        QCOMPARE(saved.note, std::string("for the CLI"));
        QVERIFY(!f.model->variableEditor());
    }

    // The presenter opens the sheet for the request, Cancel closes it and changes nothing, and
    // a variable added there reaches ~/.zprofile through Apply, with a backup; Turn Everything
    // Off takes it out and Undo Last Apply puts it back.
    void fromTheSheetToTheFiles() {
        EnvFixture f;
        AppModel& m = *f.model;
        QWidget window;
        window.resize(900, 700);
        VariablesPage page(m, &window);
        // The presenter opens a window-modal sheet over window for each editor request the model
        // holds.
        VariableEditorPresenter presenter(m, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        m.newVariable();
        auto* sheet = qobject_cast<VariableEditor*>(presenter.sheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        sheet->nameField()->setText("SCRATCH");
        sheet->cancelButton()->click();
        // The sheet may close after the click returns, so the check is polled.
        QTRY_VERIFY(!presenter.sheet());
        QVERIFY(!m.variableEditor());
        // Cancel leaves the variables exactly as they were: still empty.
        QVERIFY(m.envConfig().variables.empty());

        m.newVariable();
        sheet = qobject_cast<VariableEditor*>(presenter.sheet());
        QVERIFY(sheet);
        sheet->nameField()->setText("OLLAMA_HOST");
        sheet->valueField()->setText("127.0.0.1:11434");
        sheet->commitButton()->click();
        QTRY_VERIFY(!presenter.sheet());
        QCOMPARE(m.envConfig().variables.size(), size_t(1));

        // Apply backs up the file and appends the block after the user's own line, separated by a
        // blank line. It also writes the login agent's plist.
        page.toolbar()->applyAction()->trigger();
        const std::string block = std::string(ZprofileBlock::startMarker) +
                                  "\nexport OLLAMA_HOST='127.0.0.1:11434'\n" +
                                  std::string(ZprofileBlock::endMarker);
        // "export MINE=1\n" becomes "export MINE=1\n\n" followed by the start marker, the
        // single-quoted export line, the end marker and a newline.
        QCOMPARE(readText(f.paths.zprofile), "export MINE=1\n\n" + block + "\n");
        QCOMPARE(m.zprofileBackups().size(), size_t(1));
        // The backup holds the file as it was before Apply.
        QCOMPARE(readText(m.zprofileBackups().front().url), std::string("export MINE=1\n"));
        QVERIFY(std::filesystem::exists(f.paths.launchAgents / "com.vandrel.Quillfern.env.plist"));

        // A second page over the same model acts on the files that Apply just wrote.
        BackupsPage backups(m);
        QVERIFY(backups.everythingOffButton()->isEnabled());
        backups.everythingOffButton()->click();
        QCOMPARE(readText(f.paths.zprofile), std::string("export MINE=1\n"));
        QVERIFY(!std::filesystem::exists(f.paths.launchAgents / "com.vandrel.Quillfern.env.plist"));
        // Turning everything off keeps the variable but switches it off.
        QVERIFY(!m.envConfig().variables.front().enabled);
        // Once nothing is on, the button is disabled.
        QVERIFY(!backups.everythingOffButton()->isEnabled());

        backups.undoButton()->click();
        QCOMPARE(readText(f.paths.zprofile), "export MINE=1\n\n" + block + "\n");
        QVERIFY(m.envConfig().variables.front().enabled);
        // Undo is disabled once its single step has been used.
        QVERIFY(!backups.undoButton()->isEnabled());
    }
};

// The moc include is needed because the test class is declared in this .cpp file.
QTEST_MAIN(VariablesEditorTest)
#include "tst_VariablesEditor.moc"

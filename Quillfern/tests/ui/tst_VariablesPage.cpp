// The Variables page over the real model: what applications see now, the toolbar's rules, the
// masks and the eye, the previews, the table's commands, and that no hidden value leaks.

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QtTest>

#include "AppModel.hpp"
#include "EnvUiSupport.hpp"
#include "components/Card.hpp"
#include "components/CodeBox.hpp"
#include "components/IssueList.hpp"
#include "pages/variables/EnvToolbar.hpp"
#include "pages/variables/VariablesPage.hpp"
#include "pages/variables/VariablesTableModel.hpp"
#include "quillfern/ZprofileBlock.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// Eight bullets, whatever the value's length: "s3cret" and "tok-123" both show as this same mask.
const QString mask = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

// Reads the page's table model at the given row and column. The role defaults to the displayed
// text.
QVariant cell(const VariablesPage& page, int row, int column, int role = Qt::DisplayRole) {
    return page.rows()->data(page.rows()->index(row, column), role);
}

// Returns the texts of the menu's actions, leaving out separators. A null menu gives an empty
// list.
QStringList actionTexts(QMenu* menu) {
    QStringList texts;
    if (!menu) return texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    return texts;
}

// True only if some QLabel under the page has exactly this text.
bool showsLabel(QWidget& page, const QString& text) {
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (label->text() == text) return true;
    }
    return false;
}

}  // namespace

class VariablesPageTest : public QObject {
    Q_OBJECT

private slots:
    // The five "Apps see now" cases, answered by launchctl getenv.
    void appsSeeNow_data() {
        // The expected cell depends on whether the variable is on, whether it is meant for apps,
        // and what getenv prints. For example, on + for apps + "s3cret\n" matches the value and
        // gives "set". "older\n" gives "old value".
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("forApps");
        QTest::addColumn<QString>("getenv");  // what launchctl prints; empty: unset
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");

        QTest::newRow("wanted, same") << true << true << "s3cret\n"
                                      << "checkmark.circle.fill"
                                      << "set";
        QTest::newRow("wanted, other value") << true << true << "older\n"
                                             << "clock"
                                             << "old value";
        QTest::newRow("wanted, absent") << true << true << ""
                                        << "clock"
                                        << "after Apply";
        // The variable is off, but apps still have it, so the cell warns "still set".
        QTest::newRow("off, present") << false << true << "s3cret\n"
                                      << "exclamationmark.circle"
                                      << "still set";
        // Not for apps and absent is the expected state, so it shows "not set".
        QTest::newRow("not for apps, absent") << true << false << ""
                                              << "minus.circle"
                                              << "not set";
    }
    void appsSeeNow() {
        QFETCH(bool, enabled);
        QFETCH(bool, forApps);
        QFETCH(QString, getenv);
        QFETCH(QString, symbol);
        QFETCH(QString, label);

        EnvFixture f;
        // Hidden, so the cell must compare the real value behind the mask.
        EnvVariable variable = envVariable("TOKEN", "s3cret", true);
        variable.enabled = enabled;
        variable.forApps = forApps;
        f.setVariables({variable});
        // The fake runner returns exit code 0 and this text. Empty text stands for an unset
        // variable.
        f.runner->setAnswer("launchctl getenv TOKEN", {0, getenv.toStdString()});
        // Run before the page is built, so the Apps see now column reflects the answer.
        f.model->refreshAppValues();

        VariablesPage page(*f.model);
        QCOMPARE(cell(page, 0, VariablesTableModel::seeNow).toString(), label);
        QCOMPARE(cell(page, 0, VariablesTableModel::seeNow, VariablesTableModel::SymbolRole).toString(),
                 symbol);
        // Assistive technology hears the label, not the symbol's name.
        QCOMPARE(cell(page, 0, VariablesTableModel::seeNow, Qt::AccessibleTextRole).toString(), label);
        // The value cell stays masked, so the comparison above used the real value, not the
        // display text.
        QCOMPARE(cell(page, 0, VariablesTableModel::value).toString(), mask);
    }

    // Edit needs exactly one selected row. Delete needs any selection. Undo follows the model's
    // flag. Apply needs an unsaved change. A PATH variable also turns Apply off and shows the
    // problems card.
    void toolbarRules_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("change");  // "", "edit", "PATH"
        QTest::addColumn<bool>("canUndo");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("apply");

        QTest::newRow("nothing selected, saved") << 0 << "" << false << false << false << false;
        QTest::newRow("one selected, changed") << 1 << "edit" << false << true << true << true;
        QTest::newRow("two selected, undo possible") << 2 << "" << true << false << true << false;
        QTest::newRow("changed but a variable named PATH") << 0 << "PATH" << false << false << false << false;
    }
    void toolbarRules() {
        QFETCH(int, selected);
        QFETCH(QString, change);
        QFETCH(bool, canUndo);
        QFETCH(bool, edit);
        QFETCH(bool, remove);
        QFETCH(bool, apply);

        EnvFixture f;
        AppModel& m = *f.model;
        f.setVariables({envVariable("A"), envVariable("B")});
        // A and B count as saved, so only a later saveVariable is an unsaved change.
        m.setSavedEnv(m.envConfig());
        if (canUndo) m.setCanUndoEnv(true);
        if (change == "edit") m.saveVariable(envVariable("C"));
        if (change == "PATH") m.saveVariable(envVariable("PATH"));

        VariablesPage page(m);
        std::set<std::string> ids;
        // Selects the first selected rows by their ids.
        for (int row = 0; row < selected; ++row) ids.insert(page.rows()->variableID(row));
        page.select(ids);

        const EnvToolbar& bar = *page.toolbar();
        // Add Variable is enabled in every row.
        QVERIFY(bar.addVariableAction()->isEnabled());
        QCOMPARE(bar.editAction()->isEnabled(), edit);
        QCOMPARE(bar.deleteAction()->isEnabled(), remove);
        QCOMPARE(bar.undoAction()->isEnabled(), canUndo);
        QCOMPARE(bar.applyAction()->isEnabled(), apply);
        // The problems card appears only in the PATH row.
        QCOMPARE(page.problemsCard()->isHidden(), change != "PATH");
        if (change == "PATH") {
            QCOMPARE(page.problems()->shownTexts(),
                     QStringList{"Set PATH on the PATH page, not as a variable"});
        }
    }

    void toolbarTextsAndActions() {
        EnvFixture f;
        AppModel& m = *f.model;
        VariablesPage page(m);
        QStringList titles, tips, symbols;
        for (QAction* action : page.toolbarActions()) {
            titles << action->text();
            tips << action->toolTip();
            symbols << action->property("symbol").toString();
        }
        QCOMPARE(titles, (QStringList{"Add Variable", "Edit", "Delete", "Undo Last Apply", "Apply"}));
        QCOMPARE(symbols,
                 (QStringList{"plus", "pencil", "trash", "arrow.uturn.backward", "checkmark.circle.fill"}));
        QCOMPARE(tips,
                 (QStringList{"Add a variable", "Edit the selected variable", "Delete the selected variables",
                              "Put the variables and PATH back as they were before the last Apply",
                              "Back up and write ~/.zprofile's block and the login agent, and set the "
                              "variables for apps now"}));

        // The action opens a new-variable request on the model. The request is then cleared, so
        // later steps start with no editor.
        page.toolbar()->addVariableAction()->trigger();
        QVERIFY(m.variableEditor() && m.variableEditor()->isNew);
        m.setVariableEditor(std::nullopt);

        // Apply writes; Undo takes it back.
        m.saveVariable(envVariable("FOO", "bar"));
        QVERIFY(page.toolbar()->applyAction()->isEnabled());
        // Apply writes FOO, then turns itself off (nothing is unsaved) and turns Undo on.
        page.toolbar()->applyAction()->trigger();
        QVERIFY(readText(f.paths.zprofile).find("export FOO='bar'") != std::string::npos);
        QVERIFY(!page.toolbar()->applyAction()->isEnabled());
        QVERIFY(page.toolbar()->undoAction()->isEnabled());
        page.toolbar()->undoAction()->trigger();
        // Undo restores the fixture's original file content.
        QCOMPARE(readText(f.paths.zprofile), std::string("export MINE=1\n"));
        QVERIFY(!page.toolbar()->undoAction()->isEnabled());
    }

    // The eye shows the value in the list and in the shell preview; the agent preview keeps the
    // mask for every variable of a hidden name.
    void masksAndTheEye() {
        EnvFixture f;
        AppModel& m = *f.model;
        // Two variables named TOKEN: the hidden one is on, and the plain twin is off.
        EnvVariable hidden = envVariable("TOKEN", "tok-123", true);
        EnvVariable twin = envVariable("TOKEN", "plain-twin");
        twin.enabled = false;
        f.setVariables({envVariable("HOST", "h:1"), hidden, twin});
        VariablesPage page(m);

        QCOMPARE(cell(page, 0, VariablesTableModel::value).toString(), QString("h:1"));
        // A value that is not hidden has no eye role, so no eye is offered.
        QVERIFY(cell(page, 0, VariablesTableModel::value, VariablesTableModel::EyeRole).isNull());
        QCOMPARE(cell(page, 1, VariablesTableModel::value).toString(), mask);
        QCOMPARE(cell(page, 1, VariablesTableModel::value, VariablesTableModel::EyeRole).toString(),
                 QString("Show value"));
        QCOMPARE(cell(page, 1, VariablesTableModel::value, VariablesTableModel::SymbolRole).toString(),
                 QString("eye"));
        const QString start =
            QString::fromUtf8(ZprofileBlock::startMarker.data(), ZprofileBlock::startMarker.size());
        const QString end =
            QString::fromUtf8(ZprofileBlock::endMarker.data(), ZprofileBlock::endMarker.size());
        // The shell preview lists only the variables that are on, so the twin is absent. It masks
        // hidden values until they are revealed.
        QCOMPARE(page.shellPreview()->text(),
                 start + "\nexport HOST='h:1'\nexport TOKEN='" + mask + "'\n" + end);
        const QString agent = "launchctl setenv HOST 'h:1'\nlaunchctl setenv TOKEN '" + mask + "'";
        QCOMPARE(page.agentPreview()->text(), agent);

        // Flipping stores the id in the model's revealed set. The list and shell preview then show
        // tok-123, but the agent preview is unchanged.
        page.rows()->flipRevealed(1);
        QCOMPARE(m.revealed(), std::set<std::string>{hidden.id});
        QCOMPARE(cell(page, 1, VariablesTableModel::value).toString(), QString("tok-123"));
        QCOMPARE(cell(page, 1, VariablesTableModel::value, VariablesTableModel::EyeRole).toString(),
                 QString("Hide value"));
        QCOMPARE(cell(page, 1, VariablesTableModel::value, VariablesTableModel::SymbolRole).toString(),
                 QString("eye.slash"));
        QVERIFY(page.shellPreview()->text().contains("export TOKEN='tok-123'"));
        QCOMPARE(page.agentPreview()->text(), agent);

        // The twin of the same name switched on: not hidden itself, masked in the agent all the same.
        EnvConfig config = m.envConfig();
        // Swaps the pair: the hidden TOKEN is now off and the plain twin is on.
        config.variables[1].enabled = false;
        config.variables[2].enabled = true;
        m.setEnvConfig(config);
        // Still masked, because a hidden variable of the same name exists, even though it is off.
        QCOMPARE(page.agentPreview()->text(), agent);
        QVERIFY(page.shellPreview()->text().contains("export TOKEN='plain-twin'"));

        // A second flip of the same row removes the id again.
        page.rows()->flipRevealed(1);
        QVERIFY(m.revealed().empty());
    }

    // The eye is pressed with the mouse; the mask comes back on the second press.
    void eyeClick() {
        EnvFixture f;
        f.setVariables({envVariable("TOKEN", "tok-123", true)});
        VariablesPage page(*f.model);
        page.resize(900, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableView* table = page.table();
        const QModelIndex value = page.rows()->index(0, VariablesTableModel::value);
        const QRect rect = table->visualRect(value);
        const int textWidth = QFontMetrics(table->font()).horizontalAdvance(mask);
        // The point sits the width of the drawn mask plus fixed offsets from the cell's left edge.
        // The offsets must change along with the cell's drawing, or the click misses the eye.
        const QPoint eye(rect.left() + 4 + textWidth + 6 + 8, rect.center().y());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, eye);
        // The first press reveals the value, and the second puts the mask back.
        QCOMPARE(f.model->revealed().size(), size_t(1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, eye);
        QVERIFY(f.model->revealed().empty());
    }

    // A double click anywhere in a row opens the editor, on a hidden value's mask too; on the eye
    // it is two presses of the eye and opens nothing.
    void doubleClickOpensTheEditor_data() {
        // Each row places a double click on one spot of the row and says whether the editor should
        // open.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("spot");  // in the cell: "text", "eye" or "end"
        QTest::addColumn<bool>("edits");
        QTest::newRow("hidden value's mask") << int(VariablesTableModel::value) << "text" << true;
        QTest::newRow("past the eye") << int(VariablesTableModel::value) << "end" << true;
        QTest::newRow("the eye") << int(VariablesTableModel::value) << "eye" << false;
        QTest::newRow("name") << int(VariablesTableModel::name) << "text" << true;
        QTest::newRow("apps see now") << int(VariablesTableModel::seeNow) << "text" << true;
    }
    void doubleClickOpensTheEditor() {
        QFETCH(int, column);
        QFETCH(QString, spot);
        QFETCH(bool, edits);
        EnvFixture f;
        f.setVariables({envVariable("TOKEN", "tok-123", true)});
        const std::string id = f.model->envConfig().variables[0].id;
        VariablesPage page(*f.model);
        page.resize(900, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableView* table = page.table();
        const QRect rect = table->visualRect(page.rows()->index(0, column));
        const int maskWidth = QFontMetrics(table->font()).horizontalAdvance(mask);
        // "eye" uses the same point as eyeClick. "end" is 6 px inside the cell's right edge.
        // "text" is 8 px from its left edge.
        const QPoint at = spot == "eye"   ? QPoint(rect.left() + 4 + maskWidth + 6 + 8, rect.center().y())
                          : spot == "end" ? QPoint(rect.right() - 6, rect.center().y())
                                          : QPoint(rect.left() + 8, rect.center().y());
        // Click, double click, release: the two presses on the eye reveal and then hide. That is
        // why the revealed set ends empty in every row.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.model->variableEditor().has_value(), edits);
        // The editor opens for the clicked row's variable, found by id.
        if (edits) QCOMPARE(f.model->variableEditor()->variable.id, id);
        QVERIFY(f.model->revealed().empty());
    }

    // The previews show every character of a long value, wrapped, and the cards make room for
    // their wrapped captions, down to a short, narrow page.
    void previewsShowEveryCharacter_data() {
        // From narrow and short up to wide, the previews must show every character at each of
        // these sizes.
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow and short") << QSize(700, 420);
        QTest::newRow("window minimum") << QSize(760, 560);
        QTest::newRow("wide") << QSize(1300, 700);
    }
    void previewsShowEveryCharacter() {
        QFETCH(QSize, size);
        EnvFixture f;
        // 16 + 180 + 4 gives a 200-character value, far wider than any of these pages.
        const std::string value = "/very/long/path/" + std::string(180, 'x') + "/END";
        f.setVariables({envVariable("LONG_VALUE", value), envVariable("B", "b")});
        VariablesPage page(*f.model);
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Polled, because wrapped labels settle only after layout passes. No text may be reported
        // as cut.
        QTRY_COMPARE(cutTexts(page), QStringList());
        QVERIFY(page.agentPreview()->shownText().contains(QString::fromStdString(value)));
        // A screenshot is taken only in the narrow row.
        if (size.width() == 700) saveShot(page, "variables-page-long-value");
    }

    void switchesWriteThroughTheBinding() {
        EnvFixture f;
        f.setVariables({envVariable("A")});
        VariablesPage page(*f.model);
        VariablesTableModel& rows = *page.rows();
        QCOMPARE(cell(page, 0, VariablesTableModel::on, Qt::AccessibleTextRole).toString(), QString("A on"));
        QCOMPARE(cell(page, 0, VariablesTableModel::apps, Qt::AccessibleTextRole).toString(),
                 QString("A for apps"));
        QCOMPARE(cell(page, 0, VariablesTableModel::shells, Qt::AccessibleTextRole).toString(),
                 QString("A for shells"));
        // Writing CheckStateRole through the table model changes the variable in the model's
        // config. The shells flag is left on.
        QVERIFY(rows.setData(rows.index(0, VariablesTableModel::apps), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(rows.setData(rows.index(0, VariablesTableModel::on), Qt::Unchecked, Qt::CheckStateRole));
        const EnvVariable& v = f.model->envConfig().variables[0];
        QVERIFY(!v.forApps && !v.enabled && v.forShells);
        // With apps off, the cell shows "not set".
        QCOMPARE(cell(page, 0, VariablesTableModel::seeNow).toString(), QString("not set"));
    }

    void cardsAndEmptyPreviews() {
        EnvFixture f;
        AppModel& m = *f.model;
        // A zprofile problem shows its card, with this title and the message as a label. The
        // problems card stays hidden.
        m.setZprofileProblem(QStringLiteral("Quillfern's block in ~/.zprofile is damaged."));
        VariablesPage page(m);
        QVERIFY(!page.zprofileCard()->isHidden());
        QCOMPARE(page.zprofileCard()->title(), QString("~/.zprofile needs a look"));
        QVERIFY(showsLabel(page, "Quillfern's block in ~/.zprofile is damaged."));
        QVERIFY(page.problemsCard()->isHidden());
        m.setZprofileProblem(std::nullopt);
        // Clearing the problem hides the card again.
        QVERIFY(page.zprofileCard()->isHidden());

        // No variables and PATH not managed: both previews empty.
        QCOMPARE(page.shellPreview()->shownText(), QString("(nothing)"));
        QCOMPARE(page.agentPreview()->shownText(), QString("(nothing)"));
        // PATH managed with a folder: only the PATH lines.
        m.addPathFolder("/opt/tools");
        // The shell line puts the folder in front of "$PATH". The agent line sets a full list: the
        // folder, then /usr/bin:/bin:/usr/sbin:/sbin.
        QVERIFY(page.shellPreview()->text().contains("export PATH='/opt/tools':\"$PATH\""));
        QCOMPARE(page.agentPreview()->text(),
                 QString("launchctl setenv PATH '/opt/tools:/usr/bin:/bin:/usr/sbin:/sbin'"));

        QVERIFY(
            showsLabel(page,
                       "Only these lines are ever changed; the rest of ~/.zprofile stays as you wrote it. "
                       "New Terminal windows pick it up."));
        QVERIFY(
            showsLabel(page,
                       "~/Library/LaunchAgents/com.vandrel.Quillfern.env.plist runs these at every login; "
                       "Apply also runs them now. Apps already open keep their old values until reopened."));
        QStringList headers;
        for (int c = 0; c < page.rows()->columnCount(); ++c)
            headers << page.rows()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // Six columns, in this order.
        QCOMPARE(headers, (QStringList{"On", "Name", "Value", "Apps", "Shells", "Apps see now"}));
    }

    void tableCommands() {
        EnvFixture f;
        AppModel& m = *f.model;
        f.setVariables({envVariable("A"), envVariable("B"), envVariable("C")});
        VariablesPage page(m);
        const std::string a = page.rows()->variableID(0), b = page.rows()->variableID(1);

        // An empty set gives no menu at all.
        QVERIFY(page.contextMenu({}, &page) == nullptr);
        // With nothing selected, row 1's set is just B. Its menu offers Edit… and Delete, and Edit
        // opens B.
        std::unique_ptr<QMenu> one(page.contextMenu(page.contextSet(1), &page));
        QCOMPARE(actionTexts(one.get()), (QStringList{"Edit…", "Delete"}));
        one->actions().first()->trigger();
        QCOMPARE(m.variableEditor()->variable.id, b);
        m.setVariableEditor(std::nullopt);

        page.select({a, b});
        // A row inside the selection stands for the whole selection. A row outside it (C) stands
        // only for itself.
        QCOMPARE(page.contextSet(1), (std::set<std::string>{a, b}));
        QCOMPARE(page.contextSet(2).size(), size_t(1));
        // Edit is left out when the set holds two variables.
        std::unique_ptr<QMenu> two(page.contextMenu(page.contextSet(0), &page));
        QCOMPARE(actionTexts(two.get()), QStringList{"Delete"});

        // Double click: the first of the set in list order.
        page.editFirst(page.contextSet(1));
        QCOMPARE(m.variableEditor()->variable.id, a);
        m.setVariableEditor(std::nullopt);

        // Delete key with the table focused: the selection goes, and leaves the selection.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        // Backspace sent to the table deletes A and B, leaving only C.
        QApplication::sendEvent(page.table(), &press);
        QCOMPARE(m.envConfig().variables.size(), size_t(1));
        QCOMPARE(m.envConfig().variables[0].name, std::string("C"));
        QVERIFY(page.selection().empty());
        QVERIFY(!page.toolbar()->deleteAction()->isEnabled());
    }

    // Hidden values reach no tooltip, accessible text or drag data; revealed ones do show in the
    // list (that is the point) but never in the agent preview.
    void noHiddenValueLeaks() {
        EnvFixture f;
        const QString secret = QStringLiteral("sk-live-SECRET-42");
        f.setVariables({envVariable("API_KEY", secret.toStdString(), true), envVariable("HOST", "h")});
        // The agent reports the secret, so the cell shows "set" while the value appears nowhere.
        f.runner->setAnswer("launchctl getenv API_KEY", {0, secret.toStdString() + "\n"});
        f.model->refreshAppValues();
        VariablesPage page(*f.model);
        page.resize(900, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!leaks(exposedTexts(page), secret));
        // Checks the table model's own texts as well as the widgets', so a hidden value can't leak
        // through either.
        QVERIFY(!leaks(exposedTexts(*page.rows()), secret));
        QVERIFY(!showsLabel(page, secret) && !page.shellPreview()->shownText().contains(secret));
        QVERIFY(!page.agentPreview()->shownText().contains(secret));
        QCOMPARE(cell(page, 0, VariablesTableModel::seeNow).toString(), QString("set"));
        saveShot(page, "variables-page");

        // Revealing changes the shell preview only. The agent preview keeps the mask.
        page.rows()->flipRevealed(0);
        QVERIFY(!page.agentPreview()->shownText().contains(secret));
        QVERIFY(page.shellPreview()->shownText().contains(secret));
        // Shown on purpose now, but still in no tooltip.
        for (QWidget* widget : page.findChildren<QWidget*>()) QVERIFY(!widget->toolTip().contains(secret));
        saveShot(page, "variables-page-revealed");
    }
};

// The moc include is needed because the test class is declared in this .cpp file.
QTEST_MAIN(VariablesPageTest)
#include "tst_VariablesPage.moc"

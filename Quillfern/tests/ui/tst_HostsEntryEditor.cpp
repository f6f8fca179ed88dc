// The hosts entry editor and its presenter over the real model.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "HostsUiSupport.hpp"
#include "components/Chip.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/hosts/EntryEditor.hpp"
#include "pages/hosts/EntryEditorPresenter.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// Returns the first push button whose text matches exactly, or null; the callers use the result
// without checking it.
QPushButton* buttonNamed(QWidget& widget, const QString& text) {
    for (QPushButton* button : widget.findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// A shown window with the editor presenter, as the main window has it.
struct Window {
    QWidget widget;
    EntryEditorPresenter presenter;
    explicit Window(AppModel& model) : presenter(model, &widget) {
        widget.resize(700, 500);
        widget.show();
    }
    EntryEditor* editor() const { return static_cast<EntryEditor*>(presenter.sheet()); }
};

}  // namespace

class EntryEditorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ferrowind::installSymbolTheme(); }

    void aNewLineNeedsANameBeforeItCanBeAdded() {
        HostsFixture fixture(basicHosts);
        Window window(*fixture.model);
        fixture.model->newEntry(std::nullopt);
        EntryEditor* editor = window.editor();
        QVERIFY(editor);
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        QCOMPARE(editor->windowTitle(), QString("New Hosts Line"));
        QVERIFY(!editor->findChild<Chip*>());
        QCOMPARE(editor->addressField()->text(), QString("127.0.0.1"));
        QCOMPARE(editor->commitButton()->text(), QString("Add"));
        QVERIFY(!editor->commitButton()->isEnabled());
        QCOMPARE(editor->problems().size(), 1);
        // Return does nothing while Add is off.
        QTest::keyClick(editor->namesField(), Qt::Key_Return);
        QCOMPARE(window.editor(), editor);

        QTest::keyClicks(editor->namesField(), "new.test");
        QVERIFY(editor->commitButton()->isEnabled());
        QVERIFY(editor->problems().isEmpty());
        QTest::keyClick(editor->namesField(), Qt::Key_Return);
        QVERIFY(!fixture.model->entryEditor());
        QVERIFY(!window.editor());
        QCOMPARE(fixture.entries().back().hostnames, std::vector<std::string>({"new.test"}));
    }

    // Built directly over the model, without a presenter. While typing, the field keeps the text
    // as typed, trailing space included; the request's names split on spaces, commas and tabs, and
    // editingFinished writes them back joined by single spaces.
    void namesSplitOnSpacesTabsAndCommasAndRejoinWhenEditingEnds() {
        HostsFixture fixture(basicHosts);
        EntryEditor editor(
            *fixture.model,
            EntryEditRequest{HostEntry{Uuid::random(), "10.0.0.9", {}, "", true}, std::nullopt, true});
        // Typing a space before a second name keeps it.
        QTest::keyClicks(editor.namesField(), "a.test b");
        QCOMPARE(editor.namesField()->text(), QString("a.test b"));
        editor.namesField()->clear();
        QTest::keyClicks(editor.namesField(), "a.test, b.test");
        editor.namesField()->insert("\tc.test");
        QCOMPARE(editor.request().entry.hostnames, std::vector<std::string>({"a.test", "b.test", "c.test"}));
        emit editor.namesField()->editingFinished();
        QCOMPARE(editor.namesField()->text(), QString("a.test b.test c.test"));
    }

    void quickFillReplacesTheWholeAddress_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        QTest::newRow("this Mac") << "This Mac (127.0.0.1)"
                                  << "127.0.0.1";
        QTest::newRow("block") << "Block (0.0.0.0)"
                               << "0.0.0.0";
        QTest::newRow("IPv6") << "IPv6 (::1)"
                              << "::1";
    }
    void quickFillReplacesTheWholeAddress() {
        QFETCH(QString, button);
        QFETCH(QString, address);
        HostsFixture fixture(basicHosts);
        EntryEditor editor(*fixture.model, EntryEditRequest{fixture.entries()[1], std::nullopt, false});
        // Typing adds to the existing address, so the quick-fill button must replace the whole
        // field, not just the typed part.
        QTest::keyClicks(editor.addressField(), "garbage");
        buttonNamed(editor, button)->click();
        QCOMPARE(editor.addressField()->text(), address);
        QCOMPARE(QString::fromStdString(editor.request().entry.address), address);
    }

    void aProfileEntryShowsItsProfile() {
        HostsFixture fixture(basicHosts);
        fixture.model->addProfile("Work", "hammer");
        const Uuid work = *fixture.model->selectedProfile();
        EntryEditor inProfile(*fixture.model, EntryEditRequest{HostEntry{}, work, true});
        QVERIFY(inProfile.findChild<Chip*>());
        QCOMPARE(inProfile.findChild<Chip*>()->text(), QString("In profile “Work”"));
        QCOMPARE(inProfile.findChild<Chip*>()->symbol(), std::optional<QString>("hammer"));
        // A profile id the model does not know shows no chip at all.
        EntryEditor unknown(*fixture.model, EntryEditRequest{HostEntry{}, Uuid::random(), true});
        QVERIFY(!unknown.findChild<Chip*>());
    }

    // A comment over two lines cannot be saved: Done is disabled with one problem.
    void aCommentOverSeveralLinesBlocksDone() {
        HostsFixture fixture(basicHosts);
        HostEntry entry = fixture.entries()[1];
        entry.comment = "one\ntwo";
        EntryEditor editor(*fixture.model, EntryEditRequest{entry, std::nullopt, false});
        QCOMPARE(editor.commitButton()->text(), QString("Done"));
        QVERIFY(!editor.commitButton()->isEnabled());
        QCOMPARE(editor.problems().size(), 1);
    }

    // The comment field shows each line feed as a mark the user can see and delete; what is
    // saved changes only where the user edits, and a mark character of the comment's own stays.
    void aCommentsLineFeedShowsAndCanBeDeleted_data() {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("keys");  // "\b" is Backspace
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("done");
        const QString mark = EntryEditor::lineBreakMark;
        QTest::newRow("untouched") << "one\ntwo" << -1 << ""
                                   << "one\ntwo" << false;
        QTest::newRow("break deleted") << "one\ntwo" << 4 << "\b"
                                       << "onetwo" << true;
        QTest::newRow("break replaced") << "one\ntwo" << 4 << "\b "
                                        << "one two" << true;
        QTest::newRow("typed before the break") << "one\ntwo" << 3 << "s"
                                                << "ones\ntwo" << false;
        QTest::newRow("two breaks, one deleted") << "a\nb\nc" << 2 << "\b"
                                                 << "ab\nc" << false;
        QTest::newRow("the mark itself") << "a" + mark + "b" << 3 << "c"
                                         << "a" + mark + "bc" << true;
        QTest::newRow("the mark typed") << "a" << 1 << mark << "a" + mark << true;
        // Position 5 is the end of the five shown characters, so "d" is appended; the real break
        // stays and keeps Done off.
        QTest::newRow("mark and break") << "a" + mark + "b\nc" << 5 << "d"
                                        << "a" + mark + "b\ncd" << false;
    }
    void aCommentsLineFeedShowsAndCanBeDeleted() {
        QFETCH(QString, comment);
        QFETCH(int, cursor);
        QFETCH(QString, keys);
        QFETCH(QString, saved);
        QFETCH(bool, done);
        HostsFixture fixture(basicHosts);
        HostEntry entry = fixture.entries()[1];
        entry.comment = comment.toStdString();
        EntryEditor editor(*fixture.model, EntryEditRequest{entry, std::nullopt, false});
        QLineEdit* field = editor.commentField();
        QString shown = comment;
        shown.replace(QLatin1Char('\n'), EntryEditor::lineBreakMark);
        QCOMPARE(field->text(), shown);
        if (cursor >= 0) field->setCursorPosition(cursor);
        // "\b" is sent as Backspace and every other character as text with Key_unknown, so the
        // mark can be typed although no key produces it.
        for (const QChar key : keys) {
            if (key == QLatin1Char('\b')) {
                QTest::keyClick(field, Qt::Key_Backspace);
            } else {
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(key), Qt::NoModifier);
            }
        }
        QCOMPARE(QString::fromStdString(editor.request().entry.comment), saved);
        QCOMPARE(editor.commitButton()->isEnabled(), done);
        // The field never holds a real line feed, whatever was typed.
        QVERIFY(!field->text().contains(QLatin1Char('\n')));
    }

    // A line feed pasted into the field shows as the mark and counts as a line feed.
    void aPastedLineFeedShowsAsTheMark() {
        HostsFixture fixture(basicHosts);
        EntryEditor editor(*fixture.model, EntryEditRequest{fixture.entries()[1], std::nullopt, false});
        QLineEdit* field = editor.commentField();
        field->insert("x\ny");
        // The test emits textEdited itself so the editor handles the inserted text as a user edit.
        emit field->textEdited(field->text());
        QCOMPARE(field->text(), "x" + QString(EntryEditor::lineBreakMark) + "y");
        QCOMPARE(editor.request().entry.comment, std::string("x\ny"));
        QTest::keyClicks(field, "z");
        QCOMPARE(editor.request().entry.comment, std::string("x\nyz"));
    }

    // Escape discards both the comment and the unchecked box: the model keeps an empty comment and
    // the line stays on. Reopening the same line keeps the same sheet, while another line's
    // request replaces it; Done then appends " more" to "staging box".
    void cancelAndDoneThroughThePresenter() {
        HostsFixture fixture(basicHosts);
        Window window(*fixture.model);
        const Uuid id = fixture.idOf(1);
        fixture.model->editEntry(id, std::nullopt);
        EntryEditor* editor = window.editor();
        QTest::keyClicks(editor->commentField(), "changed");
        editor->onBox()->setChecked(false);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!fixture.model->entryEditor());
        QVERIFY(!window.editor());
        QCOMPARE(fixture.entries()[1].comment, std::string());
        QVERIFY(fixture.entries()[1].enabled);

        // The same request keeps the sheet; another entry's replaces it.
        fixture.model->editEntry(id, std::nullopt);
        editor = window.editor();
        fixture.model->editEntry(id, std::nullopt);
        QCOMPARE(window.editor(), editor);
        fixture.model->editEntry(fixture.idOf(3), std::nullopt);
        QVERIFY(window.editor() && window.editor() != editor);
        QTest::keyClicks(window.editor()->commentField(), " more");
        window.editor()->commitButton()->click();
        QVERIFY(!window.editor());
        QCOMPARE(fixture.entries()[3].comment, std::string("staging box more"));
    }

    // A re-read of the file while the sheet is open gives the lines new ids: Done must not
    // close as if saved while changing nothing.
    void aLineReadAgainMeanwhileKeepsTheSheetOpen() {
        HostsFixture fixture(basicHosts);
        Window window(*fixture.model);
        fixture.model->editEntry(fixture.idOf(1), std::nullopt);
        EntryEditor* editor = window.editor();
        QTest::keyClicks(editor->commentField(), "note");
        QVERIFY(editor->commitButton()->isEnabled());
        fixture.model->syncHostsFile();  // the menu-bar window opens
        // The re-read gives the line a new id, so the edited line no longer matches: Done turns
        // off with one problem, and save() keeps the sheet and the model's request open and writes
        // nothing.
        QVERIFY(!editor->commitButton()->isEnabled());
        QCOMPARE(editor->problems().size(), 1);
        editor->save();
        QCOMPARE(window.editor(), editor);
        QVERIFY(fixture.model->entryEditor());
        QCOMPARE(fixture.entries()[1].comment, std::string());
        // A new line is not affected.
        fixture.model->newEntry(std::nullopt);
        QTest::keyClicks(window.editor()->namesField(), "n.test");
        fixture.model->syncHostsFile();
        // A new line has no existing line to match, so a re-read leaves Add enabled.
        QVERIFY(window.editor()->commitButton()->isEnabled());
    }

    // Saves the new-line sheet, then a sheet for an entry in the selected profile with a bad name
    // and a two-line comment, so its chip and problems show; each waits for the sheet to be
    // exposed first.
    void screenshots() {
        HostsFixture fixture(basicHosts);
        fixture.model->addProfile("Block distractions", "hand.raised");
        Window window(*fixture.model);
        fixture.model->newEntry(std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window.editor()));
        saveShot(*window.editor(), "entry-editor-new");
        HostEntry entry{Uuid::random(), "0.0.0.0", {"bad_name!", "ok.test"}, "two\nlines", true};
        fixture.model->setEntryEditor(EntryEditRequest{entry, fixture.model->selectedProfile(), false});
        QVERIFY(QTest::qWaitForWindowExposed(window.editor()));
        saveShot(*window.editor(), "entry-editor-profile-findings");
    }
};

QTEST_MAIN(EntryEditorTest)
#include "tst_HostsEntryEditor.moc"

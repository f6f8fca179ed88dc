// The Edit commands in the real main window: Undo, Redo, Cut, Copy, Paste and Select All, from the
// menu and by shortcut, on every focusable widget of every page and sheet. Each returns, and does
// what the focused widget itself does with that key.
#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "EnvUiSupport.hpp"
#include "ModelTestSupport.hpp"
#include "ferrowind/Symbols.hpp"
#include "shell/AppCommands.hpp"
#include "shell/MainWindow.hpp"
#include "shell/Updater.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// Hosts text written to disk before the window shows: active lines, commented-out lines, a blank
// line and a profile section named Work between its begin and end markers, so the hosts pages have
// lines to show and the load Window waits for ends non-empty.
const std::string kHosts =
    "127.0.0.1 localhost\n10.0.0.1 a.test # first\n# 10.0.0.2 b.test\n\n"
    "# >>> Quillfern profile: Work >>>\n10.1.0.1 w.test\n# 10.1.0.2 x.test\n"
    "# <<< Quillfern profile: Work <<<\n";

// Six commands by two routes give twelve cases for each focusable widget in sweep.
enum class Command { undo, redo, cut, copy, paste, selectAll };
enum class Route { menu, shortcut };

const QList<Command> kCommands = {Command::undo, Command::redo,  Command::cut,
                                  Command::copy, Command::paste, Command::selectAll};

// The text must equal the Edit menu item's title exactly, since editItem matches titles with ==; a
// renamed item makes editItem return null and the QVERIFY in sweep fail. The final return is
// reached only for a value outside the enum.
QString commandName(Command command) {
    switch (command) {
        case Command::undo:
            return "Undo";
        case Command::redo:
            return "Redo";
        case Command::cut:
            return "Cut";
        case Command::copy:
            return "Copy";
        case Command::paste:
            return "Paste";
        case Command::selectAll:
            return "Select All";
    }
    return {};
}

// Qt::CTRL is the Command key on macOS. sweep sends only the first combination of each sequence,
// so each one here holds a single key with its modifiers.
QKeySequence commandKey(Command command) {
    switch (command) {
        case Command::undo:
            return QKeySequence(Qt::CTRL | Qt::Key_Z);
        case Command::redo:
            return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        case Command::cut:
            return QKeySequence(Qt::CTRL | Qt::Key_X);
        case Command::copy:
            return QKeySequence(Qt::CTRL | Qt::Key_C);
        case Command::paste:
            return QKeySequence(Qt::CTRL | Qt::Key_V);
        case Command::selectAll:
            return QKeySequence(Qt::CTRL | Qt::Key_A);
    }
    return {};
}

// prepare puts this text on the clipboard before every case, so a case expects "clip" there unless
// its command is meant to copy or cut; any other write shows up as a mismatch.
const QString kClip = "clip";

// A widget made ready for one command, and what that command must leave behind: the widget's
// text or selection and the clipboard, as one line to compare.
struct Case {
    // One string holding the predicted text, selection and clipboard; observe reads the same
    // things in the same layout after the command, so one string comparison catches a difference
    // in any of them and the failure message prints both lines.
    QString expected;
    std::function<QString()> observe;
};

QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

// Leaves "alpha beta" with one insertion to undo; for Redo it undoes first, leaving "alpha" with
// that insertion to redo. Either way the first five characters, "alpha", end up selected.
Case prepareLine(QLineEdit* field, Command command) {
    field->setText("alpha");
    // Moves the cursor to the end without selecting, so the insert appends rather than replacing
    // text.
    field->end(false);
    field->insert(" beta");  // one step to undo
    if (command == Command::redo) field->undo();
    field->setSelection(0, 5);
    const auto observe = [field] {
        return field->text() + " | selected " + field->selectedText() + " | clipboard " + clipboardText();
    };
    // A read-only field is expected to keep its text through Undo, Redo, Cut and Paste, while Copy
    // and Select All still act.
    const bool editable = !field->isReadOnly();
    // By default every part stays as it is now and the clipboard keeps kClip; each case below
    // changes only what its command should change.
    QString text = field->text(), selected = field->selectedText(), clip = kClip;
    switch (command) {
        case Command::undo:
            if (editable) text = "alpha", selected = "";
            break;
        case Command::redo:
            if (editable) text = "alpha beta", selected = "";
            break;
        case Command::cut:
            // The clipboard is expected to get the selected "alpha" even from a read-only field;
            // only the removal depends on editable: "alpha beta" minus "alpha" leaves " beta".
            clip = "alpha";
            if (editable) text = " beta", selected = "";
            break;
        case Command::copy:
            clip = "alpha";
            break;
        // Paste replaces the selected "alpha" with "clip", so "alpha beta" becomes "clip beta".
        case Command::paste:
            // Once: a second delivery would paste it twice.
            if (editable) text = kClip + " beta", selected = "";
            break;
        case Command::selectAll:
            // Select All selects the whole text: "alpha beta", or "alpha" in the Redo case.
            selected = text;
            break;
    }
    // Undo and Redo then start from a field with no selection, the state the expected lines for an
    // editable field above assume.
    if (command == Command::undo || command == Command::redo) field->deselect();
    return {text + " | selected " + selected + " | clipboard " + clip, observe};
}

// Works for QPlainTextEdit and QTextEdit alike; it keeps the page's text as it is and only moves
// the selection, so Undo and Redo are expected to leave text and selection unchanged.
template <class Text>
Case prepareText(Text* box, Command command) {
    // The page's own text; only the first word is selected.
    QTextCursor cursor = box->textCursor();
    cursor.movePosition(QTextCursor::Start);
    // The selection runs from the start to the end of the first word; an empty box gives an empty
    // word.
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    const QString text = box->toPlainText(), word = cursor.selectedText();
    const auto observe = [box] {
        return box->toPlainText() + " | selected " + box->textCursor().selectedText() + " | clipboard " +
               clipboardText();
    };
    QString clip = kClip, selected = word, after = text;
    const bool editable = !box->isReadOnly();
    switch (command) {
        case Command::undo:
        case Command::redo:
            break;
        case Command::cut:
            // With the preview text "line one\nline two" the word is "line", so Cut leaves "
            // one\nline two" and puts "line" on the clipboard.
            if (editable) after = text.mid(word.size()), selected = "", clip = word;
            break;
        case Command::copy:
            clip = word;
            break;
        case Command::paste:
            // Same example: Paste gives "clip one\nline two".
            if (editable) after = kClip + text.mid(word.size()), selected = "";
            break;
        case Command::selectAll:
            // QTextCursor::selectedText reports line breaks as U+2029 paragraph separators, so the
            // expected selection swaps every '\n' for that character to match observe.
            selected = QString(text).replace('\n', QChar::ParagraphSeparator);
            break;
    }
    return {after + " | selected " + selected + " | clipboard " + clip, observe};
}

// The rows that hold a selected item.
int selectedRows(QAbstractItemView* view) {
    // A view without a selection model counts as no rows. Rows go into a set, so a row selected
    // across three columns counts once: six indexes over two rows give 2.
    if (!view->selectionModel()) return 0;
    QSet<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) rows << index.row();
    return int(rows.size());
}

// Sets a current item without touching the selection, then predicts: Select All in extended or
// multi-selection mode selects every row under the root index, Copy puts the current item's text
// on the clipboard, and every other command leaves rows and clipboard unchanged.
Case prepareView(QAbstractItemView* view, Command command) {
    QAbstractItemModel* model = view->model();
    // The current item: the first of the first row that shows a text, so a copy can be seen.
    QModelIndex first = model ? model->index(0, 0, view->rootIndex()) : QModelIndex();
    for (int column = 0; model && column < model->columnCount(view->rootIndex()); ++column) {
        const QModelIndex index = model->index(0, column, view->rootIndex());
        if (!model->data(index).toString().isEmpty()) {
            first = index;
            break;
        }
    }
    // NoUpdate makes the item current without selecting it, so the selected-row count stays what
    // it was before the command.
    if (first.isValid()) view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    const auto observe = [view] {
        return QString("rows %1 | clipboard %2").arg(selectedRows(view)).arg(clipboardText());
    };
    int rows = selectedRows(view);
    QString clip = kClip;
    // In single or no-selection mode Select All is expected to leave the row count as it is.
    if (command == Command::selectAll && model &&
        (view->selectionMode() == QAbstractItemView::ExtendedSelection ||
         view->selectionMode() == QAbstractItemView::MultiSelection))
        rows = model->rowCount(view->rootIndex());
    // An item view copies its current item's text.
    if (command == Command::copy && first.isValid() && model->data(first).canConvert<QString>())
        clip = model->data(first).toString();
    return {QString("rows %1 | clipboard %2").arg(rows).arg(clip), observe};
}

// Buttons, switches, menus: none of these keys means anything to them.
Case prepareOther(QWidget* widget) {
    const auto observe = [widget] {
        QString state = "clipboard " + clipboardText();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            state += QString(" | checked %1").arg(button->isChecked());
        if (auto* combo = qobject_cast<QComboBox*>(widget)) state += " | current " + combo->currentText();
        return state;
    };
    return {observe(), observe};
}

// Resets the clipboard, then picks a case by widget type. QPlainTextEdit does not inherit
// QTextEdit, so each needs its own check; anything not matched is treated as a widget the keys
// must not affect.
Case prepare(QWidget* widget, Command command) {
    QGuiApplication::clipboard()->setText(kClip);
    if (auto* field = qobject_cast<QLineEdit*>(widget)) return prepareLine(field, command);
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) return prepareText(box, command);
    if (auto* box = qobject_cast<QTextEdit*>(widget)) return prepareText(box, command);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return prepareView(view, command);
    return prepareOther(widget);
}

// Walks up the class chain to the first class whose name starts with "Q", so a subclass of
// QLineEdit reports "QLineEdit"; these names fill the kinds set checked at the end of the test.
QString kindOf(QWidget* widget) {
    for (const QMetaObject* meta = widget->metaObject(); meta; meta = meta->superClass()) {
        const QString name = meta->className();
        if (name.startsWith("Q")) return name;
    }
    return widget->metaObject()->className();
}

// The widgets of the window (or sheet) that can hold the keyboard focus now.
QList<QPointer<QWidget>> focusable(QWidget* window) {
    QList<QPointer<QWidget>> found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Skips widgets of another top-level window such as an open sheet, those that take no
        // focus, those whose focus goes to a proxy (the proxy is listed itself when it qualifies),
        // and hidden or disabled ones.
        if (widget->window() != window || widget->focusPolicy() == Qt::NoFocus || widget->focusProxy() ||
            !widget->isVisibleTo(window) || !widget->isEnabled())
            continue;
        found << widget;
    }
    // QPointer entries become null if a command deletes the widget, which sweep checks before each
    // use.
    return found;
}

// Finds the top-level menu titled "Edit" and in it the item with the given title, both by exact
// text; returns null if either is missing.
QAction* editItem(QMenuBar* bar, const QString& title) {
    for (QAction* menu : bar->actions())
        if (menu->menu() && menu->text() == "Edit")
            for (QAction* item : menu->menu()->actions())
                if (item->text() == title) return item;
    return nullptr;
}

// Members initialize in declaration order: the fixture before the model reference into it, the
// registry and updater before the MainWindow that takes them, and the window before the lookup of
// its menu bar named "appCommands".
struct Window {
    ModelFixture fixture;
    AppModel& model = *fixture.model;
    WindowRegistry registry;
    Updater updater;
    MainWindow window{model, registry, updater};
    QMenuBar* bar = window.findChild<QMenuBar*>("appCommands");

    Window() {
        fixture.writeHosts(kHosts);
        // Status 1 is the state the Helper page shows as On.
        fixture.serviceManagement->currentStatus = 1;
        // The window loads from disk once shown; the settings come after that.
        window.show();
        // The load waits for the window's first frame.
        if (!QTest::qWaitFor([&] { return !model.hostsText().empty(); }, 5000))
            qFatal("the window never loaded");
        // Adds two variables, one with its flag set, and a PATH folder with PATH management on, so
        // the Variables and PATH pages hold rows and fields to sweep.
        EnvConfig config = model.envConfig();
        config.variables = {envVariable("EDITOR", "vim"), envVariable("TOKEN", "s3cret", true)};
        config.path.push_back(PathEntry(newUuid(), "/opt/tools/bin", true));
        config.managePath = true;
        model.setEnvConfig(config);
        // sweep waits for this window, or a sheet in front of it, to become active before sending
        // any key.
        window.activateWindow();
    }
};

}  // namespace

// Number of cases run over all sweeps, printed at the end of the test.
class EditCommandsTest : public QObject {
    Q_OBJECT

    int cases = 0;

    // Runs every command by both routes on every focusable widget of the window in front.
    void sweep(Window& shell, QWidget* front, const QString& where, QStringList& failures,
               QSet<QString>& kinds) {
        // Keys and menu commands reach the focus widget of the active window, so the front window
        // must be active before anything is sent.
        QVERIFY(QTest::qWaitForWindowActive(front));
        QTRY_COMPARE(QApplication::activeWindow(), front);
        const auto widgets = focusable(front);
        QVERIFY2(!widgets.isEmpty(), qPrintable(where));
        for (const QPointer<QWidget>& widget : widgets) {
            for (Command command : kCommands) {
                for (Route route : {Route::menu, Route::shortcut}) {
                    // A widget deleted or hidden by an earlier command is skipped for the rest of
                    // the loop.
                    if (!widget || !widget->isVisible()) continue;
                    widget->setFocus(Qt::OtherFocusReason);
                    // A widget that does not keep the focus is recorded as a failure and gets no
                    // command, since the command would land elsewhere.
                    if (QApplication::focusWidget() != widget) {
                        failures << where + " " + kindOf(widget) + " " + widget->accessibleName() +
                                        " does not take the focus";
                        continue;
                    }
                    kinds << kindOf(widget);
                    ++cases;
                    // Prepared only after the widget has the focus, so its state and the clipboard
                    // are reset right before the command.
                    const Case expected = prepare(widget, command);
                    if (route == Route::menu) {
                        QAction* item = editItem(shell.bar, commandName(command));
                        QVERIFY(item);
                        // trigger() runs the action without opening the menu; the action itself
                        // must act on the focused widget.
                        item->trigger();
                    } else {
                        const QKeyCombination key = commandKey(command)[0];
                        QTest::keyClick(widget, key.key(), key.keyboardModifiers());
                    }
                    // A command that deletes the widget ends its case without comparison.
                    if (!widget) continue;
                    const QString got = expected.observe();
                    // Mismatches are collected rather than failing at once, so one run lists every
                    // widget and command that went wrong.
                    if (got != expected.expected)
                        failures << QString("%1 %2 (%3) %4 by %5: got \"%6\", expected \"%7\"")
                                        .arg(where, kindOf(widget), widget->objectName(),
                                             commandName(command), route == Route::menu ? "menu" : "shortcut",
                                             got, expected.expected);
                }
            }
        }
    }

private slots:
    // Sweeps every pane of the main window and then each sheet, gathering failures and widget
    // kinds, and fails only at the end unless a QVERIFY inside sweep has failed.
    void everyEditCommandOnEveryWidgetOfEveryPageAndSheet() {
        Window shell;
        QVERIFY(QTest::qWaitForWindowActive(&shell.window));
        QStringList failures;
        QSet<QString> kinds;
        for (Pane pane : allPanes) {
            shell.model.setPane(pane);
            // Lets the window rebuild for the new pane before its widgets are collected.
            QCoreApplication::processEvents();
            sweep(shell, &shell.window, rawValue(pane), failures, kinds);
            // A failed QVERIFY inside sweep returns only from sweep, so the test stops here on its
            // own.
            if (QTest::currentTestFailed()) return;
            // No Edit command may change the pane.
            QVERIFY(shell.model.pane() == pane);
        }

        // The sheets: entry editor, variable editor, preview.
        const std::vector<std::pair<QString, std::function<void()>>> sheets = {
            {"entry editor", [&] { shell.model.newEntry(std::nullopt); }},
            {"variable editor", [&] { shell.model.newVariable(); }},
            {"preview",
             [&] {
                 shell.model.setPreview(TextPreview{Uuid::random(), "Preview", "line one\nline two"});
             }},
        };
        // Each sheet opens through the model and is found as the window's QDialog child; after its
        // sweep it is rejected, and the next opens only once the old one is gone or hidden, so
        // findChild cannot return it again.
        for (const auto& [name, open] : sheets) {
            open();
            QDialog* sheet = nullptr;
            QTRY_VERIFY((sheet = shell.window.findChild<QDialog*>()) && sheet->isVisible());
            sweep(shell, sheet, name, failures, kinds);
            if (QTest::currentTestFailed()) return;
            sheet->reject();
            QTRY_VERIFY(!shell.window.findChild<QDialog*>() ||
                        !shell.window.findChild<QDialog*>()->isVisible());
            QCoreApplication::processEvents();
        }

        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        // The sweep met each kind of widget that the pages hold.
        for (const char* kind : {"QLineEdit", "QPlainTextEdit", "QTableView", "QListView", "QListWidget",
                                 "QCheckBox", "QPushButton", "QToolButton"})
            QVERIFY2(kinds.contains(kind), kind);
        qInfo("%d cases over %d kinds of widget", cases, int(kinds.size()));
    }
};

// QApplication must exist before the test object and its widgets; the symbol theme is installed
// before any window is built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillfern");
    ferrowind::installSymbolTheme();
    EditCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_EditCommands.moc"

// The PATH page over the real model: the switches and what they make inert, the add row, the
// folder panel and the shell import, the warnings, moving and removing rows, and the summary.

#include <QtTest/qtestspontaneevent.h>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "AppModel.hpp"
#include "EnvUiSupport.hpp"
#include "components/Card.hpp"
#include "components/CodeBox.hpp"
#include "components/NoticeBar.hpp"
#include "components/PaneHeader.hpp"
#include "pages/path/FadedList.hpp"
#include "pages/path/PathListModel.hpp"
#include "pages/path/PathPage.hpp"
#include "pages/variables/EnvToolbar.hpp"
#include "shell/MainWindow.hpp"
#include "shell/Updater.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

// Tests that drive a PathPage built over a real AppModel from EnvFixture, checking the widgets and
// then the model's envConfig after each action. Each test makes its own fixture, and a fresh one
// starts with PATH not managed and only the existing-PATH entry in the list. That entry reads back
// as an empty folder string. The layout tests show a MainWindow, so they write the config to the
// environment file first, because the window loads from disk. The geometry helpers below work on a
// shown, laid-out widget tree and return readable complaints instead of failing on the first one.
// This helper returns the folder of each path entry, in list order.
std::vector<std::string> folders(const AppModel& model) {
    std::vector<std::string> list;
    for (const PathEntry& entry : model.envConfig().path) list.push_back(entry.folder);
    return list;
}

// Reads one role of one row, always in column 0, from the page's row model.
QVariant row(const PathPage& page, int at, int role) {
    return page.rows()->data(page.rows()->index(at), role);
}

// Whether a rectangle of the widget shows whole: inside it and nowhere clipped by what holds it.
bool showsWhole(const QWidget* widget, const QRect& rect) {
    // The region left after taking away the visible region is the part that an ancestor or sibling
    // hides. For example, a 16-pixel line whose bottom 4 pixels fall below a clipping scroll area
    // leaves a 4-pixel strip, so it fails.
    return widget->rect().contains(rect) && QRegion(rect).subtracted(widget->visibleRegion()).isEmpty();
}

// The boxes under root whose text cannot all be read: a line cut inside the box, or a first or
// last line that does not show whole, with every scroll area around the box at its start and then
// at its end. Empty when each box's text can be read, scrolled to or not.
QStringList unreadableBoxes(QWidget& root) {
    QStringList unreadable;
    for (CodeBox* box : root.findChildren<CodeBox*>()) {
        // Boxes hidden relative to root, such as the summary while PATH is not managed, are
        // skipped rather than reported.
        if (!box->isVisibleTo(&root)) continue;
        QPlainTextEdit* view = box->view();
        QWidget* port = view->viewport();
        // A cursor at the end of each paragraph must land inside the viewport. If it does not, the
        // paragraph runs past the box's own width or height.
        for (QTextBlock block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
            QTextCursor end(block);
            end.movePosition(QTextCursor::EndOfBlock);
            if (!port->rect().contains(view->cursorRect(end)))
                unreadable << "cut in the box: " + block.text().left(40);
        }
        // These are the scroll areas between the box and root, nearest first. The box's own text
        // view is a child of the box, so it is not among them.
        QList<QAbstractScrollArea*> around;
        for (QWidget* up = box->parentWidget(); up && up != &root; up = up->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) around << area;
        // Every surrounding area goes to the top or the bottom together. Pending events are then
        // processed so that geometry and visible regions are current before anything is measured.
        auto scrollAll = [&](bool toEnd) {
            for (QAbstractScrollArea* area : around)
                area->verticalScrollBar()->setValue(toEnd ? area->verticalScrollBar()->maximum() : 0);
            QCoreApplication::processEvents();
        };
        QTextCursor first(view->document());
        QTextCursor last(view->document());
        last.movePosition(QTextCursor::End);
        // A line as tall as the font, from its start to its end.
        auto lineOf = [&](const QTextCursor& at) {
            QTextCursor from = at;
            from.movePosition(QTextCursor::StartOfLine);
            QTextCursor to = at;
            to.movePosition(QTextCursor::EndOfLine);
            return view->cursorRect(from).united(view->cursorRect(to));
        };
        scrollAll(false);
        if (!showsWhole(port, lineOf(first))) unreadable << "first line hidden: " + box->text().left(40);
        scrollAll(true);
        if (!showsWhole(port, lineOf(last))) unreadable << "last line out of reach: " + box->text().right(40);
        // Scrolling back to the start leaves the same state for the next box as for this one.
        scrollAll(false);
    }
    return unreadable;
}

// The controls of the page and the window's notice bar that overlap one another, stick out of the
// page or are drawn smaller than they need. Empty when each shows whole on its own.
QStringList crowdedControls(MainWindow& window) {
    QWidget* page = window.page();
    QList<QWidget*> controls;
    // findChild gives null when no such control exists; those nulls are dropped in the loop below.
    controls << page->findChild<PaneHeader*>();
    for (auto* box : page->findChildren<QCheckBox*>()) controls << box;
    controls << page->findChild<QListView*>() << page->findChild<QLineEdit*>();
    for (auto* button : page->findChildren<QPushButton*>()) controls << button;
    for (auto* card : page->findChildren<Card*>()) controls << card;
    QStringList crowded;
    auto nameOf = [](const QWidget* w) {
        if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
        if (auto* card = qobject_cast<const Card*>(w)) return "card " + card->title();
        return QString::fromLatin1(w->metaObject()->className());
    };
    // Rectangles are mapped into window coordinates so that controls with different parents can be
    // compared.
    auto placed = [&](const QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    const QRect pageRect = placed(page);
    QList<QWidget*> shown;
    for (QWidget* w : controls) {
        if (!w || !w->isVisibleTo(&window)) continue;
        shown << w;
        if (!pageRect.contains(placed(w))) crowded << nameOf(w) + " sticks out of the page";
        // A control laid out shorter than its minimum size hint counts as squashed.
        if (w->height() < w->minimumSizeHint().height()) crowded << nameOf(w) + " squashed";
        if (auto* card = qobject_cast<Card*>(w)) {
            // Only the card's direct children are checked, each against the card's own rectangle.
            for (QWidget* part : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (part->isVisibleTo(card) && !card->rect().contains(part->geometry()))
                    crowded << nameOf(w) + " cuts its content";
        }
    }
    // The notice bar joins only the overlap check, because it lies outside the page and would
    // otherwise be reported as sticking out.
    if (window.noticeBar()) shown << window.noticeBar();
    // Each unordered pair is compared once, since j starts after i.
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (placed(shown[i]).intersects(placed(shown[j])))
                crowded << nameOf(shown[i]) + " over " + nameOf(shown[j]);
    if (auto* list = page->findChild<QListView*>()) {
        // Below 220 pixels the list counts as too short, whatever the window size.
        if (list->height() < 220) crowded << "list " + QString::number(list->height()) + " high";
        // Each row fits across the list, its remove button at the far end included.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            // visualRect is in viewport coordinates, so a right edge at or past the viewport width
            // means the remove button is cut off. Only the first such row is reported.
            if (rect.left() < 0 || rect.right() >= list->viewport()->width()) {
                crowded << "row " + QString::number(row) + " wider than the list";
                break;
            }
        }
    }
    return crowded;
}

}  // namespace

class PathPageTest : public QObject {
    Q_OBJECT

private slots:
    // A fresh fixture leaves management off, so the two scope switches and the list are disabled
    // and drawn faded. Even so, the list keeps internal drag-and-drop.
    void notManagedIsInert() {
        EnvFixture f;
        PathPage page(*f.model);
        QVERIFY(!page.manageSwitch()->isChecked());
        QVERIFY(!page.appsSwitch()->isEnabled() && !page.shellsSwitch()->isEnabled());
        QVERIFY(!page.list()->isEnabled());
        QCOMPARE(page.listOpacity(), 0.6);
        QVERIFY(page.summary()->isHidden());
        QCOMPARE(page.list()->dragDropMode(), QAbstractItemView::InternalMove);

        // The add row still works, and switches management on.
        page.folderField()->setText("  ~/bin\t");
        QVERIFY(page.addButton()->isEnabled());
        page.addButton()->click();
        QCOMPARE(page.folderField()->text(), QString());
        QCOMPARE(folders(*f.model), (std::vector<std::string>{(f.root / "home" / "bin").string(), ""}));
        QVERIFY(page.manageSwitch()->isChecked() && page.appsSwitch()->isEnabled());
        QVERIFY(page.list()->isEnabled());
        QCOMPARE(page.listOpacity(), 1.0);
        QVERIFY(!page.summary()->isHidden());

        // Unchecking the switch writes managePath back to the model, and the page goes inert
        // again.
        page.manageSwitch()->setChecked(false);
        QVERIFY(!f.model->envConfig().managePath);
        QVERIFY(page.summary()->isHidden() && !page.list()->isEnabled());
    }

    // The summary shows every character of a long PATH, wrapped, down to a short, narrow page.
    void summaryShowsEveryCharacter_data() {
        // One size is narrow and short and one is wide, so wrapping is exercised at both ends.
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow and short") << QSize(700, 600);
        QTest::newRow("wide") << QSize(1300, 760);
    }
    void summaryShowsEveryCharacter() {
        QFETCH(QSize, size);
        EnvFixture f;
        EnvConfig config = f.model->envConfig();
        config.managePath = true;
        config.pathForApps = config.pathForShells = true;
        // Each entry is inserted at the front, so the list runs tool11 down to tool0, then the
        // entries already there.
        for (int i = 0; i < 12; ++i)
            config.path.insert(config.path.begin(),
                               PathEntry(newUuid(), "/opt/tool" + std::to_string(i) + "/bin", true));
        f.model->setEnvConfig(config);
        PathPage page(*f.model);
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // cutTexts is retried until the layout settles and no text is cut.
        QTRY_COMPARE(cutTexts(page), QStringList());
        if (size.width() == 700) saveShot(page, "path-page-long-summary");
    }

    // In the main window, from its minimum size up, with 40 folders: every box's text can be read
    // to its end and no control lies over another.
    void fortyFoldersFitFromTheMinimumSizeUp_data() {
        // content is the size of the central widget, not of the whole window.
        QTest::addColumn<QSize>("content");
        QTest::addColumn<bool>("notice");
        QTest::newRow("minimum") << QSize(940, 620) << false;
        QTest::newRow("minimum, with a three-line notice") << QSize(940, 620) << true;
        QTest::newRow("a little taller") << QSize(940, 700) << false;
        QTest::newRow("default") << QSize(1120, 760) << false;
        QTest::newRow("large") << QSize(1500, 1100) << false;
    }
    void fortyFoldersFitFromTheMinimumSizeUp() {
        QFETCH(QSize, content);
        QFETCH(bool, notice);
        EnvFixture f;
        EnvConfig config = f.model->envConfig();
        config.managePath = config.pathForApps = config.pathForShells = true;
        // Every third folder is short and the rest are long. Every fifth one (i % 5 == 4) is
        // switched off. Inserting at i / 2 interleaves them: after i = 3 the front reads 1, 3, 2,
        // 0. Existing entries stay at the end, because i / 2 never passes the list's size.
        for (int i = 0; i < 40; ++i) {
            const std::string folder =
                i % 3 == 0 ? "/opt/t" + std::to_string(i) + "/bin"
                           : "/Users/someone/Library/Application Support/Developer Tools/tool-" +
                                 std::to_string(i) + "/versions/current/bin";
            config.path.insert(config.path.begin() + i / 2, PathEntry(newUuid(), folder, i % 5 != 4));
        }
        // Saved, since the window loads from disk once it shows.
        writeText(f.paths.environmentFile(), config.encoded());
        f.model->setPane(Pane::path);
        WindowRegistry registry;
        Updater updater;
        MainWindow window(*f.model, registry, updater);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The comparison is retried until the window has loaded the written file into the model.
        QTRY_VERIFY(f.model->envConfig() == config);
        if (notice)
            f.model->setNotice(
                Notice::error(QString("Couldn't write the login agent: the folder is read-only, "
                                      "and the shell profile was left as it was. ")
                                  .repeated(4)));
        // The bar exists only while a notice is set.
        QCOMPARE(window.noticeBar() != nullptr, notice);
        // Adding the frame's extra size makes the central widget exactly content. For example,
        // with a 1000×700 window around a 940×640 centre, 940×620 becomes 1000×680.
        window.resize(content + window.size() - window.centralWidget()->size());
        QCoreApplication::processEvents();
        QTRY_COMPARE(window.centralWidget()->size(), content);
        QVERIFY(window.page()->findChild<CodeBox*>()->isVisible());
        saveShot(
            window,
            QString("path-page-40-folders-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(','));
        // The failure message is computed again after the retries, so it describes the final
        // layout.
        QTRY_VERIFY2(crowdedControls(window).isEmpty(), qPrintable(crowdedControls(window).join("; ")));
        QTRY_VERIFY2(unreadableBoxes(*window.page()).isEmpty(),
                     qPrintable(unreadableBoxes(*window.page()).join("; ")));
        // The wheel over a box that scrolls moves its text.
        for (CodeBox* box : window.page()->findChildren<CodeBox*>()) {
            // A box set as a QScrollArea's widget sits in that area's viewport, so its grandparent
            // is the area. Boxes without such an area, or whose area has nothing to scroll, are
            // skipped.
            auto* around = qobject_cast<QScrollArea*>(box->parentWidget()->parentWidget());
            if (!around || around->verticalScrollBar()->maximum() == 0) continue;
            QWidget* port = box->view()->viewport();
            const QPoint at = port->rect().center();
            // A delta of -120 is one notch of the wheel downwards.
            QWheelEvent wheel(at, port->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // As from the window system (sendEvent would make it synthetic), so that what the
            // text ignores goes on to its parents.
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            QCoreApplication::instance()->notify(port, &wheel);
            // The surrounding area must have moved off its start.
            QVERIFY(around->verticalScrollBar()->value() > 0);
        }
    }

    // The inert list, drawn at 0.6 over the page, shows only itself: what the window really holds
    // after coming from a busy page is the list's own picture blended over the background.
    void theInertListDrawsOnlyItself() {
        EnvFixture f;
        EnvConfig config = f.model->envConfig();
        config.path.insert(config.path.begin(), PathEntry(newUuid(), "/opt/tool/bin", true));
        f.model->setEnvConfig(config);
        // The plain window colour is what the expected image is blended over.
        QWidget window;
        QPalette plain = window.palette();
        plain.setColor(QPalette::Window, QColor(250, 250, 250));
        window.setPalette(plain);
        auto* stack = new QStackedWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        // The page before: loud stripes everywhere the list will be.
        auto* busy = new QWidget;
        busy->setAutoFillBackground(true);
        QPalette loud = busy->palette();
        QLinearGradient stripes(0, 0, 12, 12);
        stripes.setSpread(QGradient::RepeatSpread);
        stripes.setColorAt(0, Qt::red);
        stripes.setColorAt(0.5, Qt::blue);
        loud.setBrush(QPalette::Window, stripes);
        busy->setPalette(loud);
        stack->addWidget(busy);
        auto* page = new PathPage(*f.model);
        stack->addWidget(page);
        window.resize(860, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The waits let the busy page reach the backing store before switching, and then let the
        // page draw.
        QTest::qWait(50);
        stack->setCurrentWidget(page);
        QTest::qWait(50);
        // The fixture leaves management off, so the list is the faded, inert one.
        QVERIFY(!page->list()->isEnabled());

        // What the window shows, from its backing store.
        const QImage shown =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // What it should show: the list's own picture at 0.6 over the page.
        const QRect area(page->list()->mapTo(&window, QPoint(0, 0)), page->list()->size());
        // Full opacity is restored only after the grab, so that render gives the list's unfaded
        // picture.
        auto* faded = static_cast<FadedList*>(page->list());
        faded->setOpacity(1.0);
        // The image starts transparent, so whatever the list does not paint lets the window colour
        // through in the blend.
        QImage own(area.size(), QImage::Format_ARGB32_Premultiplied);
        own.fill(Qt::transparent);
        page->list()->render(&own, {}, {}, QWidget::DrawChildren | QWidget::DrawWindowBackground);
        QImage expected(area.size(), QImage::Format_RGB32);
        expected.fill(window.palette().color(QPalette::Window));
        {
            QPainter painter(&expected);
            painter.setOpacity(0.6);
            painter.drawImage(0, 0, own);
        }
        const QImage got = shown.copy(area);
        int wrong = 0;
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                const QColor a = got.pixelColor(x, y), b = expected.pixelColor(x, y);
                // A pixel counts as wrong when any channel differs by more than 24 out of 255.
                if (std::abs(a.red() - b.red()) > 24 || std::abs(a.green() - b.green()) > 24 ||
                    std::abs(a.blue() - b.blue()) > 24)
                    ++wrong;
            }
        }
        saveShot(window, "path-page-inert");
        got.save(QStringLiteral(QUILLFERN_SCREENSHOT_DIR "/path-page-inert-shown.png"));
        expected.save(QStringLiteral(QUILLFERN_SCREENSHOT_DIR "/path-page-inert-expected.png"));
        // Fewer than one pixel in 200 may differ; a 600×400 list allows up to 1199.
        QVERIFY2(wrong < got.width() * got.height() / 200, qPrintable(QString::number(wrong)));
    }

    void addRow() {
        EnvFixture f;
        PathPage page(*f.model);
        // The button is disabled both with an empty field and with only whitespace.
        QVERIFY(!page.addButton()->isEnabled());
        page.folderField()->setText(" \t ");
        QVERIFY(!page.addButton()->isEnabled());
        // Return submits anyway and clears.
        QTest::keyClick(page.folderField(), Qt::Key_Return);
        QCOMPARE(page.folderField()->text(), QString());
        // The list still holds only the existing-PATH entry, so nothing was added.
        QCOMPARE(folders(*f.model), std::vector<std::string>{""});
        page.folderField()->setText("/opt/homebrew/bin");
        QTest::keyClick(page.folderField(), Qt::Key_Return);
        // The new folder goes in front of the existing PATH.
        QCOMPARE(folders(*f.model), (std::vector<std::string>{"/opt/homebrew/bin", ""}));
        QCOMPARE(page.folderField()->placeholderText(), QString("/opt/homebrew/bin or ~/bin"));
        QCOMPARE(page.importButton()->toolTip(),
                 QString("Add the folders your login shell has on PATH now (runs "
                         "zsh -l, which only reads your shell files)"));
        QCOMPARE(page.chooseButton()->text(), QString("Choose Folder…"));
    }

    void folderPanelIsScripted() {
        EnvFixture f;
        QString asked;
        // The chooser is injected into the model. It records the prompt and returns two folders,
        // and both are added in order, ahead of the existing-PATH entry.
        f.model->setFolderChooser([&](const QString& prompt) {
            asked = prompt;
            return std::vector<std::string>{"/qf/a", "/qf/b"};
        });
        PathPage page(*f.model);
        page.chooseButton()->click();
        QCOMPARE(asked, QString("Add to PATH"));
        QCOMPARE(folders(*f.model), (std::vector<std::string>{"/qf/a", "/qf/b", ""}));
    }

    // One import road with the real zsh: its login files live in the temporary folder.
    void importFromTheRealShell() {
        // The test runs the real shell, so it is skipped where zsh is absent.
        if (!std::filesystem::exists("/bin/zsh")) QSKIP("zsh is not installed");
        EnvFixture f;
        const auto dotdir = f.root / "zdotdir";
        // The profile sets PATH and prints a line. Of the three PATH folders, only /qf/shell is
        // expected to be added.
        writeText(dotdir / ".zprofile", "export PATH=/qf/shell:/usr/bin:/bin\necho noise\n");
        // ZDOTDIR and HOME are pointed into the fixture and put back after the import.
        const QByteArray oldZdotdir = qgetenv("ZDOTDIR"), oldHome = qgetenv("HOME");
        qputenv("ZDOTDIR", QByteArray::fromStdString(dotdir.string()));
        qputenv("HOME", QByteArray::fromStdString((f.root / "home").string()));
        AppModel::Services services;
        services.paths = f.paths;
        services.runner = f.runner;
        // Only the shell runner is real; paths and the other runner come from the fixture.
        services.shellRunner = std::make_shared<SystemRunner>();
        AppModel m(std::move(services));
        // The model loads before the page is built over it.
        m.load();
        PathPage page(m);
        page.importButton()->click();
        qputenv("ZDOTDIR", oldZdotdir);
        if (oldZdotdir.isNull()) qunsetenv("ZDOTDIR");
        qputenv("HOME", oldHome);
        QCOMPARE(m.notice(), Notice::success("Added 1 folders from your shell's PATH."));
        QCOMPARE(folders(m), (std::vector<std::string>{"/qf/shell", ""}));
    }

    void rowsAndWarnings() {
        EnvFixture f;
        const std::filesystem::path real = f.root / "tools";
        std::filesystem::create_directories(real);
        writeText(f.root / "file", "x");
        EnvConfig config = f.model->envConfig();
        config.managePath = true;
        // The rows are: a real folder; the existing PATH (the default PathEntry); the same folder
        // again; a missing folder, switched off; a relative path with "~"; a path with ":"; and a
        // plain file.
        config.path = {PathEntry(newUuid(), real.string(), true),
                       PathEntry(),
                       PathEntry(newUuid(), real.string(), true),
                       PathEntry(newUuid(), "/qf/missing", false),
                       PathEntry(newUuid(), "bin/~x", true),
                       PathEntry(newUuid(), "/a:b", true),
                       PathEntry(newUuid(), (f.root / "file").string(), true)};
        f.model->setEnvConfig(config);
        PathPage page(*f.model);

        const QStringList warnings{"",
                                   "",
                                   "Listed twice",
                                   "Folder not found",
                                   "\u201C~\u201D isn't expanded here; use the full path",
                                   "Has a \u201C:\u201D, which splits PATH",
                                   "Not a folder"};
        for (int i = 0; i < warnings.size(); ++i) {
            QCOMPARE(row(page, i, PathListModel::WarningRole).toString(), warnings[i]);
        }
        QCOMPARE(row(page, 1, Qt::DisplayRole).toString(), QString("Existing PATH"));
        QCOMPARE(row(page, 1, Qt::AccessibleTextRole).toString(), QString("Existing PATH on"));
        // The existing-PATH row has no remove button text, so it cannot be removed.
        QVERIFY(row(page, 1, PathListModel::RemoveRole).isNull());
        QCOMPARE(row(page, 3, Qt::AccessibleTextRole).toString(), QString("/qf/missing on"));
        QCOMPARE(row(page, 3, PathListModel::RemoveRole).toString(), QString("Remove /qf/missing"));
        QCOMPARE(row(page, 3, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // A folder that appears on disk loses its warning when the page is shown again.
        EnvConfig late = f.model->envConfig();
        late.path[3].folder = (f.root / "late2").string();
        f.model->setEnvConfig(late);
        // Warnings are not rechecked when the config changes, so the folder still counts as
        // missing.
        QCOMPARE(row(page, 3, PathListModel::WarningRole).toString(), QString("Folder not found"));
        std::filesystem::create_directories(f.root / "late2");
        page.show();
        // Showing the page rechecks the disk, and the now-existing folder loses its warning.
        QCOMPARE(row(page, 3, PathListModel::WarningRole).toString(), QString());

        page.resize(860, 640);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        saveShot(page, "path-page");
    }

    void moveSwitchAndRemove() {
        EnvFixture f;
        AppModel& m = *f.model;
        m.addPathFolder("/qf/b");
        // Each added folder goes to the front, so b and then a gives a, b, existing.
        m.addPathFolder("/qf/a");  // a, b, existing
        PathPage page(m);
        // Counting envConfigChanged checks that each user action writes the config exactly once.
        QSignalSpy writes(&m, &AppModel::envConfigChanged);

        // Drag the existing-PATH row to the top: one write.
        QVERIFY(page.rows()->moveRow({}, 2, {}, 0));
        QCOMPARE(writes.count(), 1);
        QCOMPARE(folders(m), (std::vector<std::string>{"", "/qf/a", "/qf/b"}));
        // With the existing PATH first, the shell line appends the folders after "$PATH". The apps
        // line fills in the existing PATH as /usr/bin:/bin:/usr/sbin:/sbin.
        QCOMPARE(page.shellsBox()->text(), QString("export PATH=\"$PATH\":'/qf/a:/qf/b'"));
        QCOMPARE(page.appsBox()->text(), QString("/usr/bin:/bin:/usr/sbin:/sbin:/qf/a:/qf/b"));
        // Destination 3 lies past the last of the three rows, so row 0 moves to the end.
        QVERIFY(page.rows()->moveRow({}, 0, {}, 3));
        QCOMPARE(folders(m), (std::vector<std::string>{"/qf/a", "/qf/b", ""}));
        QCOMPARE(page.appsBox()->text(), QString("/qf/a:/qf/b:/usr/bin:/bin:/usr/sbin:/sbin"));

        // The existing PATH switched off: the summary drops it.
        QVERIFY(page.rows()->setData(page.rows()->index(2), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(page.appsBox()->text(), QString("/qf/a:/qf/b"));
        QCOMPARE(page.shellsBox()->text(), QString("export PATH='/qf/a:/qf/b'"));

        // For shells off: the empty placeholder; for apps off likewise.
        page.shellsSwitch()->setChecked(false);
        QCOMPARE(page.shellsBox()->shownText(), QString("(nothing)"));
        page.appsSwitch()->setChecked(false);
        QCOMPARE(page.appsBox()->shownText(), QString("(nothing)"));

        const int before = writes.count();
        // Removing row 0 takes out /qf/a with a single write.
        page.rows()->removeEntry(0);
        QCOMPARE(writes.count(), before + 1);
        QCOMPARE(folders(m), (std::vector<std::string>{"/qf/b", ""}));
        // Row 1 is now the existing-PATH entry, which removeEntry leaves in place.
        page.rows()->removeEntry(1);  // the existing PATH stays
        QCOMPARE(folders(m), (std::vector<std::string>{"/qf/b", ""}));
        QVERIFY(m.envConfig().managePath);
    }

    void toolbarWithAnEmptySelection() {
        EnvFixture f;
        PathPage page(*f.model);
        // Edit and delete stay disabled while nothing is selected. Apply stays disabled until the
        // config changes.
        QCOMPARE(page.toolbarActions().size(), 5);
        QVERIFY(!page.toolbar()->editAction()->isEnabled());
        QVERIFY(!page.toolbar()->deleteAction()->isEnabled());
        QVERIFY(!page.toolbar()->applyAction()->isEnabled());
        f.model->addPathFolder("/qf/a");
        QVERIFY(page.toolbar()->applyAction()->isEnabled());
        page.toolbar()->applyAction()->trigger();
        // Applying writes the shell line to the zprofile, with the managed folder ahead of
        // "$PATH".
        QVERIFY(readText(f.paths.zprofile).find("export PATH='/qf/a':\"$PATH\"") != std::string::npos);
    }
};

// Builds main, which creates the application object and runs every private slot above as a test.
QTEST_MAIN(PathPageTest)
#include "tst_PathPage.moc"

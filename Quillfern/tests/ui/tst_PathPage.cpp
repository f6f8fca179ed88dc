// The PATH page over the real model: the switches and what they make inert, the add row, the
// folder panel and the shell import, the warnings, moving and removing rows, and the summary.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "AppModel.hpp"
#include "EnvUiSupport.hpp"
#include "components/CodeBox.hpp"
#include "pages/path/FadedList.hpp"
#include "pages/path/PathListModel.hpp"
#include "pages/path/PathPage.hpp"
#include "pages/variables/EnvToolbar.hpp"

using namespace quillfern;
using namespace quillfern::testing;

namespace {

std::vector<std::string> folders(const AppModel& model) {
    std::vector<std::string> list;
    for (const PathEntry& entry : model.envConfig().path) list.push_back(entry.folder);
    return list;
}

QVariant row(const PathPage& page, int at, int role) {
    return page.rows()->data(page.rows()->index(at), role);
}

}  // namespace

class PathPageTest : public QObject {
    Q_OBJECT

private slots:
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

        page.manageSwitch()->setChecked(false);
        QVERIFY(!f.model->envConfig().managePath);
        QVERIFY(page.summary()->isHidden() && !page.list()->isEnabled());
    }

    // The summary shows every character of a long PATH, wrapped, down to a short, narrow page.
    void summaryShowsEveryCharacter_data() {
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
        for (int i = 0; i < 12; ++i)
            config.path.insert(config.path.begin(),
                               PathEntry(newUuid(), "/opt/tool" + std::to_string(i) + "/bin", true));
        f.model->setEnvConfig(config);
        PathPage page(*f.model);
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(cutTexts(page), QStringList());
        if (size.width() == 700) saveShot(page, "path-page-long-summary");
    }

    // The inert list, drawn at 0.6 over the page, shows only itself: what the window really holds
    // after coming from a busy page is the list's own picture blended over the background.
    void theInertListDrawsOnlyItself() {
        EnvFixture f;
        EnvConfig config = f.model->envConfig();
        config.path.insert(config.path.begin(), PathEntry(newUuid(), "/opt/tool/bin", true));
        f.model->setEnvConfig(config);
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
        QTest::qWait(50);
        stack->setCurrentWidget(page);
        QTest::qWait(50);
        QVERIFY(!page->list()->isEnabled());

        // What the window shows, from its backing store.
        const QImage shown =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // What it should show: the list's own picture at 0.6 over the page.
        const QRect area(page->list()->mapTo(&window, QPoint(0, 0)), page->list()->size());
        auto* faded = static_cast<FadedList*>(page->list());
        faded->setOpacity(1.0);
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
                if (std::abs(a.red() - b.red()) > 24 || std::abs(a.green() - b.green()) > 24 ||
                    std::abs(a.blue() - b.blue()) > 24)
                    ++wrong;
            }
        }
        saveShot(window, "path-page-inert");
        got.save(QStringLiteral(QUILLFERN_SCREENSHOT_DIR "/path-page-inert-shown.png"));
        expected.save(QStringLiteral(QUILLFERN_SCREENSHOT_DIR "/path-page-inert-expected.png"));
        QVERIFY2(wrong < got.width() * got.height() / 200, qPrintable(QString::number(wrong)));
    }

    void addRow() {
        EnvFixture f;
        PathPage page(*f.model);
        QVERIFY(!page.addButton()->isEnabled());
        page.folderField()->setText(" \t ");
        QVERIFY(!page.addButton()->isEnabled());
        // Return submits anyway and clears.
        QTest::keyClick(page.folderField(), Qt::Key_Return);
        QCOMPARE(page.folderField()->text(), QString());
        QCOMPARE(folders(*f.model), std::vector<std::string>{""});
        page.folderField()->setText("/opt/homebrew/bin");
        QTest::keyClick(page.folderField(), Qt::Key_Return);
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
        if (!std::filesystem::exists("/bin/zsh")) QSKIP("zsh is not installed");
        EnvFixture f;
        const auto dotdir = f.root / "zdotdir";
        writeText(dotdir / ".zprofile", "export PATH=/qf/shell:/usr/bin:/bin\necho noise\n");
        const QByteArray oldZdotdir = qgetenv("ZDOTDIR"), oldHome = qgetenv("HOME");
        qputenv("ZDOTDIR", QByteArray::fromStdString(dotdir.string()));
        qputenv("HOME", QByteArray::fromStdString((f.root / "home").string()));
        AppModel::Services services;
        services.paths = f.paths;
        services.runner = f.runner;
        services.shellRunner = std::make_shared<SystemRunner>();
        AppModel m(std::move(services));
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
        QVERIFY(row(page, 1, PathListModel::RemoveRole).isNull());
        QCOMPARE(row(page, 3, Qt::AccessibleTextRole).toString(), QString("/qf/missing on"));
        QCOMPARE(row(page, 3, PathListModel::RemoveRole).toString(), QString("Remove /qf/missing"));
        QCOMPARE(row(page, 3, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // A folder that appears on disk loses its warning when the page is shown again.
        EnvConfig late = f.model->envConfig();
        late.path[3].folder = (f.root / "late2").string();
        f.model->setEnvConfig(late);
        QCOMPARE(row(page, 3, PathListModel::WarningRole).toString(), QString("Folder not found"));
        std::filesystem::create_directories(f.root / "late2");
        page.show();
        QCOMPARE(row(page, 3, PathListModel::WarningRole).toString(), QString());

        page.resize(860, 640);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        saveShot(page, "path-page");
    }

    void moveSwitchAndRemove() {
        EnvFixture f;
        AppModel& m = *f.model;
        m.addPathFolder("/qf/b");
        m.addPathFolder("/qf/a");  // a, b, existing
        PathPage page(m);
        QSignalSpy writes(&m, &AppModel::envConfigChanged);

        // Drag the existing-PATH row to the top: one write.
        QVERIFY(page.rows()->moveRow({}, 2, {}, 0));
        QCOMPARE(writes.count(), 1);
        QCOMPARE(folders(m), (std::vector<std::string>{"", "/qf/a", "/qf/b"}));
        QCOMPARE(page.shellsBox()->text(), QString("export PATH=\"$PATH\":'/qf/a:/qf/b'"));
        QCOMPARE(page.appsBox()->text(), QString("/usr/bin:/bin:/usr/sbin:/sbin:/qf/a:/qf/b"));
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
        page.rows()->removeEntry(0);
        QCOMPARE(writes.count(), before + 1);
        QCOMPARE(folders(m), (std::vector<std::string>{"/qf/b", ""}));
        page.rows()->removeEntry(1);  // the existing PATH stays
        QCOMPARE(folders(m), (std::vector<std::string>{"/qf/b", ""}));
        QVERIFY(m.envConfig().managePath);
    }

    void toolbarWithAnEmptySelection() {
        EnvFixture f;
        PathPage page(*f.model);
        QCOMPARE(page.toolbarActions().size(), 5);
        QVERIFY(!page.toolbar()->editAction()->isEnabled());
        QVERIFY(!page.toolbar()->deleteAction()->isEnabled());
        QVERIFY(!page.toolbar()->applyAction()->isEnabled());
        f.model->addPathFolder("/qf/a");
        QVERIFY(page.toolbar()->applyAction()->isEnabled());
        page.toolbar()->applyAction()->trigger();
        QVERIFY(readText(f.paths.zprofile).find("export PATH='/qf/a':\"$PATH\"") != std::string::npos);
    }
};

QTEST_MAIN(PathPageTest)
#include "tst_PathPage.moc"

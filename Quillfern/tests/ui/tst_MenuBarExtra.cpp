// The tray item: its icon, the menu-bar window's states, switching, and opening the main window.
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <chrono>
#include <thread>

#include "ModelTestSupport.hpp"
#include "components/ClampedLabel.hpp"
#include "ferrowind/Symbols.hpp"
#include "shell/MenuBarExtra.hpp"
#include "shell/TrayGlyph.hpp"
#include "shell/WindowRegistry.hpp"

using namespace quillfern;
using namespace quillfern::testing;

// Lets these types be QTest data columns and QFETCH targets.
Q_DECLARE_METATYPE(std::vector<quillfern::HostsProfile>)
Q_DECLARE_METATYPE(quillfern::HelperState)
Q_DECLARE_METATYPE(std::optional<quillfern::Notice>)
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {
// Writes the hosts file as the helper would, so that the model reads back what it wrote.
class FileApplier final : public HostsApplier {
public:
    // Stands in for the helper by writing straight to the fixture's hosts file.
    explicit FileApplier(std::filesystem::path file) : file(std::move(file)) {}
    void write(const std::string& text) override {
        // The 30 ms pause keeps the write running long enough for tests to see the model busy and
        // the switch disabled in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        writeText(file, text);
    }
    // Counts flush requests. The counter is atomic, so reading it from the test is well-defined
    // whichever thread calls flush.
    void flush() override { ++flushes; }
    std::atomic<int> flushes{0};

private:
    std::filesystem::path file;
};

HostEntry entry(const std::string& name, bool on) {
    return HostEntry(Uuid::random(), "0.0.0.0", {name}, "", on);
}

// A loaded model that writes through FileApplier, plus a registry whose "main" scene counts how
// often it is made.
struct Tray {
    ModelFixture fixture;
    AppModel& model = *fixture.model;
    // Built from fixture.paths, which works because fixture is declared first.
    std::shared_ptr<FileApplier> applier = std::make_shared<FileApplier>(fixture.paths.hostsFile);
    WindowRegistry registry;
    int mainWindowsMade = 0;

    Tray() {
        fixture.writeHosts("127.0.0.1 localhost\n");
        fixture.serviceManagement->currentStatus = 1;
        // The applier is set before the load, so every write during a test reaches the file.
        model.setApplier(applier);
        // Each request for the main window makes a new top-level widget and counts it in
        // mainWindowsMade.
        registry.registerScene("main", [this] {
            ++mainWindowsMade;
            return new QWidget(nullptr, Qt::Window);
        });
        model.load();
    }
    // Deletes the main window if one was made; deleting a null pointer does nothing.
    ~Tray() { delete registry.window("main"); }
};

void saveScreenshotOf(QWidget& widget, const QString& name) {
    QDir().mkpath(QUILLFERN_SCREENSHOT_DIR);
    // The save result is not checked, so a failed screenshot does not fail a test.
    widget.grab().save(QUILLFERN_SCREENSHOT_DIR "/" + name + ".png");
}

void saveScreenshotOf(const QImage& image, const QString& name) {
    QDir().mkpath(QUILLFERN_SCREENSHOT_DIR);
    // Scaled up four times so small glyph images stay readable.
    image.scaled(image.size() * 4).save(QUILLFERN_SCREENSHOT_DIR "/" + name + ".png");
}

QStringList rowTexts(const QuickSwitchView& view) {
    QStringList texts;
    for (const auto& row : view.rows()) {
        // Each row is written as its accessible name and count text, then "on" or "off" from the
        // switch, then "disabled" when the switch cannot be used.
        const QString name = row.toggle->accessibleName();
        texts << name + " " + row.count->text() + (row.toggle->isChecked() ? " on" : " off") +
                     (row.toggle->isEnabled() ? "" : " disabled");
    }
    return texts;
}
}  // namespace

class MenuBarExtraTest : public QObject {
    Q_OBJECT

private slots:
    // The tray symbol follows saved profiles only: the shield appears when a saved profile is on.
    void iconCountsSavedProfilesOnly() {
        Tray tray;
        MenuBarExtra extra(tray.model, tray.registry);
        QCOMPARE(extra.trayIcon()->property("symbol").toString(), QString("network"));
        QCOMPARE(extra.trayIcon()->toolTip(), QString("Quillfern"));

        HostsProfile work(Uuid::random(), "Work", "briefcase", true, {});
        HostsProfile off(Uuid::random(), "Off", "moon", false, {});
        // Switched on in the window only: the icon stays.
        tray.model.setProfiles({work, off});
        QCOMPARE(extra.trayIcon()->property("symbol").toString(), QString("network"));

        tray.model.setSavedProfiles({work, off});
        QCOMPARE(extra.trayIcon()->property("symbol").toString(),
                 QString("network.badge.shield.half.filled"));
        work.enabled = false;
        tray.model.setSavedProfiles({work, off});
        // The static iconName gives the same name as the icon's property.
        QCOMPARE(MenuBarExtra::iconName(tray.model), QString("network"));
        QCOMPARE(extra.trayIcon()->property("symbol").toString(), QString("network"));
    }

    void windowStates_data() {
        QTest::addColumn<std::vector<HostsProfile>>("profiles");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<HelperState>("helper");
        QTest::addColumn<std::optional<Notice>>("notice");
        QTest::addColumn<QStringList>("rows");
        // The names of the visible parts, space-joined in the fixed order empty, busy, helper,
        // error.
        QTest::addColumn<QString>("lines");

        // One of its three entries is on: "1 line", singular, and "on" because the profile is on.
        const HostsProfile oneOfThree(
            Uuid::random(), "Block", "hand.raised", true,
            {entry("a.example", true), entry("b.example", false), entry("c.example", false)});
        // The count covers the entries that are on whatever the profile's own state, so this gives
        // "0 lines" and the next gives "2 lines off".
        const HostsProfile noneOn(Uuid::random(), "Dev", "hammer", false, {entry("d.test", false)});
        const HostsProfile twoOn(Uuid::random(), "Staging", "server.rack", false,
                                 {entry("e.test", true), entry("f.test", true)});

        // With no profiles the empty text shows, and the helper line shows because the helper is
        // off.
        QTest::newRow("no profiles, helper off")
            << std::vector<HostsProfile>{} << false << HelperState::off << std::optional<Notice>()
            << QStringList{} << "empty helper";
        QTest::newRow("counts of lines that are on")
            << std::vector<HostsProfile>{oneOfThree, noneOn, twoOn} << false << HelperState::on
            << std::optional<Notice>()
            << QStringList{"Block 1 line on", "Dev 0 lines off", "Staging 2 lines off"} << "";
        // While the model is busy each switch is disabled and the busy indicator shows.
        QTest::newRow("busy: switches wait")
            << std::vector<HostsProfile>{oneOfThree} << true << HelperState::on << std::optional<Notice>()
            << QStringList{"Block 1 line on disabled"} << "busy";
        // With the helper waiting or missing the switches stay usable; the model asks for it.
        QTest::newRow("helper needs approval")
            << std::vector<HostsProfile>{noneOn} << false << HelperState::needsApproval
            << std::optional<Notice>() << QStringList{"Dev 0 lines off"} << "helper";
        QTest::newRow("helper not found, error notice")
            << std::vector<HostsProfile>{noneOn} << false << HelperState::notFound
            << std::optional<Notice>(Notice::error("Quillfern Helper isn't on."))
            << QStringList{"Dev 0 lines off"} << "helper error";
        // A success notice is not shown here; only error notices are.
        QTest::newRow("success notices stay in the main window")
            << std::vector<HostsProfile>{noneOn} << false << HelperState::on
            << std::optional<Notice>(Notice::success("“Dev” is on.")) << QStringList{"Dev 0 lines off"} << "";
    }

    void windowStates() {
        QFETCH(std::vector<HostsProfile>, profiles);
        QFETCH(bool, busy);
        QFETCH(HelperState, helper);
        QFETCH(std::optional<Notice>, notice);
        QFETCH(QStringList, rows);
        QFETCH(QString, lines);
        Tray tray;
        QuickSwitchView view(tray.model, tray.registry);
        // The view lists the saved profiles, not the working ones.
        tray.model.setSavedProfiles(profiles);
        tray.model.setBusy(busy);
        tray.model.setHelperState(helper);
        tray.model.setNotice(notice);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QCOMPARE(rowTexts(view), rows);
        QStringList shown;
        if (view.emptyText()->isVisible()) shown << "empty";
        if (view.busyIndicator()->isVisible()) shown << "busy";
        if (view.helperLine()->isVisible()) shown << "helper";
        if (view.errorNotice()->isVisible()) shown << "error";
        QCOMPARE(shown.join(' '), lines);
        // An error notice shows its text as it is, in at most three lines.
        if (notice && notice->isError) QCOMPARE(view.errorNotice()->text(), notice->text);
        QCOMPARE(view.errorNotice()->maxLines(), 3);
        QCOMPARE(view.emptyText()->text(), QString("No profiles yet. Open Quillfern to make one."));
        QCOMPARE(view.helperLine()->text(), QString("Switching needs Quillfern Helper (off)."));
        // Flush DNS is never held back.
        QVERIFY(view.flushButton()->isEnabled());
        QCOMPARE(view.width(), 300);

        QDir().mkpath(QUILLFERN_SCREENSHOT_DIR);
        // Named after the data tag, one screenshot per state.
        QVERIFY(
            view.grab().save(QString(QUILLFERN_SCREENSHOT_DIR "/tray-") + QTest::currentDataTag() + ".png"));
        view.hide();
    }

    // Before the first load the model's empty profile list and helper state are not the disk's.
    void showsNoProfilesOrHelperStateBeforeTheLoad() {
        ModelFixture fixture;
        fixture.writeHosts("127.0.0.1 localhost\n");
        WindowRegistry registry;
        QuickSwitchView view(*fixture.model, registry);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Before load() none of the model's initial empty state appears: no empty text, no helper
        // line, no rows.
        QVERIFY(!view.emptyText()->isVisible());
        QVERIFY(!view.helperLine()->isVisible());
        QVERIFY(rowTexts(view).isEmpty());

        // Once load() returns, the empty text and the helper line appear.
        fixture.model->load();
        QVERIFY(view.emptyText()->isVisible());
        QVERIFY(view.helperLine()->isVisible());
        view.hide();
    }

    void aSwitchShowsTheSavedValueUntilTheWriteIsDone() {
        Tray tray;
        HostsProfile block(Uuid::random(), "Block", "hand.raised", false, {entry("news.example", true)});
        tray.model.setProfiles({block});
        tray.model.setSavedProfiles({block});
        QuickSwitchView view(tray.model, tray.registry);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // The click starts a write through FileApplier, which takes at least 30 ms.
        view.rows().front().toggle->click();
        // The write runs; the switch shows the saved value and waits, disabled.
        QVERIFY(tray.model.busy());
        // During the write the row keeps the saved "off" and is disabled. After it, the row shows
        // "on" and the file holds the entry.
        QCOMPARE(rowTexts(view), QStringList{"Block 1 line off disabled"});
        QTRY_VERIFY(!tray.model.busy());
        QCOMPARE(rowTexts(view), QStringList{"Block 1 line on"});
        QVERIFY(readText(tray.fixture.paths.hostsFile).find("news.example") != std::string::npos);
        QVERIFY(!view.errorNotice()->isVisible());
        view.hide();
    }

    // A name of any length leaves its switch in the window, whole and working: a long name is cut
    // with "…" and told whole in its tooltip; a short one shows as it is.
    void longNamesKeepTheirSwitch_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("profiles");
        QTest::addColumn<bool>("cut");
        const QString staging("Local development environment for the big client project (staging)");
        QTest::newRow("short") << QString("Work") << 1 << false;
        QTest::newRow("long") << staging << 1 << true;
        // Forty rows do not fit, so this case also checks rows reached by scrolling.
        QTest::newRow("long, one of many, rows scroll") << staging << 40 << true;
        QTest::newRow("no spaces") << QString("LocalDevelopmentEnvironmentForTheBigClientProjectStaging") << 3
                                   << true;
        QTest::newRow("wide characters")
            << QString::fromUtf8(
                   "本地开发环境大客户项目的预发布环境配置与测试服务器本地开发环境大客户项目的预发布环境")
            << 2 << true;
        QTest::newRow("right to left")
            << QString::fromUtf8("סביבת פיתוח מקומית עבור פרויקט הלקוח הגדול (בדיקות)") << 2 << true;
    }

    void longNamesKeepTheirSwitch() {
        QFETCH(QString, name);
        QFETCH(int, profiles);
        QFETCH(bool, cut);
        Tray tray;
        std::vector<HostsProfile> saved;
        for (int i = 0; i < profiles; ++i)
            saved.emplace_back(Uuid::random(), name.toStdString(), "hammer", false,
                               std::vector<HostEntry>{entry("n" + std::to_string(i) + ".test", true)});
        tray.model.setProfiles(saved);
        tray.model.setSavedProfiles(saved);
        QuickSwitchView view(tray.model, tray.registry);
        // Shows the view as if for a 22x22 icon 30 px in from the top right of the screen's
        // available area.
        view.showAt(QRect(QGuiApplication::primaryScreen()->availableGeometry().topRight() - QPoint(30, 0),
                          QSize(22, 22)),
                    {});
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        QCOMPARE(view.width(), 300);

        auto* scroll = view.findChild<QScrollArea*>();
        QVERIFY(scroll);
        for (const auto& row : view.rows()) {
            // Scrolls each row into view with no margin before measuring.
            scroll->ensureWidgetVisible(row.row, 0, 0);
            QCoreApplication::processEvents();
            // The switch lies whole inside the window and nothing clips it or covers it.
            const QRect toggle(row.toggle->mapTo(&view, QPoint(0, 0)), row.toggle->size());
            QVERIFY2(view.rect().contains(toggle),
                     qPrintable(QString("switch at x %1, width %2").arg(toggle.x()).arg(toggle.width())));
            // Unclipped means the visible region covers the whole switch. The widget found at its
            // centre must be the switch itself, so nothing covers it.
            QCOMPARE(row.toggle->visibleRegion().boundingRect(), row.toggle->rect());
            QCOMPARE(view.childAt(toggle.center()), row.toggle);

            const auto* title = row.row->findChild<ClampedLabel*>();
            QVERIFY(title);
            QCOMPARE(title->toolTip(), name);
            // The title must fit on one line at its current width.
            const QStringList shown = title->visibleLines(title->width());
            QCOMPARE(shown.size(), 1);
            if (cut) {
                // A cut line ends in U+2026 with text before it. That text, trimmed, must begin
                // the full name.
                QVERIFY2(shown[0].endsWith(QChar(0x2026)) && shown[0].size() > 1, qPrintable(shown[0]));
                QVERIFY(name.startsWith(shown[0].chopped(1).trimmed()));
            } else {
                QCOMPARE(shown[0], name);
            }
            // The name ends before the switch begins.
            QVERIFY(title->mapTo(&view, QPoint(title->width(), 0)).x() <= toggle.left());
        }
        saveScreenshotOf(
            view,
            QString("quick-switch-names-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(','));

        // The last row's switch, clicked where it shows, switches its profile on.
        const auto& last = view.rows().back();
        scroll->ensureWidgetVisible(last.row, 0, 0);
        QCoreApplication::processEvents();
        const QPoint at = last.toggle->mapTo(&view, last.toggle->rect().center());
        // A real mouse click at the switch's centre, sent through the window, not a call to
        // click().
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, at);
        // The saved profile turns on, the write ends, and the file holds the last profile's entry.
        QTRY_VERIFY(tray.model.savedProfiles().back().enabled);
        QTRY_VERIFY(!tray.model.busy());
        QVERIFY(readText(tray.fixture.paths.hostsFile).find("n" + std::to_string(profiles - 1) + ".test") !=
                std::string::npos);
        QVERIFY(view.rows().back().toggle->isChecked());
        view.hide();
    }

    // Checks that the file is read only after the view first paints.
    void readsTheHostsFileAfterItHasPainted() {
        Tray tray;
        QuickSwitchView view(tray.model, tray.registry);
        // Changes the file after the Tray's load, so only a later read can see the new line.
        tray.fixture.writeHosts("127.0.0.1 localhost\n10.1.1.1 outside.test\n");
        view.show();
        // Right after show() the model still holds the old text; the new text comes later.
        QCOMPARE(tray.model.hostsText(), std::string("127.0.0.1 localhost\n"));
        QTRY_COMPARE(tray.model.hostsText(), std::string("127.0.0.1 localhost\n10.1.1.1 outside.test\n"));
        view.hide();
    }

    // Checks that Flush DNS is never disabled, is answered with an error while busy, reaches the
    // applier otherwise, and that Open brings up the main window.
    void buttonsFlushAndOpen() {
        Tray tray;
        MenuBarExtra extra(tray.model, tray.registry);
        tray.model.setBusy(true);
        extra.showPopup();
        QuickSwitchView* view = extra.popup();
        QVERIFY(view->isVisible());
        // Never held back: while a write runs the model answers with its own notice.
        QVERIFY(view->flushButton()->isEnabled());
        view->flushButton()->click();
        // While busy a flush gives an error notice that the view shows.
        QVERIFY(tray.model.notice() && tray.model.notice()->isError);
        QVERIFY(view->errorNotice()->isVisible());
        tray.model.setBusy(false);
        // Not busy, a click reaches the applier's flush exactly once.
        view->flushButton()->click();
        QTRY_COMPARE(tray.applier->flushes.load(), 1);
        QTRY_VERIFY(!tray.model.busy());

        // Open hides the popup, makes the main window through the registry and activates it.
        view->openButton()->click();
        QVERIFY(!view->isVisible());
        QWidget* main = tray.registry.window("main");
        QVERIFY(main && main->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), main);
    }

    // Four profile counts by seven places make 28 rows, each named like "6 profiles, icon top
    // left".
    void popupStaysOnTheScreen_data() {
        QTest::addColumn<int>("profiles");
        QTest::addColumn<QString>("where");  // of the icon, or of the pointer when there is none
        for (int profiles : {0, 1, 6, 40})
            for (const char* where :
                 {"icon top right", "icon top left", "icon bottom right", "icon bottom left",
                  "icon top middle", "pointer bottom right", "pointer top left"})
                QTest::addRow("%d profiles, %s", profiles, where) << profiles << QString(where);
    }

    // Checks that the popup fits inside the screen's available area, avoids the icon where there
    // is room, and keeps every button and row reachable.
    void popupStaysOnTheScreen() {
        QFETCH(int, profiles);
        QFETCH(QString, where);
        Tray tray;
        std::vector<HostsProfile> saved;
        for (int i = 0; i < profiles; ++i)
            saved.emplace_back(Uuid::random(), "Profile " + std::to_string(i), "hammer", i % 2 == 0,
                               std::vector<HostEntry>{entry("a.test", true)});
        tray.model.setSavedProfiles(saved);
        tray.model.setHelperState(HelperState::off);
        MenuBarExtra extra(tray.model, tray.registry);
        QuickSwitchView& view = *extra.popup();

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize iconSize(22, 22);
        // Puts the 22x22 icon flush with the chosen edges. With a right edge at 1919, x = 1919 −
        // 22 + 1 = 1898, so the icon spans 1898 to 1919.
        const int x = where.contains("right")  ? area.right() - iconSize.width() + 1
                      : where.contains("left") ? area.left()
                                               : area.center().x();
        const int y = where.contains("top") ? area.top() : area.bottom() - iconSize.height() + 1;
        std::optional<QRect> icon;
        if (where.startsWith("icon")) {
            icon = QRect(QPoint(x, y), iconSize);
            // Icon cases pass the icon's rect directly.
            view.showAt(icon, QPoint(x, y));
        } else {
            // The tray here tells no place for its icon: the window goes to the pointer.
            QVERIFY(!extra.trayIcon()->geometry().isValid());
            QCursor::setPos(x, y);
            QCOMPARE(QCursor::pos(), QPoint(x, y));
            extra.showPopup();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();

        const QRect placed = view.frameGeometry();
        // The whole frame, border included, must lie inside the available area.
        QVERIFY2(area.contains(placed), qPrintable(QString("placed at %1,%2 %3x%4")
                                                       .arg(placed.x())
                                                       .arg(placed.y())
                                                       .arg(placed.width())
                                                       .arg(placed.height())));
        // Placed by the width it is drawn at.
        QCOMPARE(view.width(), 300);
        // The size is the drawn size cut down to the area.
        QCOMPARE(placed.size(), view.drawnSize().boundedTo(area.size()));
        // The popup must miss the icon only where it is short enough to fit beside it: the area's
        // height less the icon and 4 px.
        if (icon && placed.height() < area.height() - iconSize.height() - 4)
            QVERIFY(!placed.intersects(*icon));
        // Every button shows whole.
        for (QPushButton* button : {view.flushButton(), view.openButton(), view.quitButton()}) {
            const QRect shown(button->mapTo(&view, QPoint(0, 0)), button->size());
            QVERIFY2(view.rect().contains(shown), qPrintable(button->text()));
            // Each button is at least as wide as its minimum size hint, so its text is not
            // squeezed.
            QVERIFY(button->width() >= button->minimumSizeHint().width());
        }
        // Rows that do not fit scroll; the last can be reached.
        if (profiles > 0) {
            auto* scroll = view.findChild<QScrollArea*>();
            QVERIFY(scroll);
            QWidget* last = view.rows().back().row;
            scroll->ensureWidgetVisible(last, 0, 0);
            // After scrolling, the last row lies whole inside the viewport.
            const QRect lastShown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
            QVERIFY(scroll->viewport()->rect().contains(lastShown));
        }
        if (profiles == 40 && where == "icon top right") saveScreenshotOf(view, "quick-switch-many");
        if (profiles == 0 && where == "icon top right") saveScreenshotOf(view, "quick-switch-none");
    }

    void trayGlyphShowsOnDarkAndLightPanels_data() {
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<std::optional<QColor>>("announced");  // the tray's text colour, if it tells
        // Panel colours, each with or without a text colour announced by the tray.
        QTest::newRow("dark panel") << QColor(0x1e, 0x1e, 0x1e) << std::optional<QColor>();
        QTest::newRow("light panel") << QColor(0xf0, 0xf0, 0xf0) << std::optional<QColor>();
        QTest::newRow("dark panel, white text")
            << QColor(0x1e, 0x1e, 0x1e) << std::optional(QColor(Qt::white));
        QTest::newRow("light panel, black text")
            << QColor(0xf0, 0xf0, 0xf0) << std::optional(QColor(Qt::black));
    }

    void trayGlyphShowsOnDarkAndLightPanels() {
        QFETCH(QColor, panel);
        QFETCH(std::optional<QColor>, announced);
        Tray tray;
        MenuBarExtra extra(tray.model, tray.registry);
        // No X11 tray here: the tray's icon is the glyph drawn without a text colour.
        const QIcon icon =
            announced ? trayGlyph(MenuBarExtra::iconName(tray.model), announced) : extra.trayIcon()->icon();
        // isMask means the icon may be recoloured to suit the panel.
        QVERIFY(icon.isMask());
        for (int side : {16, 22, 32}) {
            QImage shown(side, side, QImage::Format_ARGB32);
            shown.fill(panel);
            QPainter painter(&shown);
            icon.paint(&painter, shown.rect());
            painter.end();
            // Pixels that stand out from the panel: the glyph can be seen.
            int seen = 0;
            // Counts pixels whose gray differs from the panel's by more than 96.
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    seen += std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 96;
            // At least a twelfth must stand out: 21 of 256 at 16 px, 40 of 484 at 22, 85 of 1024
            // at 32.
            QVERIFY2(seen >= side * side / 12,
                     qPrintable(QString("%1 of %2 pixels").arg(seen).arg(side * side)));
            // At 22 px every fully opaque pixel must be exactly the announced colour.
            if (announced && side == 22) {
                // Drawn in the tray's own text colour.
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        if (qAlpha(icon.pixmap(side).toImage().pixel(x, y)) == 255)
                            QCOMPARE(QColor(icon.pixmap(side).toImage().pixel(x, y)).rgb(), announced->rgb());
            }
            if (side == 32)
                saveScreenshotOf(
                    shown,
                    QString("tray-glyph-%1").arg(QTest::currentDataTag()).replace(' ', '-').replace(',', ""));
        }
    }

    void trayMenuOffersTheSameCommands() {
        Tray tray;
        tray.model.setSavedProfiles({HostsProfile(Uuid::random(), "Work", "briefcase", true, {})});
        MenuBarExtra extra(tray.model, tray.registry);
        // The signal is emitted by hand, so the menu fills its items without being shown.
        emit extra.menu()->aboutToShow();
        QStringList items;
        for (QAction* action : extra.menu()->actions())
            items << (action->isSeparator() ? "-" : action->text() + (action->isChecked() ? " ✓" : ""));
        // Saved profiles come first, with a check mark where on, then a separator, Flush DNS, Open
        // and Quit.
        QCOMPARE(items, QStringList({"Work ✓", "-", "Flush DNS", "Open Quillfern", "Quit Quillfern"}));
    }

    void opensTheMainWindowShortlyAfterAppearing_data() {
        QTest::addColumn<QString>("visibleWindow");
        QTest::addColumn<int>("opened");
        QTest::newRow("no window") << "" << 1;
        QTest::newRow("a main window is up") << "main" << 0;
        // A window named "main-2" counts as a main window, so nothing opens; a help window alone
        // does not count.
        QTest::newRow("a window whose name begins with main") << "main-2" << 0;
        QTest::newRow("only the help window") << "help" << 1;
    }

    // Checks that the main window opens after a delay and only when no main window is already
    // showing.
    void opensTheMainWindowShortlyAfterAppearing() {
        QFETCH(QString, visibleWindow);
        QFETCH(int, opened);
        Tray tray;
        // The other window is shown only when the row names one.
        QWidget other(nullptr, Qt::Window);
        if (!visibleWindow.isEmpty()) {
            other.setObjectName(visibleWindow);
            other.show();
        }
        MenuBarExtra extra(tray.model, tray.registry);
        // Nothing opens at once or within 200 ms. By 450 ms the main window has opened as often as
        // the row expects.
        QCOMPARE(tray.mainWindowsMade, 0);
        QTest::qWait(200);
        QCOMPARE(tray.mainWindowsMade, 0);
        QTest::qWait(250);
        QCOMPARE(tray.mainWindowsMade, opened);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Called after QApplication exists and before any test runs.
    ferrowind::installSymbolTheme();
    MenuBarExtraTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MenuBarExtra.moc"

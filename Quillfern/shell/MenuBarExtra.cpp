/*
 * Builds the tray item and the popup window that switch hosts profiles without opening the main
 * window. MenuBarExtra owns a system tray icon, a context menu rebuilt each time it is about to
 * open, and one QuickSwitchView that it places beside the tray icon, or at the pointer, on a
 * click. The popup follows AppModel: it rebuilds its rows when the saved profiles or the load
 * state change, and refits its geometry when the busy state, the helper state or the notice
 * changes what it shows. Switches in both the popup and the menu go through model.switchProfile,
 * and "Open Quillfern" goes through the registry's "main" scene.
 */
#include "shell/MenuBarExtra.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "AppModel.hpp"
#include "components/ClampedLabel.hpp"
#include "components/Style.hpp"
#include "shell/TrayGlyph.hpp"
#include "shell/WindowRegistry.hpp"

namespace quillfern {

namespace {
// The scene name passed to the registry, and the prefix that openMainWindowIfNone looks for in the
// object names of visible top-level windows.
constexpr char kMainScene[] = "main";

// The rows' scroll area: as tall as its rows when there is room, down to one row when not.
class RowsScroll final : public QScrollArea {
public:
    explicit RowsScroll(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setBackgroundRole(QPalette::Window);
        viewport()->setAutoFillBackground(false);
    }
    // The scroll area asks for the full height of the rows panel, so with room on screen every row
    // shows without scrolling.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    // Width 0 and the first row's height let the popup's layout squeeze the area down to one row
    // but no further; with no rows the minimum is 0.
    QSize minimumSizeHint() const override {
        const int firstRow = widget() && widget()->layout() && widget()->layout()->count() > 0
                                 ? widget()->layout()->itemAt(0)->sizeHint().height()
                                 : 0;
        return {0, firstRow};
    }
};

// Counts only enabled entries: a profile with 5 entries, 3 of them enabled, gives 3, shown as "3
// lines".
int entriesOn(const HostsProfile& profile) {
    return int(std::count_if(profile.entries.begin(), profile.entries.end(),
                             [](const HostEntry& entry) { return entry.enabled; }));
}

// The default, ifActive, is for the open at startup; both buttons pass activate so the window
// comes to the front.
QWidget* openMain(WindowRegistry& registry,
                  WindowRegistry::Activation activation = WindowRegistry::Activation::ifActive) {
    return registry.open(QString::fromLatin1(kMainScene), activation);
}
}  // namespace

// The menu-bar window.

QuickSwitchView::QuickSwitchView(AppModel& model, WindowRegistry& registry, QWidget* parent)
    : QWidget(parent, Qt::Popup), model(model), registry(registry) {
    setObjectName(QStringLiteral("quickSwitch"));
    // The popup is hidden and shown again many times and MenuBarExtra deletes it in its
    // destructor, so closing it must not destroy it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The padded stack is 300 wide.
    setFixedWidth(300);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(Style::plainLabel(tr("Hosts profiles"), Style::TextStyle::headline, this));
    header->addStretch(1);
    busy = new QProgressBar(this);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator rather than a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(36, 8);
    header->addWidget(busy, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    // Shown only once the model has loaded and has no profiles; rebuildRows sets this.
    empty = Style::plainLabel(tr("No profiles yet. Open Quillfern to make one."), Style::TextStyle::callout,
                              this);
    empty->setWordWrap(true);
    Style::setForeground(empty, Style::secondary());
    stack->addWidget(empty);

    rowsScroll = new RowsScroll(this);
    auto* rowsPanel = new QWidget(rowsScroll);
    rowsPanel->setAutoFillBackground(false);
    rowsBox = new QVBoxLayout(rowsPanel);
    rowsBox->setSpacing(10);
    rowsBox->setContentsMargins(0, 0, 0, 0);
    rowsScroll->setWidget(rowsPanel);
    stack->addWidget(rowsScroll, 1);

    helper =
        Style::plainLabel(tr("Switching needs Quillfern Helper (off)."), Style::TextStyle::caption, this);
    helper->setWordWrap(true);
    Style::setForeground(helper, Style::orange());
    stack->addWidget(helper);

    // Holds an error notice cut to at most 3 lines, so a long message cannot stretch the popup.
    notice = new ClampedLabel(QString(), 3, this);
    notice->setFont(Style::font(Style::TextStyle::caption));
    Style::setForeground(notice, Style::orange());
    stack->addWidget(notice);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    flush = new QPushButton(tr("Flush DNS"), this);
    open = new QPushButton(tr("Open Quillfern"), this);
    buttons->addWidget(flush);
    buttons->addStretch(1);
    buttons->addWidget(open);
    stack->addLayout(buttons);

    quit = new QPushButton(tr("Quit Quillfern"), this);
    quit->setFlat(true);
    quit->setCursor(Qt::PointingHandCursor);
    quit->setFont(Style::font(Style::TextStyle::caption));
    // The quit button is drawn as a link: flat, with its text in the palette's link colour.
    QPalette linkPalette = quit->palette();
    linkPalette.setColor(QPalette::ButtonText, linkPalette.color(QPalette::Link));
    quit->setPalette(linkPalette);
    stack->addWidget(quit, 0, Qt::AlignLeft);

    // A flush is never held back, not even while a write runs.
    connect(flush, &QPushButton::clicked, this, [this] { this->model.flushDNS(); });
    connect(open, &QPushButton::clicked, this, &QuickSwitchView::openMainWindow);
    connect(quit, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });

    connect(&model, &AppModel::savedProfilesChanged, this, &QuickSwitchView::rebuildRows);
    connect(&model, &AppModel::busyChanged, this, &QuickSwitchView::updateBusy);
    connect(&model, &AppModel::helperStateChanged, this, &QuickSwitchView::updateHelper);
    connect(&model, &AppModel::noticeChanged, this, &QuickSwitchView::updateNotice);
    // Both the rows and the helper line depend on loaded(), so both are recomputed when it
    // changes.
    connect(&model, &AppModel::loadedChanged, this, [this] {
        rebuildRows();
        updateHelper();
    });
    rebuildRows();
    updateHelper();
    updateNotice();
}

QString QuickSwitchView::lineCount(int on) {
    // Built, not looked up: "1 line", else the number and " lines".
    return on == 1 ? QStringLiteral("1 line") : QString::number(on) + QStringLiteral(" lines");
}

void QuickSwitchView::rebuildRows() {
    // Deleting each row widget also takes it out of rowsBox, so every rebuild starts from an empty
    // layout and _rows never holds a stale row.
    for (const Row& row : _rows) delete row.row;
    _rows.clear();

    // Before the load neither the profiles nor their absence are known.
    static const std::vector<HostsProfile> none;
    const auto& profiles = model.loaded() ? model.savedProfiles() : none;
    // Before the load neither the empty label nor the rows show; after it, exactly one of them
    // shows.
    empty->setVisible(model.loaded() && profiles.empty());
    rowsScroll->setVisible(!profiles.empty());
    for (const HostsProfile& profile : profiles) {
        auto* row = new QWidget(rowsScroll->widget());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);

        QLabel* icon =
            Style::symbolLabel(QString::fromStdString(profile.symbol),
                               profile.enabled ? Style::green() : Style::secondary(), Style::iconSize, row);
        // A fixed width keeps the names lined up whatever the width of the symbol.
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignCenter);
        line->addWidget(icon, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        const QString name = QString::fromStdString(profile.name);
        // One line, cut with "…" when it is longer than the room beside the switch, which
        // must stay in the window whatever the name.
        auto* title = new ClampedLabel(name, 1, row);
        title->setFont(Style::font(Style::TextStyle::body));
        title->setToolTip(name);
        texts->addWidget(title);
        QLabel* count = Style::plainLabel(lineCount(entriesOn(profile)), Style::TextStyle::caption, row);
        Style::setForeground(count, Style::secondary());
        texts->addWidget(count);
        line->addLayout(texts);
        line->addStretch(1);

        auto* toggle = new QCheckBox(row);
        toggle->setAccessibleName(name);
        toggle->setChecked(profile.enabled);
        const Uuid id = profile.id;
        // The lambda keeps the id by value, because the profile it came from may be gone after the
        // next rebuild.
        connect(toggle, &QCheckBox::clicked, this, [this, id](bool on) { setProfile(id, on); });
        line->addWidget(toggle, 0, Qt::AlignVCenter);

        rowsBox->addWidget(row);
        // Shown now, not on a later turn, so that the window's size counts it at once.
        row->show();
        // The row remembers its profile, widget, count label and switch, for setProfile and
        // updateBusy.
        _rows.push_back({id, row, count, toggle});
    }
    // New switches take the current busy state, and the popup refits to its new rows.
    updateBusy();
}

void QuickSwitchView::setProfile(const Uuid& profile, bool on) {
    // The switch never flips itself: it goes back to the saved value and follows the model
    // once the write has been made.
    for (const Row& row : _rows) {
        if (row.profile != profile) continue;
        const auto& saved = model.savedProfiles();
        const auto found =
            std::find_if(saved.begin(), saved.end(), [&](const auto& p) { return p.id == profile; });
        // A profile missing from the saved list leaves its switch as clicked; the model is asked
        // to switch in either case.
        if (found != saved.end()) row.toggle->setChecked(found->enabled);
    }
    model.switchProfile(profile, on);
}

void QuickSwitchView::updateBusy() {
    const bool writing = model.busy();
    // The indeterminate bar shows exactly while the model is writing.
    busy->setVisible(writing);
    // Switches wait while a write runs; with the helper off they stay usable (the model asks
    // for the helper itself).
    for (const Row& row : _rows) row.toggle->setEnabled(!writing);
    fitContent();
}

void QuickSwitchView::updateHelper() {
    // The warning shows only after the load, and whenever the helper's state is anything but on.
    helper->setVisible(model.loaded() && model.helperState() != HelperState::on);
    fitContent();
}

void QuickSwitchView::updateNotice() {
    // Only failures show here; a success is the main window's to show.
    const auto& current = model.notice();
    // A notice that is not an error, or no notice at all, hides the label and clears its text.
    const bool show = current && current->isError;
    notice->setText(show ? current->text : QString());
    notice->setVisible(show);
    fitContent();
}

void QuickSwitchView::openMainWindow() {
    // Hidden first, so the popup does not stay over the main window being brought forward.
    hide();
    openMain(registry, WindowRegistry::Activation::activate);
}

void QuickSwitchView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Consumed by the first paint after this show, which starts a re-read of the hosts file.
    syncAfterPaint = true;
}

QSize QuickSwitchView::drawnSize() const {
    const QSize hint = sizeHint();
    // The width is fixed at 300, so the clamp gives 300 whatever the hint, e.g. a hint of 280
    // becomes 300.
    const int width = std::clamp(hint.width(), minimumWidth(), maximumWidth());
    // With a word-wrapping label the height depends on the width, so it is taken for the width
    // just chosen.
    const int height = hasHeightForWidth() ? heightForWidth(width) : hint.height();
    return {width, std::clamp(height, minimumHeight(), maximumHeight())};
}

QRect QuickSwitchView::placement(QSize drawn, const std::optional<QRect>& icon, QPoint pointer,
                                 const QRect& area) {
    // The popup never asks for more than the screen's free area, so the clamps below always have a
    // valid range.
    const QSize size(std::min(drawn.width(), area.width()), std::min(drawn.height(), area.height()));
    const QPoint anchor = icon ? icon->center() : pointer;
    // Centred on the anchor; at the pointer its top edge sits at the pointer's height.
    QPoint topLeft(anchor.x() - size.width() / 2, anchor.y());
    if (icon) {
        // Below an icon in the upper half of the screen, above one in the lower half.
        topLeft.setY(icon->center().y() < area.center().y() ? icon->bottom() + 4
                                                            : icon->top() - size.height() - 4);
    }
    // Keeps the popup fully in the area: an icon centred at x 1430 gives 1280, clamped to 1440 -
    // 300 = 1140.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), area.left() + area.width() - size.width()));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), area.top() + area.height() - size.height()));
    return {topLeft, size};
}

void QuickSwitchView::showAt(const std::optional<QRect>& icon, QPoint pointer) {
    anchorIcon = icon;
    anchorPointer = pointer;
    place();
    show();
    raise();
    activateWindow();
}

void QuickSwitchView::place() {
    const QPoint anchor = anchorIcon ? anchorIcon->center() : anchorPointer;
    // The screen under the anchor, else the primary one; with no screen at all the anchor becomes
    // the top-left corner.
    const QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QSize drawn = drawnSize();
    setGeometry(screen ? placement(drawn, anchorIcon, anchorPointer, screen->availableGeometry())
                       : QRect(anchor, drawn));
}

void QuickSwitchView::fitContent() {
    // 300 wide; as tall as what it shows now, in its place.
    if (isVisible()) place();
}

void QuickSwitchView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Re-read the hosts file once the window is on screen, so opening it never waits on disk.
    if (syncAfterPaint) {
        syncAfterPaint = false;
        // Queued, so the sync runs after this paint has finished rather than during it.
        QMetaObject::invokeMethod(
            this, [this] { model.syncHostsFile(); }, Qt::QueuedConnection);
    }
}

// The tray item.

MenuBarExtra::MenuBarExtra(AppModel& model, WindowRegistry& registry, QObject* parent)
    : QObject(parent), model(model), registry(registry) {
    tray = new QSystemTrayIcon(this);
    tray->setToolTip(QStringLiteral("Quillfern"));
    // The menu and the popup have no parent, so the destructor deletes both.
    contextMenu = new QMenu;
    contextMenu->setObjectName(QStringLiteral("trayMenu"));
    tray->setContextMenu(contextMenu);
    view = new QuickSwitchView(model, registry);

    // Rebuilt just before opening, so the menu shows the current profiles and busy state.
    connect(contextMenu, &QMenu::aboutToShow, this, &MenuBarExtra::rebuildMenu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a click or a double click opens the popup; a context request leaves the tray's menu
        // to show.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showPopup();
    });
    // The tray icon depends only on the saved profiles, so nothing else triggers a redraw.
    connect(&model, &AppModel::savedProfilesChanged, this, &MenuBarExtra::updateIcon);
    updateIcon();
    rebuildMenu();
    tray->show();
    // 300 ms after start the main window opens unless one is already visible.
    QTimer::singleShot(300, this, &MenuBarExtra::openMainWindowIfNone);
}

MenuBarExtra::~MenuBarExtra() {
    delete view;
    delete contextMenu;
}

QString MenuBarExtra::iconName(const AppModel& model) {
    // Only saved profiles count: switches not yet applied in the window leave the icon alone.
    const auto& saved = model.savedProfiles();
    const bool anyOn =
        std::any_of(saved.begin(), saved.end(), [](const HostsProfile& p) { return p.enabled; });
    return anyOn ? QStringLiteral("network.badge.shield.half.filled") : QStringLiteral("network");
}

void MenuBarExtra::updateIcon() {
    const QString name = iconName(model);
    // The name last drawn is kept in the "symbol" property, so the glyph is redrawn only when it
    // changes; the first call always draws.
    if (tray->property("symbol").toString() == name) return;
    tray->setProperty("symbol", name);
    // Drawn for the panel, not in the window's text colour: panels are often dark.
    tray->setIcon(trayGlyph(name, trayForeground()));
}

void MenuBarExtra::rebuildMenu() {
    // The same commands as the window, for trays that offer only a menu.
    contextMenu->clear();
    for (const HostsProfile& profile : model.savedProfiles()) {
        QAction* toggle = contextMenu->addAction(QString::fromStdString(profile.name));
        toggle->setCheckable(true);
        toggle->setChecked(profile.enabled);
        toggle->setEnabled(!model.busy());
        const Uuid id = profile.id;
        // Each item asks for the opposite of the state it was built with; the menu is rebuilt
        // before each opening, so that state is current.
        const bool on = !profile.enabled;
        connect(toggle, &QAction::triggered, this, [this, id, on] { model.switchProfile(id, on); });
    }
    // The separator is added only when there are profile items above it.
    if (!model.savedProfiles().empty()) contextMenu->addSeparator();
    connect(contextMenu->addAction(QuickSwitchView::tr("Flush DNS")), &QAction::triggered, this,
            [this] { model.flushDNS(); });
    connect(contextMenu->addAction(QuickSwitchView::tr("Open Quillfern")), &QAction::triggered, this,
            [this] { openMain(registry, WindowRegistry::Activation::activate); });
    connect(contextMenu->addAction(QuickSwitchView::tr("Quit Quillfern")), &QAction::triggered, this,
            [] { QCoreApplication::quit(); });
}

void MenuBarExtra::showPopup() {
    const QRect icon = tray->geometry();
    // Some trays report no geometry for their icon; the popup then opens at the pointer.
    view->showAt(icon.isValid() ? std::optional(icon) : std::nullopt, QCursor::pos());
}

void MenuBarExtra::openMainWindowIfNone() {
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        // Any visible top-level window whose object name begins with "main" counts, and the main
        // window sets exactly that name.
        if (window->isVisible() && window->objectName().startsWith(QLatin1String(kMainScene))) return;
    }
    // Without activating: the application may have been started in the background.
    openMain(registry);
}

}  // namespace quillfern

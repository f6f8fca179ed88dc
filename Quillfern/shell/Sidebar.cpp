/*
 * Builds the main window's page list as one QListWidget: each section is a header item with no
 * flags, followed by one item per pane that carries the pane in its own data role and shows a row
 * widget with icon and title. The model's pane drives the selection. showModelPane selects the
 * matching item with the list's signals blocked, and selectionChanged writes a user's choice back
 * to the model, so the two never feed each other in a loop. Badges come from paneBadge and are
 * worked out again per pane on model and hosts-status signals. updateBadge keeps a Chip in the row
 * and a copy of the badge shown, and replaces the chip only when the value changes.
 */
#include "shell/Sidebar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "HostsStatus.hpp"
#include "components/Chip.hpp"
#include "components/Style.hpp"

namespace quillfern {

namespace {
// Pane items hold their pane as an int under this role; header items hold none, and they can't be
// selected anyway.
constexpr int kPaneRole = Qt::UserRole + 1;
}

// An unlisted enum value falls out of the switch and gets an empty title.
QString paneTitle(Pane pane) {
    switch (pane) {
        case Pane::hosts:
            return QStringLiteral("Hosts File");
        case Pane::profiles:
            return QStringLiteral("Profiles");
        case Pane::environment:
            return QStringLiteral("Variables");
        case Pane::path:
            return QStringLiteral("PATH");
        case Pane::backups:
            return QStringLiteral("Backups");
        case Pane::helper:
            return QStringLiteral("Helper");
    }
    return {};
}

// Symbol names handed to Style::symbolLabel for the row icons.
QString paneSymbol(Pane pane) {
    switch (pane) {
        case Pane::hosts:
            return QStringLiteral("list.bullet.rectangle");
        case Pane::profiles:
            return QStringLiteral("square.stack.3d.up");
        case Pane::environment:
            return QStringLiteral("terminal");
        case Pane::path:
            return QStringLiteral("arrow.up.arrow.down");
        case Pane::backups:
            return QStringLiteral("clock.arrow.circlepath");
        case Pane::helper:
            return QStringLiteral("lock.shield");
    }
    return {};
}

// Path and Backups never carry a badge. Example: with three working profiles on, Profiles shows "3
// on" in green.
std::optional<PaneBadge> paneBadge(Pane pane, AppModel& model) {
    // Before the load the model tells nothing about the disk or the helper.
    if (!model.loaded()) return std::nullopt;
    switch (pane) {
        case Pane::hosts:
            if (HostsStatus::of(model).unsaved())
                return PaneBadge{QStringLiteral("Unsaved"), Style::orange()};
            return std::nullopt;
        case Pane::profiles: {
            // The window's working profiles: a switch not yet applied counts at once.
            const int on = HostsStatus::of(model).profilesOn();
            if (on > 0) return PaneBadge{QString::number(on) + QStringLiteral(" on"), Style::green()};
            return std::nullopt;
        }
        // Any difference between the edited and the saved environment reads as "Unsaved",
        // whichever side changed.
        case Pane::environment:
            if (model.envConfig() != model.savedEnv())
                return PaneBadge{QStringLiteral("Unsaved"), Style::orange()};
            return std::nullopt;
        case Pane::path:
        case Pane::backups:
            return std::nullopt;
        case Pane::helper:
            // Every helper state other than on gives "Off", not just a stopped helper.
            if (model.helperState() != HelperState::on)
                return PaneBadge{QStringLiteral("Off"), Style::secondary()};
            return std::nullopt;
    }
    return std::nullopt;
}

Sidebar::Sidebar(AppModel& model, QWidget* parent) : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(180);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rows = new QListWidget(this);
    rows->setSelectionMode(QAbstractItemView::SingleSelection);
    rows->setFrameShape(QFrame::NoFrame);
    rows->setIconSize(QSize(Style::iconSize, Style::iconSize));
    // A light selection, so the row's own title, icon and badge stay legible on it.
    QPalette palette = rows->palette();
    // Both groups get the tint, so the selection looks the same when the window loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, Style::withOpacity(Style::accent(), 0.22));
    rows->setPalette(palette);
    layout->addWidget(rows);

    // The order of these calls is the row order. Every pane the model can choose must get an item
    // here, because showModelPane looks items up with at(), which throws on a missing key.
    addSection(tr("Hosts"), {Pane::hosts, Pane::profiles});
    addSection(tr("Environment"), {Pane::environment, Pane::path});
    addSection(tr("Tools"), {Pane::backups, Pane::helper});

    connect(rows, &QListWidget::itemSelectionChanged, this, &Sidebar::selectionChanged);
    connect(&model, &AppModel::paneChanged, this, &Sidebar::showModelPane);
    // One render and check per change, shared with the pages and the menus.
    connect(&HostsStatus::of(model), &HostsStatus::changed, this, [this] {
        updateBadge(Pane::hosts);
        updateBadge(Pane::profiles);
    });
    connect(&model, &AppModel::envConfigChanged, this, [this] { updateBadge(Pane::environment); });
    connect(&model, &AppModel::savedEnvChanged, this, [this] { updateBadge(Pane::environment); });
    connect(&model, &AppModel::helperStateChanged, this, [this] { updateBadge(Pane::helper); });
    // The hosts badges follow the hosts status, which tells of the load as well.
    connect(&model, &AppModel::loadedChanged, this, [this] {
        updateBadge(Pane::environment);
        updateBadge(Pane::helper);
    });
    // The first badges, for the four panes that can have one; later changes come only through the
    // signals above.
    for (Pane pane : {Pane::hosts, Pane::profiles, Pane::environment, Pane::helper}) updateBadge(pane);
    // Runs after the items and connections exist, so the list opens on the model's page.
    showModelPane();
}

void Sidebar::addSection(const QString& title, std::initializer_list<Pane> panes) {
    auto* header = new QListWidgetItem(title, rows);
    // No flags: the header can't be selected, focused or clicked, so a selection always names a
    // pane.
    header->setFlags(Qt::NoItemFlags);
    QFont font = Style::font(Style::TextStyle::caption, QFont::DemiBold);
    header->setFont(font);
    header->setForeground(Style::secondary());
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    header->setSizeHint(QSize(0, 26));

    for (Pane pane : panes) {
        auto* item = new QListWidgetItem(rows);
        item->setData(kPaneRole, int(pane));
        // The item's own text stays empty because the row widget draws the title, so assistive
        // tools read this role.
        item->setData(Qt::AccessibleTextRole, paneTitle(pane));
        items[pane] = item;

        auto* row = new QWidget(rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(6);
        line->addWidget(Style::symbolLabel(paneSymbol(pane), Style::primary(), Style::iconSize, row));
        line->addWidget(Style::plainLabel(paneTitle(pane), Style::TextStyle::body, row));
        line->addStretch(1);
        // Clicks pass through the row widget to the list, which selects the item under it.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        // At least 28 pixels tall, even if the widget asks for less.
        item->setSizeHint(row->sizeHint().expandedTo(QSize(0, 28)));
        rows->setItemWidget(item, row);
    }
}

std::optional<PaneBadge> Sidebar::shownBadge(Pane pane) const {
    const auto found = badges.find(pane);
    if (found == badges.end()) return std::nullopt;
    return found->second;
}

// Compares with the badge on screen, so a signal that leaves the value as it was rebuilds nothing.
void Sidebar::updateBadge(Pane pane) {
    const std::optional<PaneBadge> badge = paneBadge(pane, model);
    if (badge == shownBadge(pane)) return;

    if (const auto chip = chips.find(pane); chip != chips.end()) {
        // Deleting the chip also takes it out of the row's layout.
        delete chip->second;
        chips.erase(chip);
    }
    badges.erase(pane);
    if (!badge) return;
    QWidget* row = rows->itemWidget(items.at(pane));
    auto* chip = new Chip(badge->text, std::nullopt, badge->tint, row);
    // The row's layout is the QHBoxLayout made in addSection; the chip lands after the stretch, at
    // the row's right end.
    static_cast<QHBoxLayout*>(row->layout())->addWidget(chip, 0, Qt::AlignVCenter);
    chips[pane] = chip;
    badges[pane] = *badge;
}

void Sidebar::selectionChanged() {
    const auto selected = rows->selectedItems();
    // Clicking empty space deselects nothing visible: the model's page stays chosen.
    if (selected.isEmpty()) {
        showModelPane();
        return;
    }
    const auto pane = Pane(selected.first()->data(kPaneRole).toInt());
    // setPane is called only when the chosen page differs from the model's.
    if (pane != model.pane()) model.setPane(pane);
}

void Sidebar::showModelPane() {
    QListWidgetItem* item = items.at(model.pane());
    // Without the blocker, this selection would raise itemSelectionChanged and call
    // selectionChanged again.
    const QSignalBlocker blocker(rows);
    rows->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    rows->viewport()->update();
}

}  // namespace quillfern

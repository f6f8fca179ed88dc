#include "shell/Sidebar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "AppModel.hpp"
#include "components/Chip.hpp"
#include "components/Style.hpp"

namespace quillfern {

namespace {
constexpr int kPaneRole = Qt::UserRole + 1;
}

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

std::optional<PaneBadge> paneBadge(Pane pane, const AppModel& model, bool unsavedHosts) {
    switch (pane) {
        case Pane::hosts:
            if (unsavedHosts) return PaneBadge{QStringLiteral("Unsaved"), Style::orange()};
            return std::nullopt;
        case Pane::profiles: {
            // The window's working profiles: a switch not yet applied counts at once.
            const auto& profiles = model.profiles();
            const auto on =
                std::count_if(profiles.begin(), profiles.end(), [](const auto& p) { return p.enabled; });
            if (on > 0) return PaneBadge{QString::number(on) + QStringLiteral(" on"), Style::green()};
            return std::nullopt;
        }
        case Pane::environment:
            if (model.envConfig() != model.savedEnv())
                return PaneBadge{QStringLiteral("Unsaved"), Style::orange()};
            return std::nullopt;
        case Pane::path:
        case Pane::backups:
            return std::nullopt;
        case Pane::helper:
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
    layout->addWidget(rows);

    addSection(tr("Hosts"), {Pane::hosts, Pane::profiles});
    addSection(tr("Environment"), {Pane::environment, Pane::path});
    addSection(tr("Tools"), {Pane::backups, Pane::helper});

    connect(rows, &QListWidget::itemSelectionChanged, this, &Sidebar::selectionChanged);
    connect(&model, &AppModel::paneChanged, this, &Sidebar::showModelPane);
    connect(&model, &AppModel::hostsStateChanged, this, &Sidebar::updateHostsBadge);
    connect(&model, &AppModel::profilesChanged, this, [this] { updateBadge(Pane::profiles); });
    connect(&model, &AppModel::envConfigChanged, this, [this] { updateBadge(Pane::environment); });
    connect(&model, &AppModel::savedEnvChanged, this, [this] { updateBadge(Pane::environment); });
    connect(&model, &AppModel::helperStateChanged, this, [this] { updateBadge(Pane::helper); });
    updateHostsBadge();
    for (Pane pane : {Pane::profiles, Pane::environment, Pane::helper}) updateBadge(pane);
    showModelPane();
}

void Sidebar::addSection(const QString& title, std::initializer_list<Pane> panes) {
    auto* header = new QListWidgetItem(title, rows);
    header->setFlags(Qt::NoItemFlags);
    QFont font = Style::font(Style::TextStyle::caption, QFont::DemiBold);
    header->setFont(font);
    header->setForeground(Style::secondary());

    for (Pane pane : panes) {
        auto* item = new QListWidgetItem(rows);
        item->setData(kPaneRole, int(pane));
        item->setData(Qt::AccessibleTextRole, paneTitle(pane));
        items[pane] = item;

        auto* row = new QWidget(rows);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(6);
        line->addWidget(Style::symbolLabel(paneSymbol(pane), Style::primary(), Style::iconSize, row));
        line->addWidget(Style::plainLabel(paneTitle(pane), Style::TextStyle::body, row));
        line->addStretch(1);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->setSizeHint(row->sizeHint().expandedTo(QSize(0, 28)));
        rows->setItemWidget(item, row);
    }
}

std::optional<PaneBadge> Sidebar::shownBadge(Pane pane) const {
    const auto found = badges.find(pane);
    if (found == badges.end()) return std::nullopt;
    return found->second;
}

void Sidebar::updateHostsBadge() {
    updateBadge(Pane::hosts);
}

void Sidebar::updateBadge(Pane pane) {
    const std::optional<PaneBadge> badge =
        paneBadge(pane, model, pane == Pane::hosts ? model.hasUnsavedChanges() : false);
    if (badge == shownBadge(pane)) return;

    if (const auto chip = chips.find(pane); chip != chips.end()) {
        delete chip->second;
        chips.erase(chip);
    }
    badges.erase(pane);
    if (!badge) return;
    QWidget* row = rows->itemWidget(items.at(pane));
    auto* chip = new Chip(badge->text, std::nullopt, badge->tint, row);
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
    if (pane != model.pane()) model.setPane(pane);
}

void Sidebar::showModelPane() {
    QListWidgetItem* item = items.at(model.pane());
    const QSignalBlocker blocker(rows);
    rows->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    rows->viewport()->update();
}

}  // namespace quillfern

/*
 * Builds the PATH page: three switches, the drag-reorderable folder list drawn by PathRowDelegate
 * over PathListModel, the add row, two summary cards with the values shells and apps would get,
 * and an environment toolbar. User actions go to AppModel (setEnvConfig, addPathFolder,
 * choosePathFolders, importShellPath), and the page does not set its widgets from those actions
 * itself. Instead envConfigChanged and loadedChanged call update, which re-syncs the switches, the
 * enabled states and the summary texts. BoxScroll wraps each summary CodeBox so it is as tall as
 * its text when there is room and shrinks to three scrolling lines when there is not.
 */
#include "pages/path/PathPage.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "components/Card.hpp"
#include "components/CodeBox.hpp"
#include "components/PaneHeader.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/path/FadedList.hpp"
#include "pages/path/FolderPanel.hpp"
#include "pages/path/PathListModel.hpp"
#include "pages/variables/EnvToolbar.hpp"
#include "quillfern/PathList.hpp"

namespace quillfern {

namespace {

// The side of every icon in a row, and so of the switch and remove hit areas.
constexpr int iconSize = 16;
// The gap between a row's parts.
constexpr int spacing = 10;

// One folder row: drag handle, switch, the folder (or "Existing PATH" with its caption) with its
// warning chip, and the remove button at the far end.
class PathRowDelegate : public QStyledItemDelegate {
public:
    // The fonts are built once per delegate, not on every paint.
    PathRowDelegate(PathListModel* rows, QObject* parent)
        : QStyledItemDelegate(parent),
          rows(rows),
          body(Style::font(Style::TextStyle::body)),
          medium(Style::font(Style::TextStyle::body, QFont::Medium)),
          mono(Style::monospaced(Style::TextStyle::body)),
          caption(Style::font(Style::TextStyle::caption)),
          chipFont(Style::font(Style::TextStyle::caption, QFont::Medium)) {}

    // A row's four regions, worked out from the row's rectangle alone so that paint and
    // editorEvent agree on where the switch and the remove button are.
    struct Parts {
        QRect handle, check, content, remove;
    };

    // For a row at x 0 to 399 and y 0 to 29: mid is 14, the handle spans x 8 to 23, the switch 34
    // to 49, the remove button 375 to 390, and the content starts at 60 and is 375 - 10 - 60 = 305
    // wide.
    static Parts parts(const QRect& rect) {
        Parts p;
        const int mid = rect.center().y();
        p.handle = QRect(rect.left() + 8, mid - iconSize / 2, iconSize, iconSize);
        p.check = QRect(p.handle.right() + 1 + spacing, mid - iconSize / 2, iconSize, iconSize);
        p.remove = QRect(rect.right() - 8 - iconSize, mid - iconSize / 2, iconSize, iconSize);
        p.content = QRect(p.check.right() + 1 + spacing, rect.top(),
                          p.remove.left() - spacing - (p.check.right() + 1 + spacing), rect.height());
        return p;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The taller of the two text fonts, at least an icon's height, plus 4 and 10 of padding; a
        // 17-pixel font gives rows 31 high.
        const int text = std::max(QFontMetrics(mono).height(), QFontMetrics(medium).height());
        // No width of its own: the list gives each row its viewport's width, where a long
        // folder is elided and the remove button stays in view.
        return QSize(0, std::max(text, iconSize) + 2 * 2 + 10);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        painter->save();  // the fade, undone at the end
        // Multiplies in the opacity FadedList reports for the view drawing this row, so the
        // background, the switch and the text all dim together.
        painter->setOpacity(painter->opacity() * FadedList::opacityOf(opt.widget));
        // The style's item background, including the selection highlight.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
        const Parts p = parts(opt.rect);
        const bool existing = index.data(PathListModel::ExistingPathRole).toBool();
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;

        // Matched by the first restore below; it undoes the fonts, pens and antialiasing set while
        // drawing the parts.
        painter->save();
        ferrowind::symbolIcon(QStringLiteral("line.3.horizontal"), Style::withOpacity(Style::primary(), 0.3))
            .paint(painter, p.handle);

        // The switch is only a painted style indicator, not a widget; its clicks are handled in
        // editorEvent.
        QStyleOptionButton check;
        check.rect = p.check;
        check.state = (on ? QStyle::State_On : QStyle::State_Off) |
                      (opt.state & QStyle::State_Enabled ? QStyle::State_Enabled : QStyle::State_None);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, opt.widget);

        QRect content = p.content;
        // The existing-PATH row gets an icon, its title and a caption, but no warning chip and no
        // remove button.
        if (existing) {
            ferrowind::symbolIcon(QStringLiteral("square.stack"), Style::primary())
                .paint(painter,
                       QRect(content.left(), content.center().y() - iconSize / 2, iconSize, iconSize));
            content.setLeft(content.left() + iconSize + 6);
            painter->setFont(medium);
            painter->setPen(Style::primary());
            const QString title = index.data(Qt::DisplayRole).toString();
            painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft, title);
            // The caption starts after the title's measured width plus the gap, and is elided to
            // what is left.
            content.setLeft(content.left() + QFontMetrics(medium).horizontalAdvance(title) + spacing);
            painter->setFont(caption);
            painter->setPen(Style::secondary());
            painter->drawText(
                content, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(caption).elidedText(existingCaption(), Qt::ElideRight, content.width()));
        } else {
            const QString warning = index.data(PathListModel::WarningRole).toString();
            // Room for the chip is kept aside before the folder is elided; ElideMiddle keeps both
            // the start and the end of a long path.
            const int chipWidth = warning.isEmpty() ? 0 : chipSize(warning).width() + spacing;
            painter->setFont(mono);
            painter->setPen(on ? Style::primary() : Style::secondary());
            const QString folder = QFontMetrics(mono).elidedText(
                index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, content.width() - chipWidth);
            painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft, folder);
            if (!warning.isEmpty()) {
                const QSize size = chipSize(warning);
                // The chip sits just after the elided folder's measured width, not at the
                // content's right edge.
                const QRect chip(content.left() + QFontMetrics(mono).horizontalAdvance(folder) + spacing,
                                 content.center().y() - size.height() / 2, size.width(), size.height());
                paintChip(painter, chip, warning);
            }
            ferrowind::symbolIcon(QStringLiteral("minus.circle"), Style::secondary())
                .paint(painter, p.remove);
        }
        painter->restore();
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Only mouse presses, releases and double clicks are looked at; every other event goes on
        // to the view.
        if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonDblClick) {
            return false;
        }
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const Parts p = parts(option.rect);
        // The hit areas are 3 pixels wider on each side than the icons, 22 by 22 for a 16-pixel
        // icon.
        const bool onCheck = p.check.adjusted(-3, -3, 3, 3).contains(at);
        // No remove button is drawn for the existing-PATH row, so clicks there fall through to the
        // view.
        const bool onRemove = p.remove.adjusted(-3, -3, 3, 3).contains(at) &&
                              !index.data(PathListModel::ExistingPathRole).toBool();
        if (!onCheck && !onRemove) return false;
        // The action happens only on the release, so a press and release toggle or remove once,
        // and a double click's extra events do nothing.
        if (event->type() == QEvent::MouseButtonRelease) {
            if (onCheck) {
                const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                // Goes through the model's setData so that the switch is written with setEnvConfig
                // like every other edit.
                rows->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            } else {
                rows->removeEntry(index.row());
            }
        }
        return true;  // presses on the buttons start no drag and no selection
    }

    // Shown only on the existing-PATH row; the apps part names PathList::launchdDefault.
    static QString existingCaption() {
        return QCoreApplication::translate("PathPage", "apps: ") +
               QString::fromUtf8(PathList::launchdDefault.data(), PathList::launchdDefault.size()) +
               QCoreApplication::translate("PathPage", "; shells: what /etc/zprofile and earlier lines set");
    }

private:
    QSize chipSize(const QString& text) const {
        const QFontMetrics metrics(chipFont);
        // Left padding 8, an icon as wide as the font is high, a gap of 4, the text and right
        // padding 8; a 14-pixel font and 60 pixels of text give a chip 94 by 20.
        return QSize(8 + metrics.height() + 4 + metrics.horizontalAdvance(text) + 8, metrics.height() + 6);
    }

    void paintChip(QPainter* painter, const QRect& rect, const QString& text) const {
        const QColor tint = Style::orange();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::withOpacity(tint, 0.12));
        // A radius of half the height gives the chip round ends.
        painter->drawRoundedRect(rect, rect.height() / 2.0, rect.height() / 2.0);
        const int icon = QFontMetrics(chipFont).height();
        ferrowind::symbolIcon(QStringLiteral("exclamationmark.triangle"), tint)
            .paint(painter, QRect(rect.left() + 8, rect.center().y() - icon / 2, icon, icon));
        painter->setFont(chipFont);
        painter->setPen(tint);
        // The same insets as chipSize, so the text fits the width measured there.
        painter->drawText(rect.adjusted(8 + icon + 4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

    PathListModel* rows;
    QFont body, medium, mono, caption, chipFont;
};

// A summary box in its card: as tall as all its text when the page has room, and down to a few
// lines, scrolling, when it has not, so that a long PATH neither pushes the add row over the
// folder list nor gets cut off at the foot of the window.
class BoxScroll final : public QScrollArea {
public:
    // A resizable widget keeps the box at the viewport's width so its text wraps; with no
    // horizontal bar and a Maximum vertical policy, the area is never taller than its hint.
    BoxScroll(CodeBox* box, QWidget* parent) : QScrollArea(parent), box(box) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        viewport()->setAutoFillBackground(false);
        setWidget(box);
    }

    QSize sizeHint() const override { return {minimumSizeHint().width(), wholeHeight()}; }
    QSize minimumSizeHint() const override {
        // Three lines of text inside the box's padding.
        const QMargins padding = box->layout()->contentsMargins();
        // Three lines plus the box's padding, but never more than the whole text, so a short text
        // gets no extra height.
        const int fewLines = 3 * box->view()->fontMetrics().lineSpacing() + padding.top() + padding.bottom();
        return {box->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(),
                std::min(wholeHeight(), fewLines)};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The box's text changed: the card asks for the box's new height.
        if (watched == box && event->type() == QEvent::LayoutRequest) updateGeometry();
        // The base filter still runs after the height request.
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // The text wraps at the new width: the card asks for its new height.
        if (event->size().width() != event->oldSize().width()) updateGeometry();
    }

private:
    // The box's height at this width, with no scroll bar beside it.
    int wholeHeight() const { return box->heightForWidth(std::max(width() - 2 * frameWidth(), 1)); }

    CodeBox* box;
};

// Only spaces and tabs count as blank, and an empty string is blank too; newlines and other
// whitespace are not.
bool blank(const QString& text) {
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
    }
    return true;
}

}  // namespace

PathPage::PathPage(AppModel& model, QWidget* parent) : QWidget(parent), model(model) {
    // The desktop's folder panel, unless the application or a test has put one in already.
    if (!model.hasFolderChooser()) model.setFolderChooser(FolderPanel::choose);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(14);

    page->addWidget(new PaneHeader(
        tr("PATH"),
        tr("The folders searched for commands, in order: the first folder with a matching name wins. Drag to "
           "reorder; Apply on the Variables page's toolbar (or here) writes it."),
        this));

    auto* switches = new QHBoxLayout;
    switches->setSpacing(18);
    // Each switch writes its field through writeSwitch below; update sets their states with
    // signals blocked so that no write comes back.
    managePath = new QCheckBox(tr("Quillfern sets PATH"), this);
    forApps = new QCheckBox(tr("For apps"), this);
    forShells = new QCheckBox(tr("For shells"), this);
    switches->addWidget(managePath);
    switches->addWidget(forApps);
    switches->addWidget(forShells);
    switches->addStretch(1);
    page->addLayout(switches);

    _list = new FadedList(this);
    listModel = new PathListModel(model, this);
    _list->setModel(listModel);
    // Parented to the list, so the delegate lives as long as the list does.
    _list->setItemDelegate(new PathRowDelegate(listModel, _list));
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setDragEnabled(true);
    _list->setAcceptDrops(true);
    _list->setDropIndicatorShown(true);
    // Drops only reorder rows inside this list, and the model's supportedDropActions allows only
    // moving.
    _list->setDragDropMode(QAbstractItemView::InternalMove);
    _list->setDefaultDropAction(Qt::MoveAction);
    // No editor ever opens; the switch and the remove button work through the delegate's
    // editorEvent.
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the same height, since the delegate's sizeHint ignores the index.
    _list->setUniformItemSizes(true);
    _list->setMinimumHeight(220);
    page->addWidget(_list, 1);

    auto* addRow = new QHBoxLayout;
    folder = new QLineEdit(this);
    folder->setPlaceholderText(QStringLiteral("/opt/homebrew/bin or ~/bin"));
    folder->setAccessibleName(tr("Folder"));
    folder->setFont(Style::monospaced(Style::TextStyle::body));
    add = new QPushButton(tr("Add"), this);
    choose = new QPushButton(tr("Choose Folder…"), this);
    import = new QPushButton(tr("Import from Shell"), this);
    import->setToolTip(tr(
        "Add the folders your login shell has on PATH now (runs zsh -l, which only reads your shell files)"));
    // Keeps Return for the field's own returnPressed connection rather than for a button.
    for (QPushButton* button : {add, choose, import}) button->setAutoDefault(false);
    addRow->addWidget(folder, 1);
    addRow->addWidget(add);
    addRow->addWidget(choose);
    addRow->addWidget(import);
    page->addLayout(addRow);

    _summary = new QWidget(this);
    // As tall as its cards' wrapped text, the list being at least 220 high; the list takes the
    // rest. With less room the boxes scroll.
    _summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* summaryRow = new QHBoxLayout(_summary);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(14);
    auto* shellsCard = new Card(tr("Shells get"), QStringLiteral("terminal"), Style::accent(), {}, _summary);
    shellsGet = new CodeBox(QString(), shellsCard);
    shellsCard->contentLayout()->addWidget(new BoxScroll(shellsGet, shellsCard));
    auto* appsCard = new Card(tr("Apps get"), QStringLiteral("macwindow"), Style::accent(), {}, _summary);
    appsGet = new CodeBox(QString(), appsCard);
    appsCard->contentLayout()->addWidget(new BoxScroll(appsGet, appsCard));
    // Long generated lines wrap inside the card rather than widening the page.
    shellsCard->setMinimumWidth(1);
    appsCard->setMinimumWidth(1);
    // Top alignment keeps two cards of different heights at their own heights.
    summaryRow->addWidget(shellsCard, 1, Qt::AlignTop);
    summaryRow->addWidget(appsCard, 1, Qt::AlignTop);
    page->addWidget(_summary);

    _toolbar = new EnvToolbar(
        model, [] { return std::set<std::string>(); }, this);

    // A pointer to member lets one lambda serve all three switches: each toggle copies the whole
    // settings, changes one field and writes them back. this->model is spelled out because the
    // constructor's uncaptured parameter of the same name is in scope.
    auto writeSwitch = [this](QCheckBox* box, bool EnvConfig::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            EnvConfig config = this->model.envConfig();
            config.*field = on;
            this->model.setEnvConfig(std::move(config));
        });
    };
    writeSwitch(managePath, &EnvConfig::managePath);
    writeSwitch(forApps, &EnvConfig::pathForApps);
    writeSwitch(forShells, &EnvConfig::pathForShells);
    connect(folder, &QLineEdit::textChanged, this,
            [this](const QString& text) { add->setEnabled(!blank(text)); });
    connect(folder, &QLineEdit::returnPressed, this, &PathPage::addFolder);
    connect(add, &QPushButton::clicked, this, &PathPage::addFolder);
    // The model does the choosing, with the folder chooser set at the top of the constructor.
    connect(choose, &QPushButton::clicked, this, [this] { this->model.choosePathFolders(); });
    connect(import, &QPushButton::clicked, this, [this] { this->model.importShellPath(); });
    // update runs after every settings write and on the load.
    connect(&model, &AppModel::envConfigChanged, this, &PathPage::update);
    connect(&model, &AppModel::loadedChanged, this, &PathPage::update);

    // The field starts empty, and textChanged fires only once it is typed in, so the starting
    // state is set here.
    add->setEnabled(false);
    // The first sync, for settings that may already be loaded.
    update();
}

qreal PathPage::listOpacity() const {
    return _list->opacity();
}

QList<QAction*> PathPage::toolbarActions() const {
    return _toolbar->actions();
}

void PathPage::addFolder() {
    // The model gets the raw text, and the field is cleared whatever the model makes of it.
    model.addPathFolder(folder->text());
    folder->clear();
}

void PathPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the page is shown, the folders are checked on disk again, since they may have
    // changed while it was hidden.
    listModel->recheckFolders();
}

void PathPage::update() {
    const EnvConfig& config = model.envConfig();
    // Before the load the settings are a placeholder: the switches show nothing and wait.
    const bool loaded = model.loaded();
    for (auto [box, on] : {std::pair{managePath, config.managePath}, std::pair{forApps, config.pathForApps},
                           std::pair{forShells, config.pathForShells}}) {
        // Blocking the signals keeps setChecked from firing toggled, which would write the
        // settings back through writeSwitch.
        const QSignalBlocker quiet(box);
        box->setChecked(loaded && on);
    }
    managePath->setEnabled(loaded);
    if (!loaded) {
        forApps->setEnabled(false);
        forShells->setEnabled(false);
        _summary->setVisible(false);
        return;
    }
    forApps->setEnabled(config.managePath);
    forShells->setEnabled(config.managePath);
    // With managePath off, the list is disabled and faded to 0.6 and the summary is hidden; the
    // code boxes keep their last text.
    _list->setEnabled(config.managePath);
    _list->setOpacity(config.managePath ? 1.0 : 0.6);
    _summary->setVisible(config.managePath);
    if (!config.managePath) return;
    // Empty when shells are off or zprofileLine gives nothing.
    shellsGet->setText(config.pathForShells
                           ? QString::fromStdString(PathList::zprofileLine(config.path).value_or(""))
                           : QString());
    appsGet->setText(config.pathForApps
                         ? QString::fromStdString(PathList::value(config.path, PathList::launchdDefault))
                         : QString());
}

}  // namespace quillfern

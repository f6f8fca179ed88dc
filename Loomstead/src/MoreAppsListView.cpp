/*
 * Builds the window that lists other apps: each visible feed entry becomes a clickable row with a
 * tinted symbol tile, a wrapping name and detail, and an arrow, and a click opens the row's link
 * with the desktop URL handler. MoreAppsListView holds a scroll area with a rounded group of rows
 * and a footer. It rebuilds the rows whenever its MoreAppsList emits appsChanged, and asks the
 * list to refresh each time it is shown. Texts come from the module's localisation bundle, looked
 * up by their English wording. showMoreAppsWindow keeps one such window for the process and only
 * shows it again on later calls.
 */
#include "loomstead/MoreAppsListView.hpp"

#include "loomstead/MoreAppsSettings.hpp"

#include <ferrowind/ModuleText.hpp>
#include <ferrowind/Symbols.hpp>

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace loomstead {

// Built once on first use; every text lookup in this file goes through it.
const ferrowind::ModuleTexts& texts() {
    static const ferrowind::ModuleTexts loomsteadTexts(QStringLiteral(":/Loomstead_Loomstead.bundle"),
                                                       QStringLiteral("Loomstead"));
    return loomsteadTexts;
}

QString moduleLanguage() {
    return texts().moduleLanguage();
}

namespace {
// The maker site's host, converted once and reused in texts and links.
const QString& maker() {
    static const QString host = QString::fromLatin1(makerSiteHost);
    return host;
}

QString moduleText(const QString& key, const QStringList& values = {}) {
    return texts().text(key, values);
}

QColor secondaryColour(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    // Window text colour at 60% opacity, used for detail and footer text.
    c.setAlphaF(0.6f);
    return c;
}

QFont scaledFont(const QWidget* w, qreal factor, bool bold = false) {
    QFont f = w->font();
    // A font sized in pixels reports a point size of -1, so only point-sized fonts are scaled;
    // e.g. 13 pt with factor 0.85 becomes 11.05 pt.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

// A plain-text label that wraps between words and, where one word is wider than the space it
// has, inside that word: a long word from a feed must not widen the fixed-size window.
class WrappingLabel : public QLabel {
public:
    explicit WrappingLabel(QWidget* parent) : QLabel(parent) {
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }

    // Height comes from a throwaway layout at the width left after margins, the same layout
    // paintEvent draws, so the measured and drawn text agree.
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        QTextLayout layout;
        return layOut(layout, width - m.left() - m.right()) + m.top() + m.bottom();
    }

    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        // The whole text on one line where it fits; the layout narrows it to the room it has.
        const int width = fontMetrics().horizontalAdvance(text()) + 1 + m.left() + m.right();
        return {width, heightForWidth(width)};
    }

    // Four average characters wide at the least.
    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        // One line high: the layout asks heightForWidth for the height at the width it gives.
        return {fontMetrics().averageCharWidth() * 4 + m.left() + m.right(),
                fontMetrics().height() + m.top() + m.bottom()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // foregroundRole is WindowText for labels made by plainLabel, so a palette colour set on
        // WindowText is the one drawn.
        painter.setPen(palette().color(foregroundRole()));
        QTextLayout layout;
        const QRect box = contentsRect();
        layOut(layout, box.width());
        layout.draw(&painter, box.topLeft());
    }

private:
    // Lays the text out in lines of the given width and returns its height.
    int layOut(QTextLayout& layout, int width) const {
        layout.setText(text());
        layout.setFont(font());
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Width is held at 1 pixel or more, so margins wider than the label never pass a zero
            // or negative width.
            line.setLineWidth(std::max(1, width));
            // Each line sits right under the last; y ends as the total height, e.g. three 15.4 px
            // lines give 46.2, rounded up to 47.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return int(std::ceil(y));
    }
};

// Every text from a feed is shown as written, never read as markup.
QLabel* plainLabel(const QString& s, QWidget* parent) {
    auto* label = new WrappingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(s);
    // Inside a row button a label would take the button's text role and lose its own colour.
    label->setForegroundRole(QPalette::WindowText);
    // Clicks pass through to the row button that holds the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The rounded, tinted square with the row's white symbol.
class SymbolTile : public QWidget {
public:
    SymbolTile(QString symbol, QColor colour, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), colour_(std::move(colour)) {
        // A fixed 36 px tile with 8 px corners; the 18 px glyph box starts at 9 so it sits
        // centred.
        setFixedSize(36, 36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("tile"));
        // Symbol and tint can also be read back as properties, next to the object name.
        setProperty("symbol", symbol_);
        setProperty("tint", colour_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, height());
        // The gradient runs from an 18% lighter shade at the top to the plain tint at the bottom.
        gradient.setColorAt(0, colour_.lighter(118));
        gradient.setColorAt(1, colour_);
        QPainterPath tile;
        tile.addRoundedRect(rect(), 8, 8);
        p.fillPath(tile, gradient);

        const QRect glyph(9, 9, 18, 18);
        const QIcon icon = ferrowind::symbolIcon(symbol_, Qt::white);
        if (!icon.isNull()) {
            icon.paint(&p, glyph);
        } else {
            // No icon theme: a plain white mark keeps the tile readable.
            p.setPen(QPen(Qt::white, 2));
            p.drawRoundedRect(glyph.adjusted(2, 2, -2, -2), 3, 3);
        }
    }

private:
    QString symbol_;
    QColor colour_;
};

// The row's arrow, drawn at the density of the screen it is on.
class ArrowLabel : public QLabel {
public:
    // The initialiser reads the parent's palette, so parent must not be null; the arrow takes the
    // highlight colour.
    explicit ArrowLabel(QWidget* parent)
        : QLabel(parent),
          icon_(ferrowind::symbolIcon(QStringLiteral("arrow.up.forward.app"),
                                      parent->palette().color(QPalette::Highlight))) {
        setObjectName(QStringLiteral("arrow.up.forward.app"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        icon_.paint(&painter, rect());
    }

private:
    QIcon icon_;
};

QLabel* arrowLabel(QWidget* parent) {
    return new ArrowLabel(parent);
}

void openURL(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
}  // namespace

QColor tintColor(const QString& name) {
    static const QHash<QString, QColor> colours{
        {"red", QColor(0xFF, 0x3B, 0x30)},    {"orange", QColor(0xFF, 0x95, 0x00)},
        {"yellow", QColor(0xFF, 0xCC, 0x00)}, {"green", QColor(0x34, 0xC7, 0x59)},
        {"mint", QColor(0x00, 0xC7, 0xBE)},   {"teal", QColor(0x30, 0xB0, 0xC7)},
        {"cyan", QColor(0x32, 0xAD, 0xE6)},   {"indigo", QColor(0x58, 0x56, 0xD6)},
        {"purple", QColor(0xAF, 0x52, 0xDE)}, {"pink", QColor(0xFF, 0x2D, 0x55)},
        {"brown", QColor(0xA2, 0x84, 0x5E)},  {"gray", QColor(0x8E, 0x8E, 0x93)},
    };
    // Names not in the table get the default colour.
    return colours.value(name, QColor(0x00, 0x7A, 0xFF));
}

QString rowIconName(const QString& symbol) {
    // Symbols the icon set does not know fall back to a generic app glyph.
    return ferrowind::hasSymbol(symbol) ? symbol : QStringLiteral("app.fill");
}

QString footerText(bool isDirect) {
    // The maker host is part of the lookup key, so a translation has to be keyed with the same
    // host.
    return isDirect ? moduleText(QStringLiteral("App Store apps open in the App Store; the others open on ") +
                                 maker() + QLatin1Char('.'))
                    : moduleText(QStringLiteral("Each one opens in the App Store."));
}

LinkKind linkKind(const MoreAppsEntry& entry) {
    // The store test comes first, so an entry that passes both link tests counts as appStore.
    if (entry.isAppStoreLink()) return LinkKind::appStore;
    if (entry.isMakerSiteLink()) return LinkKind::makerSite;
    return LinkKind::browser;
}

// In each text %@ is replaced by the app's name.
QString linkAccessibilityLabel(LinkKind kind, const QString& name) {
    switch (kind) {
        case LinkKind::appStore:
            return moduleText(QStringLiteral("Opens %@ in the App Store"), {name});
        case LinkKind::makerSite:
            return moduleText(QStringLiteral("Opens %@ on ") + maker(), {name});
        case LinkKind::browser:
            break;
    }
    return moduleText(QStringLiteral("Opens %@ in your browser"), {name});
}

MoreAppsRow::MoreAppsRow(MoreAppsEntry entry, QWidget* parent) : QWidget(parent), app(std::move(entry)) {
    // The language is read once, so name and detail use the same translation.
    const QString language = moduleLanguage();
    // The whole row ignores the mouse; the MoreAppsLinkButton that holds it takes the clicks and
    // draws the hover.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    layout->addWidget(new SymbolTile(rowIconName(app.symbol), tintColor(app.tint), this), 0,
                      Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = plainLabel(app.localizedName(language), this);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(scaledFont(this, 1.0, true));
    auto* detail = plainLabel(app.localizedDetail(language), this);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setFont(scaledFont(this, 0.95));
    QPalette pal = detail->palette();
    pal.setColor(QPalette::WindowText, secondaryColour(this));
    detail->setPalette(pal);
    column->addWidget(name);
    column->addWidget(detail);
    // Stretch 1 gives the text column all the width that the tile and arrow leave, and the labels
    // wrap to that width.
    layout->addLayout(column, 1);
    layout->addWidget(arrowLabel(this), 0, Qt::AlignVCenter);
}

MoreAppsLinkButton::MoreAppsLinkButton(QUrl url, QWidget* label, QWidget* parent)
    : QAbstractButton(parent), link(std::move(url)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    // Adding the label to the layout reparents it to this button.
    layout->addWidget(label);
    // A button keeps its natural width and one height by default; a row takes the width the
    // group gives it and grows downwards as its texts wrap.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    // Opens the link held at click time.
    connect(this, &QAbstractButton::clicked, this, [this] { openURL(link); });
}

QSize MoreAppsLinkButton::sizeHint() const {
    // The size hint comes from the inner label's layout, because QAbstractButton gives none for
    // child content.
    return layout() ? layout()->sizeHint() : QSize();
}

void MoreAppsLinkButton::paintEvent(QPaintEvent*) {
    // Nothing is drawn at rest, so only the row's contents show until it is hovered, pressed or
    // focused.
    if (!isDown() && !underMouse() && !hasFocus()) return;
    QPainter p(this);
    QColor c = palette().color(QPalette::Highlight);
    // Pressed rows take 25% of the highlight colour; hovered or focused rows take 12%.
    c.setAlphaF(isDown() ? 0.25f : 0.12f);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect().adjusted(2, 1, -2, -1), 6, 6);
    p.fillPath(path, c);
}

namespace {
QWidget* seeAllLabel() {
    // Made without a parent; the button's layout adopts it.
    auto* label = new QWidget;
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    layout->addWidget(
        new SymbolTile(QStringLiteral("square.grid.2x2.fill"), tintColor(QStringLiteral("gray")), label), 0,
        Qt::AlignVCenter);
    auto* headline = plainLabel(SeeAllMacAppsRow::title(), label);
    headline->setObjectName(QStringLiteral("name"));
    headline->setFont(scaledFont(label, 1.0, true));
    layout->addWidget(headline, 1);
    layout->addWidget(arrowLabel(label), 0, Qt::AlignVCenter);
    return label;
}
}  // namespace

SeeAllMacAppsRow::SeeAllMacAppsRow(const QString& utmSource, QWidget* parent)
    : MoreAppsLinkButton(url(utmSource), seeAllLabel(), parent) {
    setAccessibleName(title());
}

QUrl SeeAllMacAppsRow::url(const QString& utmSource) {
    // A source that fails the identifier check is replaced by mac-app; e.g. a valid source s gives
    // path /mac with utm_source=s, followed by the fixed medium, campaign and content fields.
    const QString source = MoreAppsValidator::isIdentifier(utmSource) ? utmSource : QStringLiteral("mac-app");
    QUrl u;
    u.setScheme(QStringLiteral("https"));
    u.setHost(maker());
    u.setPath(QStringLiteral("/mac"));
    u.setQuery(QStringLiteral("utm_source=") + source +
                   QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all"),
               QUrl::StrictMode);
    return u;
}

QString SeeAllMacAppsRow::title() {
    return moduleText(QStringLiteral("See all Mac apps on ") + maker());
}

QString MoreAppsListView::title() {
    return moduleText(QStringLiteral("More Mac Apps"));
}

QString MoreAppsListView::menuTitle() {
    return moduleText(QStringLiteral("More Mac Apps\u2026"));
}

QString MoreAppsListView::aboutLine(const QString& appName) {
    return moduleText(QStringLiteral("%@ is made by Corvanel, who also make other small Mac apps."),
                      {appName});
}

// Builds its own list with the default feed URL, cache directory, bundled feed, clock and
// transport, sharing the process memo.
MoreAppsListView::MoreAppsListView(const MoreAppsConfig& config, QWidget* parent)
    : MoreAppsListView(
          new MoreAppsList(
              config,
              MoreAppsLoader(MoreAppsLoader::defaultFeedURL(), MoreAppsLoader::defaultCacheDirectory(),
                             &MoreAppsLoader::defaultBundled, &MoreAppsLoader::defaultClock,
                             &MoreAppsLoader::defaultTransport),
              /*useMemo=*/true),
          parent) {
    list_->setParent(this);  // the view's own list lives as long as the view
}

// list may be null; the view then shows an empty group and the footer for direct distribution.
MoreAppsListView::MoreAppsListView(MoreAppsList* list, QWidget* parent) : QWidget(parent), list_(list) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // No horizontal scrolling, so wide text has to wrap inside the rows.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(6);

    group_ = new QWidget(content);
    group_->setObjectName(QStringLiteral("moreAppsGroup"));
    // WA_StyledBackground lets the style sheet paint this plain QWidget's rounded base background.
    group_->setAttribute(Qt::WA_StyledBackground);
    group_->setStyleSheet(
        QStringLiteral("#moreAppsGroup { background: palette(base); border-radius: 10px; }"));
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(0, 6, 0, 6);
    rows_->setSpacing(0);
    form->addWidget(group_);

    auto* footer = plainLabel(footerText(list_ ? list_->config().isDirect : true), content);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setFont(scaledFont(content, 0.85));
    QPalette pal = footer->palette();
    pal.setColor(QPalette::WindowText, secondaryColour(content));
    footer->setPalette(pal);
    form->addWidget(footer);
    // The stretch keeps the group and footer at the top when there are few rows.
    form->addStretch(1);
    scroll->setWidget(content);

    // Rows follow the list through appsChanged; the first rebuild shows whatever the list's
    // constructor already applied.
    if (list_) connect(list_, &MoreAppsList::appsChanged, this, &MoreAppsListView::rebuild);
    rebuild();
}

void MoreAppsListView::rebuild() {
    // Every old row is removed and its widget deleted before new rows are added; takeAt(0) returns
    // null once the layout is empty.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!list_) return;
    const MoreAppsConfig& config = list_->config();
    const QString language = moduleLanguage();
    for (const MoreAppsEntry& entry : list_->apps()) {
        const std::optional<QUrl> link = entry.linkURL(config.utmSource);
        // Entries that give no link URL for this source are left out.
        if (!link) continue;
        auto* row = new MoreAppsLinkButton(*link, new MoreAppsRow(entry), group_);
        row->setObjectName(entry.id);
        row->setAccessibleName(linkAccessibilityLabel(linkKind(entry), entry.localizedName(language)));
        row->setAccessibleDescription(entry.localizedDetail(language));
        rows_->addWidget(row);
    }
    // The see-all row goes last, and only for direct distribution.
    if (config.isDirect) rows_->addWidget(new SeeAllMacAppsRow(config.utmSource, group_));
}

void MoreAppsListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every show asks for a refresh; the list's network setting and the loader's due check decide
    // whether a request is made.
    if (list_) list_->refresh();
}

QWidget* showMoreAppsWindow(const MoreAppsConfig& config) {
    // One window per process; the QPointer clears if the window is ever deleted, and the next call
    // then builds a new one. config is used only while building it, so a later call with other
    // settings shows the first window unchanged.
    static QPointer<QWidget> window;
    if (!window) {
        auto* w = new QWidget(
            nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        w->setObjectName(QStringLiteral("moreAppsWindow"));
        w->setAttribute(Qt::WA_DeleteOnClose, false);  // closing only hides it
        w->setWindowTitle(MoreAppsListView::title());
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MoreAppsListView(config, w));
        // Fixed at 440 by 400 and centred on the primary screen's available area when first made.
        w->setFixedSize(440, 400);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            w->move(screen->availableGeometry().center() - w->rect().center());
        window = w;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace loomstead

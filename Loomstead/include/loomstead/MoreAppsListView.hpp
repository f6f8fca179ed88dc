#pragma once

#include "loomstead/MoreAppsFeed.hpp"
#include "loomstead/MoreAppsList.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

namespace ferrowind {
class ModuleTexts;
}

class QVBoxLayout;

namespace loomstead {

// The catalogue's own texts (bundle ":/Loomstead_Loomstead.bundle") and their language, chosen
// once per process.
const ferrowind::ModuleTexts& texts();
QString moduleLanguage();

// The colour of a tint name; blue for "blue" and for any name it does not know.
QColor tintColor(const QString& name);

// The section footer: where the links open.
QString footerText(bool isDirect);

enum class LinkKind { appStore, makerSite, browser };
// App Store link first, then the maker's web site, else the browser.
LinkKind linkKind(const MoreAppsEntry& entry);
QString linkAccessibilityLabel(LinkKind kind, const QString& name);

// The icon a tile shows: the entry's symbol when this platform draws it, else "app.fill".
QString rowIconName(const QString& symbol);

// The label of one entry's row: tile, name and description, arrow.
class MoreAppsRow : public QWidget {
    Q_OBJECT
public:
    explicit MoreAppsRow(MoreAppsEntry app, QWidget* parent = nullptr);
    const MoreAppsEntry app;
};

// A whole row as one button that opens a link.
class MoreAppsLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    MoreAppsLinkButton(QUrl link, QWidget* label, QWidget* parent = nullptr);
    const QUrl link;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row that leads to the maker's full list of Mac apps.
class SeeAllMacAppsRow : public MoreAppsLinkButton {
    Q_OBJECT
public:
    explicit SeeAllMacAppsRow(const QString& utmSource, QWidget* parent = nullptr);
    // https://<makerSiteHost>/mac with the campaign query; "mac-app" stands in for an unusable source.
    static QUrl url(const QString& utmSource);
    static QString title();
};

// The catalogue: one row per visible entry, the full-list row for direct editions, and a footer.
// Each time it comes on screen it refreshes its list.
class MoreAppsListView : public QWidget {
    Q_OBJECT
public:
    // With the default loader (site feed, user cache folder, shipped copy, real clock, shared
    // network session) and the process memo.
    explicit MoreAppsListView(const MoreAppsConfig& config, QWidget* parent = nullptr);
    // Shows a list made by the host; the view does not take it over.
    explicit MoreAppsListView(MoreAppsList* list, QWidget* parent = nullptr);

    MoreAppsList* list() const { return list_; }

    static QString title();
    static QString menuTitle();
    static QString aboutLine(const QString& appName);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QPointer<MoreAppsList> list_;
    QWidget* group_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

// The one catalogue window of the process: made on first use (440 x 400, titled, closable, not
// resizable) and kept; every call shows it in front and makes it active. The config is read only
// when the window is made.
QWidget* showMoreAppsWindow(const MoreAppsConfig& config);

}  // namespace loomstead

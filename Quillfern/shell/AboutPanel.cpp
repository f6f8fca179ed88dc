/*
 * Builds the About dialog as a fixed-size column of icon, bold name, version line and credits.
 * showAboutPanel creates one instance on first use and brings it to the front on each call. The
 * credits come from two build-time macros, and compilation stops if either is missing. Closing the
 * dialog does not delete it, so the same instance comes back on each show until it is destroyed.
 */
#include "shell/AboutPanel.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"

#ifndef QUILLFERN_MAKER_SITE_HOST
#error "QUILLFERN_MAKER_SITE_HOST comes from the build"
#endif
#ifndef QUILLFERN_SUPPORT_EMAIL
#error "QUILLFERN_SUPPORT_EMAIL comes from the build"
#endif

namespace quillfern {

namespace {
// Falls back to a fixed name when the application sets no display name, so the title and the name
// label are never blank.
QString appName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Quillfern") : name;
}
}  // namespace

AboutPanel::AboutPanel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(tr("About %1").arg(appName()));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    QIcon appIcon = QGuiApplication::windowIcon();
    // A symbol icon is used when the application has no window icon.
    if (appIcon.isNull()) appIcon = ferrowind::symbolIcon(QStringLiteral("network.badge.shield.half.filled"));
    icon->setPixmap(appIcon.pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    QLabel* name = Style::plainLabel(appName(), Style::TextStyle::title2, this);
    name->setObjectName(QStringLiteral("name"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    const QString versionText = QCoreApplication::applicationVersion();
    QLabel* version = Style::plainLabel(tr("Version %1").arg(versionText), Style::TextStyle::caption, this);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    // With no application version set, the version line is hidden instead of reading a bare
    // "Version ".
    version->setVisible(!versionText.isEmpty());
    layout->addWidget(version);

    QLabel* creditsLabel = Style::plainLabel(credits(), Style::TextStyle::caption, this);
    creditsLabel->setObjectName(QStringLiteral("credits"));
    creditsLabel->setWordWrap(true);
    creditsLabel->setAlignment(Qt::AlignCenter);
    creditsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setForeground(creditsLabel, Style::secondary());
    // 300 wide, or as wide as the support line where that is wider: its addresses never wrap.
    const QString support = credits().section(QLatin1Char('\n'), -1);
    // The 2 extra pixels leave slack for rounding in the measured advance. E.g. a 340-pixel
    // support line gives a width of 342, while a 250-pixel one keeps the 300 minimum.
    creditsLabel->setFixedWidth(std::max(300, creditsLabel->fontMetrics().horizontalAdvance(support) + 2));
    layout->addWidget(creditsLabel, 0, Qt::AlignHCenter);

    // SetFixedSize sizes the dialog to its contents and keeps it from being resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Three paragraphs joined by line feeds. The support line must stay last, because the constructor
// measures the final section to set the label's width.
QString AboutPanel::credits() {
    const QString host = QStringLiteral(QUILLFERN_MAKER_SITE_HOST);
    const QString email = QStringLiteral(QUILLFERN_SUPPORT_EMAIL);
    return QStringList{
        tr("Your hosts file as rows with profiles you switch on and off, and environment variables for apps "
           "and shells."),
        tr("Your hosts file and variables never leave this Mac. The only network requests are update checks "
           "at %1, and downloading the list of our other Mac apps from %1 when you open it (at most once a "
           "day; the same file for everyone).")
            .arg(host),
        tr("Support: %1 · %2").arg(email, host + QStringLiteral("/mac/quillfern")),
    }
        .join(QLatin1Char('\n'));
}

AboutPanel* showAboutPanel() {
    // The QPointer clears itself when the panel is destroyed, so the next call makes a new panel.
    // With no parent, the panel is a top-level window.
    static QPointer<AboutPanel> panel;
    if (!panel) panel = new AboutPanel;
    panel->show();
    // raise and activateWindow bring a panel that is already open to the front and give it focus.
    panel->raise();
    panel->activateWindow();
    return panel;
}

}  // namespace quillfern

/*
 * Builds the help content and the window that holds it. HelpView is a vertically scrolling column
 * with a header, six titled cards of explanatory text and a footer. Two card texts are built by
 * static functions because they fill placeholders. HelpWindow is a separate top-level window
 * containing one HelpView, sized to a fixed start size.
 */
#include "pages/help/HelpWindow.hpp"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "components/Card.hpp"
#include "components/PaneHeader.hpp"
#include "components/Style.hpp"
#include "pages/help/MoreAppsFooter.hpp"

namespace quillfern {

namespace {
// Example names under the reserved test and example domains, so that following them reaches
// nobody's site.
constexpr char kTestSite[] = "myproject.test";
constexpr char kNewsSite[] = "news.example";
}  // namespace

// Both %1 markers receive the test site and %2 receives the blocked example, so the translated
// text keeps the names out of the string.
QString HelpView::hostsCardText() {
    return tr("Each line maps an address to names: 127.0.0.1 %1 sends %1 to this Mac; 0.0.0.0 %2 blocks a "
              "site. Turn a line off to keep it as a comment. Apply backs up /etc/hosts, saves through "
              "Quillfern Helper and flushes the DNS cache. Browsers keep their own cache for a minute or "
              "two; "
              "reopen the tab if a change doesn't show.")
        .arg(QLatin1String(kTestSite), QLatin1String(kNewsSite));
}

QString HelpView::pathCardText() {
    // The shell line keeps "$PATH" in straight double quotes, as the shell needs them.
    return tr("Drag folders above Existing PATH to search them first. Shells get export PATH='…':%1; apps "
              "get "
              "the same list with launchd's /usr/bin:/bin:/usr/sbin:/sbin in place of Existing PATH. A "
              "folder "
              "that doesn't exist, a ~ or a : gets a warning.")
        .arg(QStringLiteral("\"$PATH\""));
}

// The scroll area only scrolls vertically; with horizontal scrolling off and the content
// resizable, the cards take the viewport's width and their text wraps.
HelpView::HelpView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("helpScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    // The content is filled before it is handed to the scroll area below.
    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);
    stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    stack->addWidget(new PaneHeader(
        tr("Quillfern Help"), tr("The hosts file and environment variables, without Terminal."), content));

    // Title, icon name and body for one help card, in display order.
    struct CardText {
        QString title;
        QString symbol;
        QString text;
    };
    const CardText cards[] = {
        {tr("Hosts file"), QStringLiteral("list.bullet.rectangle"), hostsCardText()},
        {tr("Profiles"), QStringLiteral("square.stack.3d.up"),
         tr("A profile is a named set of lines (Block distractions, Local dev, Staging). One that's on is a "
            "marked block at the end of /etc/hosts (“# >>> Quillfern profile: …”); one that's off isn't in "
            "the "
            "file. Switch them from the menu bar: that saves right away and leaves unsaved edits in the "
            "window "
            "alone.")},
        {tr("Checks"), QStringLiteral("stethoscope"),
         tr("Quillfern flags addresses that aren't IPs, names a resolver won't accept (wildcards, web "
            "addresses), a name listed twice or pointed at two addresses (macOS uses the first), lines that "
            "aren't entries, and a missing 127.0.0.1 localhost. Errors block saving; warnings don't.")},
        {tr("Variables"), QStringLiteral("terminal"),
         tr("Apps opened from the Dock or Finder don't read ~/.zprofile, so Quillfern writes both: a login "
            "agent (~/Library/LaunchAgents/com.vandrel.Quillfern.env.plist) that runs launchctl setenv at "
            "every "
            "login, and a marked block in ~/.zprofile for Terminal. Apply runs launchctl setenv now too; "
            "apps "
            "already open keep their old values until reopened. Undo Last Apply puts the previous settings "
            "back.")},
        {tr("PATH"), QStringLiteral("arrow.up.arrow.down"), pathCardText()},
        {tr("Backups"), QStringLiteral("clock.arrow.circlepath"),
         tr("A copy is saved before every write (newest 50 of each kind). Restore Apple's Default puts the "
            "original hosts file back. Removing Quillfern: switch profiles off (or Restore Apple's Default), "
            "press Turn Everything Off on the Backups page, then turn the helper off.")},
    };
    for (const CardText& card : cards) {
        // Copied so the card's builder captures its own text by value, not a reference to the loop
        // variable.
        const QString text = card.text;
        stack->addWidget(new Card(
            card.title, card.symbol, Style::accent(),
            [text](QVBoxLayout* layout) {
                // Created without a parent; adding it to the layout reparents it into the card.
                QLabel* label = Style::plainLabel(text, Style::TextStyle::body);
                label->setWordWrap(true);
                layout->addWidget(label);
            },
            content));
    }
    stack->addWidget(new MoreAppsFooter(content));
    // Called last, after the content's layout is complete, because a QScrollArea shows a widget
    // whose layout was added only afterwards as invisible.
    scroll->setWidget(content);
}

// Qt::Window makes this a top-level window even when it has a parent.
HelpWindow::HelpWindow(WindowRegistry& /*registry*/, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(tr("Quillfern Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HelpView(this));
    // A start size for the window; the scroll area handles any text that does not fit.
    resize(760, 560);
}

}  // namespace quillfern

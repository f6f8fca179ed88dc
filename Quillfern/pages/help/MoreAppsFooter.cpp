/*
 * Builds this application's catalogue settings once per process and lays out the footer row of the
 * help window. The row holds a secondary-coloured caption on the left and a stretch, then a button
 * on the right whose click opens the catalogue window through loomstead.
 */
#include "pages/help/MoreAppsFooter.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "components/Style.hpp"
#include "ferrowind/MainBundle.hpp"
#include "loomstead/MoreAppsListView.hpp"

namespace quillfern {

const loomstead::MoreAppsConfig& moreAppsConfig() {
    // A function-local static is built on the first call only, so the bundle identifier is read
    // once and every later call returns the same object; C++ makes that first construction
    // thread-safe.
    static const loomstead::MoreAppsConfig config(QStringLiteral("quillfern"), QStringLiteral("quillfern"),
                                                  true, ferrowind::MainBundle::current().identifier, true);
    return config;
}

QWidget* showMoreAppsWindow() {
    return loomstead::showMoreAppsWindow(moreAppsConfig());
}

MoreAppsFooter::MoreAppsFooter(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    QLabel* line = Style::plainLabel(tr("Quillfern is made by Corvanel, who also make other small Mac apps."),
                                     Style::TextStyle::caption, this);
    line->setObjectName(QStringLiteral("makerLine"));
    Style::setForeground(line, Style::secondary());
    row->addWidget(line, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* button = new QPushButton(tr("More Mac Apps…"), this);
    button->setObjectName(QStringLiteral("moreApps"));
    button->setFont(Style::font(Style::TextStyle::callout));
    // The returned window is not kept. Because the connection has this footer as its context, it
    // ends when the footer is destroyed.
    connect(button, &QPushButton::clicked, this, [] { showMoreAppsWindow(); });
    row->addWidget(button, 0, Qt::AlignVCenter);
}

}  // namespace quillfern

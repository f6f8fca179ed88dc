/*
 * Builds the Helper page from top to bottom: a header, a status row, two cards on what the helper
 * can and can't do, a steps card with four buttons, and a footer note. It keeps the status chip
 * and the Turn On/Turn Off pair in step with AppModel. Button clicks go straight to model calls,
 * and the page keeps no progress of its own. It waits for helperStateChanged or loadedChanged, and
 * both rerun updateState.
 */
#include "pages/helper/HelperPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "components/Card.hpp"
#include "components/Chip.hpp"
#include "components/PaneHeader.hpp"
#include "components/Style.hpp"

namespace quillfern {

namespace {

// A text with its icon in front, wrapping.
QWidget* iconLabel(const QString& text, const QString& symbol, QWidget* parent) {
    // The icon is top-aligned so it stays beside the first line when the text wraps, and the label
    // gets stretch 1 so it takes all the width left after the icon.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(Style::symbolLabel(symbol, Style::accent(), Style::iconSize, row), 0, Qt::AlignTop);
    QLabel* label = Style::plainLabel(text, Style::TextStyle::body, row);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    return row;
}

// The rows are made with another parent and re-parented to the card here, so the card owns and
// deletes them. They are stacked with spacing 6 in an inner layout added under the card's title.
Card* listCard(const QString& title, const QString& symbol, const QList<QWidget*>& rows, QWidget* parent) {
    auto* card = new Card(title, symbol, Style::accent(), {}, parent);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(6);
    for (QWidget* row : rows) {
        row->setParent(card);
        stack->addWidget(row);
    }
    card->contentLayout()->addLayout(stack);
    return card;
}

}  // namespace

HelperPage::HelperPage(AppModel& model, QWidget* parent) : QWidget(parent), model(model) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(14);

    page->addWidget(new PaneHeader(
        tr("Quillfern Helper"),
        tr("/etc/hosts belongs to the system, so saving it needs a small helper that runs with administrator "
           "rights. It's off until you turn it on."),
        this));

    // The row is put into the page now, before any chip exists, so the chip's place in the page is
    // fixed. It starts with only a stretch, and updateState inserts the chip at index 0, ahead of
    // the stretch, which keeps the chip at the left.
    statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    statusRow->addStretch(1);
    page->addLayout(statusRow);

    page->addWidget(listCard(
        tr("What it can do"), QStringLiteral("checklist"),
        {iconLabel(
             tr("Replace /etc/hosts with text Quillfern sends, only after checking every line is a comment "
                "or a valid address-and-names line and that localhost is still there."),
             QStringLiteral("doc.text"), this),
         iconLabel(
             tr("Keep a copy of the old file first (in /Library/Application Support/Quillfern/Backups), as "
                "well as the copy Quillfern keeps in your Backups page."),
             QStringLiteral("clock.arrow.circlepath"), this),
         iconLabel(
             tr("Flush the DNS cache (dscacheutil -flushcache; killall -HUP mDNSResponder) so the change "
                "works right away."),
             QStringLiteral("arrow.clockwise.circle"), this)},
        this));

    page->addWidget(listCard(
        tr("What it can't do"), QStringLiteral("hand.raised"),
        {iconLabel(tr("Touch any other file, run other commands or reach the internet."),
                   QStringLiteral("xmark.circle"), this),
         iconLabel(
             tr("Take requests from any app but this copy of Quillfern, signed with the same Developer ID."),
             QStringLiteral("lock"), this),
         iconLabel(
             tr("Run in the background: macOS starts it when Quillfern asks and it quits a minute later."),
             QStringLiteral("moon.zzz"), this)},
        this));

    // The steps are plain wrapping labels rather than iconLabel rows, since their text carries its
    // own numbers.
    auto* steps = new Card(tr("When you press Turn On Helper"), QStringLiteral("list.number"),
                           Style::accent(), {}, this);
    auto* stepTexts = new QVBoxLayout;
    stepTexts->setSpacing(6);
    for (const QString& text : {tr("1. macOS adds Quillfern to System Settings \u203A General \u203A Login "
                                   "Items & Extensions and may "
                                   "show a \u201CBackground Items Added\u201D notice."),
                                tr("2. If it says it needs your OK, switch Quillfern on there (it asks for "
                                   "your Mac password once)."),
                                tr("3. Come back and press Apply on the Hosts page.")}) {
        QLabel* label = Style::plainLabel(text, Style::TextStyle::body, steps);
        label->setWordWrap(true);
        stepTexts->addWidget(label);
    }
    steps->contentLayout()->addLayout(stepTexts);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    // Both Turn Off and Turn On are always built, though updateState shows only one of them at a
    // time. Open Login Items and Check Again are never hidden.
    turnOff = new QPushButton(tr("Turn Off Helper"), steps);
    turnOn = new QPushButton(tr("Turn On Helper"), steps);
    turnOn->setDefault(true);  // the prominent button
    loginItems = new QPushButton(tr("Open Login Items"), steps);
    checkAgain = new QPushButton(tr("Check Again"), steps);
    // Buttons go in the order Turn Off, Turn On, Open Login Items, Check Again, and the stretch
    // after them packs the buttons to the left.
    for (QPushButton* button : {turnOff, turnOn, loginItems, checkAgain}) buttons->addWidget(button);
    buttons->addStretch(1);
    steps->contentLayout()->addLayout(buttons);
    page->addWidget(steps);

    QLabel* footer =
        Style::plainLabel(tr("Without the helper, Quillfern still reads and checks your hosts file, and "
                             "the Variables and PATH pages work fully (they only change files in your "
                             "home folder)."),
                          Style::TextStyle::callout, this);
    footer->setWordWrap(true);
    Style::setForeground(footer, Style::secondary());
    page->addWidget(footer);

    // Both run as tasks: the model finishes them on the main thread and updates the state.
    connect(turnOff, &QPushButton::clicked, this, [this] { this->model.turnHelperOff(); });
    // Turning on is not tracked here either. Only the state signals connected below change what
    // the page shows.
    connect(turnOn, &QPushButton::clicked, this, [this] { this->model.turnHelperOn(); });
    connect(loginItems, &QPushButton::clicked, this, [this] { this->model.openLoginItemsSettings(); });
    connect(checkAgain, &QPushButton::clicked, this, [this] { this->model.refreshHelperState(); });
    // loadedChanged covers the first load and helperStateChanged covers every later change, and
    // both rebuild the chip and the button pair.
    connect(&model, &AppModel::helperStateChanged, this, &HelperPage::updateState);
    connect(&model, &AppModel::loadedChanged, this, &HelperPage::updateState);
    // Run once now, so a page made before the load starts with no chip and with both Turn On and
    // Turn Off hidden.
    updateState();
}

// The old chip is deleted first (deleting a null pointer does nothing on the first call), so there
// is never more than one chip. The pointer is reset before the early return, so stateChip() gives
// null while the model is not loaded.
void HelperPage::updateState() {
    delete chip;
    chip = nullptr;
    // Before the load the state is not known yet: no chip, and neither Turn On nor Turn Off.
    if (!model.loaded()) {
        turnOff->setVisible(false);
        turnOn->setVisible(false);
        return;
    }
    const HelperState state = model.helperState();
    QString text;
    // These defaults, a secondary tint and the slashed shield, serve notFound and off. The on case
    // replaces all three values, while needsApproval replaces only the text and the tint.
    QColor tint = Style::secondary();
    QString symbol = QStringLiteral("shield.slash");
    switch (state) {
        case HelperState::on:
            text = tr("On");
            symbol = QStringLiteral("checkmark.shield.fill");
            tint = Style::green();
            break;
        case HelperState::needsApproval:
            text = tr("Waiting for your OK in Login Items");
            tint = Style::orange();
            break;
        case HelperState::notFound:
            text = tr("Not found in this copy of the app");
            break;
        case HelperState::off:
            text = tr("Off");
            break;
    }
    // A new chip is made for each update and parented to the page, and insertWidget(0) places it
    // ahead of the row's stretch.
    chip = new Chip(text, symbol, tint, this);
    statusRow->insertWidget(0, chip);
    // Once loaded, exactly one of the pair is visible. For example, needsApproval or notFound show
    // Turn On, and only on shows Turn Off.
    turnOff->setVisible(state == HelperState::on);
    turnOn->setVisible(state != HelperState::on);
}

}  // namespace quillfern

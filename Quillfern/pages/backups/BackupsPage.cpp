/*
 * Builds the Backups page and the list widget used for each kind of copy. BackupsPage lays out two
 * action cards (restoring the default hosts file, and undoing or switching off the environment),
 * then one BackupList card each for the hosts file, ~/.zprofile and the login agent. It listens to
 * the model's backup, environment and load signals and refreshes the lists or the environment
 * card. Each BackupList rebuilds its rows only when the list it is given differs from the one it
 * last showed. Its buttons call the model to preview or restore a copy.
 */
#include "pages/backups/BackupsPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "DateText.hpp"
#include "components/Card.hpp"
#include "components/PaneHeader.hpp"
#include "components/Style.hpp"

namespace quillfern {

namespace {

// How many of the newest copies get rows; the rest are only counted.
constexpr std::size_t rowsShown = 8;

// Body text that wraps to the card's width.
QLabel* wrapped(const QString& text, QWidget* parent) {
    QLabel* label = Style::plainLabel(text, Style::TextStyle::body, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

BackupList::BackupList(AppModel& model, QString cardTitle, Restore restore, QWidget* parent)
    : QWidget(parent), model(model), cardTitle(std::move(cardTitle)), restore(restore) {
    // Rows are added to this layout and removed from it by clear().
    stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
}

// Deletes every row widget and nested layout and forgets the shown list. The next setBackups then
// always rebuilds, even when it is given the same list.
void BackupList::clear() {
    shown.clear();
    while (QLayoutItem* item = stack->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
}

void BackupList::setBackups(const std::vector<Backup>& backups) {
    // Rows are rebuilt only when the list changes; only the eight newest have widgets.
    if (!stack->isEmpty() && backups == shown) return;
    // The stack is empty here either on the first call or after clear(). That is why an empty list
    // still gets its "No copies yet." line, even though shown was already empty.
    clear();
    shown = backups;
    if (backups.empty()) {
        QLabel* none = Style::plainLabel(tr("No copies yet."), Style::TextStyle::body, this);
        Style::setForeground(none, Style::secondary());
        none->setObjectName(QStringLiteral("noCopies"));
        stack->addWidget(none);
        return;
    }
    // With 12 copies, rows are made for indices 0 to 7, and the line below reads "and 4 older".
    for (std::size_t i = 0; i < std::min(rowsShown, backups.size()); ++i) {
        // A copy, so the button lambdas keep their own Backup after the vector changes.
        const Backup backup = backups[i];
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("backupRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* date = Style::plainLabel(DateText::withSeconds(backup.date), Style::TextStyle::body, row);
        date->setObjectName(QStringLiteral("date"));
        line->addWidget(date);
        line->addStretch(1);
        auto* show = new QPushButton(tr("Show"), row);
        show->setObjectName(QStringLiteral("show"));
        show->setAutoDefault(false);
        line->addWidget(show);
        // The preview's title is the card's title, a comma and the short date.
        const QString title = cardTitle + QStringLiteral(", ") + DateText::abbreviated(backup.date);
        connect(show, &QPushButton::clicked, this,
                [this, backup, title] { model.showPreview(backup.url, title); });
        // Lists made with Restore::none, such as the login agent's, get no Restore button.
        if (restore != Restore::none) {
            auto* restoreButton = new QPushButton(tr("Restore"), row);
            restoreButton->setObjectName(QStringLiteral("restore"));
            restoreButton->setAutoDefault(false);
            line->addWidget(restoreButton);
            connect(restoreButton, &QPushButton::clicked, this, [this, backup] {
                // The choice rests on the list's fixed Restore kind, captured through this.
                if (restore == Restore::hosts) {
                    model.restoreHostsBackup(backup);  // a task the model finishes on its own
                } else {
                    model.restoreZprofileBackup(backup);
                }
            });
        }
        stack->addWidget(row);
    }
    if (backups.size() > rowsShown) {
        // Counts only the copies beyond the eight that have rows.
        QLabel* older = Style::plainLabel(countText(tr("and %lld older"), qint64(backups.size() - rowsShown)),
                                          Style::TextStyle::caption, this);
        older->setObjectName(QStringLiteral("older"));
        Style::setForeground(older, Style::secondary());
        stack->addWidget(older);
    }
}

// Finds widgets by object name, so the texts reflect what was actually built. There is no noCopies
// label unless the list is empty.
QStringList BackupList::rowTexts() const {
    QStringList texts;
    if (auto* none = findChild<QLabel*>(QStringLiteral("noCopies"))) texts << none->text();
    for (QWidget* row : findChildren<QWidget*>(QStringLiteral("backupRow"))) {
        texts << row->findChild<QLabel*>(QStringLiteral("date"))->text();
    }
    return texts;
}

QString BackupList::olderText() const {
    auto* older = findChild<QLabel*>(QStringLiteral("older"));
    return older ? older->text() : QString();
}

QList<QPushButton*> BackupList::showButtons() const {
    return findChildren<QPushButton*>(QStringLiteral("show"));
}

QList<QPushButton*> BackupList::restoreButtons() const {
    return findChildren<QPushButton*>(QStringLiteral("restore"));
}

// Builds the page once; its content is then kept in step by updateLists and updateEnvironment
// through the model's signals.
BackupsPage::BackupsPage(AppModel& model, QWidget* parent) : QWidget(parent), model(model) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(14);

    page->addWidget(new PaneHeader(
        tr("Backups"),
        tr("A copy is saved before every write: the hosts file, ~/.zprofile and the login agent. The "
           "newest 50 of each are kept in ~/Library/Application Support/Quillfern/Backups."),
        this));

    auto* ways = new QHBoxLayout;
    ways->setSpacing(14);
    auto* startOver =
        new Card(tr("Start over"), QStringLiteral("arrow.counterclockwise"), Style::orange(), {}, this);
    startOver->contentLayout()->addWidget(
        wrapped(tr("Put Apple's original /etc/hosts back: localhost and "
                   "broadcasthost only. Your current file is backed up first."),
                startOver));
    // Opens no dialog itself; the click only asks the model for confirmation.
    restoreDefault = new QPushButton(tr("Restore Apple's Default…"), startOver);
    startOver->contentLayout()->addWidget(restoreDefault, 0, Qt::AlignLeft);
    auto* environment =
        new Card(tr("Environment"), QStringLiteral("arrow.uturn.backward"), Style::accent(), {}, this);
    undoText = wrapped(QString(), environment);
    environment->contentLayout()->addWidget(undoText);
    auto* envButtons = new QHBoxLayout;
    undo = new QPushButton(tr("Undo Last Apply"), environment);
    everythingOff = new QPushButton(tr("Turn Everything Off"), environment);
    everythingOff->setToolTip(
        tr("Switch every variable and PATH off and apply: Quillfern's lines leave "
           "~/.zprofile and the login agent is removed. The list is kept."));
    envButtons->addWidget(undo);
    envButtons->addWidget(everythingOff);
    envButtons->addStretch(1);
    environment->contentLayout()->addLayout(envButtons);
    // The two cards stand side by side at one height, their content at the top.
    for (Card* card : {startOver, environment}) {
        card->contentLayout()->addStretch(1);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        ways->addWidget(card, 1);
    }
    page->addLayout(ways);

    // Each card's title is also given to its list, which uses it to start preview titles.
    auto addList = [this, page](const QString& title, const char* symbol, BackupList::Restore restore) {
        auto* card = new Card(title, QString::fromLatin1(symbol), Style::accent(), {}, this);
        auto* list = new BackupList(this->model, title, restore, card);
        card->contentLayout()->addWidget(list);
        page->addWidget(card);
        return list;
    };
    hosts = addList(tr("Hosts file"), "list.bullet.rectangle", BackupList::Restore::hosts);
    zprofile = addList(tr("~/.zprofile"), "terminal", BackupList::Restore::zprofile);
    // Login agent copies can be shown but not restored.
    agent = addList(tr("Login agent"), "macwindow", BackupList::Restore::none);

    showInFinder = new QPushButton(tr("Show Backups in Finder"), this);
    showInFinder->setFlat(true);
    showInFinder->setCursor(Qt::PointingHandCursor);
    QPalette link = showInFinder->palette();
    link.setColor(QPalette::ButtonText, Style::accent());
    showInFinder->setPalette(link);
    page->addWidget(showInFinder, 0, Qt::AlignLeft);

    // Covers the buttons that exist now; rows added later set this themselves when they are built.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);

    connect(restoreDefault, &QPushButton::clicked, this,
            [this] { this->model.setConfirmRestoreDefault(true); });
    connect(undo, &QPushButton::clicked, this, [this] { this->model.undoLastApply(); });
    connect(everythingOff, &QPushButton::clicked, this, &BackupsPage::turnEverythingOff);
    connect(showInFinder, &QPushButton::clicked, this, [this] { this->model.showBackupsInFinder(); });
    // Any of the three signals refreshes all three lists; a list whose copies are unchanged
    // returns early in setBackups.
    connect(&model, &AppModel::hostsBackupsChanged, this, &BackupsPage::updateLists);
    connect(&model, &AppModel::zprofileBackupsChanged, this, &BackupsPage::updateLists);
    connect(&model, &AppModel::agentBackupsChanged, this, &BackupsPage::updateLists);
    connect(&model, &AppModel::canUndoEnvChanged, this, &BackupsPage::updateEnvironment);
    connect(&model, &AppModel::envConfigChanged, this, &BackupsPage::updateEnvironment);
    connect(&model, &AppModel::savedEnvChanged, this, &BackupsPage::updateEnvironment);
    // Loading switches both parts from their empty state to the model's values.
    connect(&model, &AppModel::loadedChanged, this, [this] {
        updateLists();
        updateEnvironment();
    });

    // Fills the page at once, in case the model has already loaded.
    updateLists();
    updateEnvironment();
}

void BackupsPage::updateLists() {
    // Before the load the lists are not read yet: no rows, and no "No copies yet." either.
    if (!model.loaded()) {
        // Clearing leaves the lists blank, not showing "No copies yet.".
        for (BackupList* list : {hosts, zprofile, agent}) list->clear();
        return;
    }
    hosts->setBackups(model.hostsBackups());
    zprofile->setBackups(model.zprofileBackups());
    agent->setBackups(model.agentBackups());
}

void BackupsPage::updateEnvironment() {
    if (!model.loaded()) {
        undoText->clear();
        undo->setEnabled(false);
        everythingOff->setEnabled(false);
        return;
    }
    const bool canUndo = model.canUndoEnv();
    undoText->setText(canUndo ? tr("Undo the last Apply: variables and PATH go back to what they were.")
                              : tr("Nothing to undo since the last Apply."));
    undo->setEnabled(canUndo);
    // Disabled only when neither the saved settings nor the working settings write anything,
    // because then switching off would change nothing.
    everythingOff->setEnabled(!(model.savedEnv().writesNothing() && model.envConfig().writesNothing()));
}

void BackupsPage::turnEverythingOff() {
    // The working settings are replaced first, so that the apply writes the all-off configuration.
    model.setEnvConfig(model.envConfig().everythingOff());
    model.applyEnvironment();
}

}  // namespace quillfern

/*
 * Runs the dialog that adds or edits one hosts line. Every field edit writes into the private
 * _request copy and calls updateProblems, which rebuilds the list of findings and enables Add/Done
 * only when that list is empty. The comment field passes through showComment and commentFromField
 * so that line feeds survive a one-line QLineEdit, with shownComment and breaks kept in step. The
 * model's docChanged and profilesChanged also rerun the check, and save hands the request to
 * AppModel::saveEntry.
 */
#include "pages/hosts/EntryEditor.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "AppModel.hpp"
#include "components/Chip.hpp"
#include "components/IssueList.hpp"
#include "components/Style.hpp"
#include "quillfern/HostsCheck.hpp"

namespace quillfern {

namespace {

// Linear search of the model's profiles. Returns null when the request has no profile id or when
// no profile has that id any more.
const HostsProfile* profileWithID(const AppModel& model, const std::optional<Uuid>& id) {
    if (!id) return nullptr;
    for (const HostsProfile& profile : model.profiles()) {
        if (profile.id == *id) return &profile;
    }
    return nullptr;
}

}  // namespace

const QChar EntryEditor::lineBreakMark = QChar(0x21B5);

EntryEditor::EntryEditor(AppModel& model, EntryEditRequest request, QWidget* parent)
    : QDialog(parent), model(model), _request(std::move(request)) {
    setWindowTitle(_request.isNew ? tr("New Hosts Line") : tr("Edit Hosts Line"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    // 520 wide; the height follows the findings listed.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = Style::plainLabel(windowTitle(), Style::TextStyle::title2, this);
    title->setFont(Style::font(Style::TextStyle::title2, QFont::Bold));
    // The 44 is the two 22-pixel side margins, so this minimum width makes the content, and with
    // the fixed-size layout the whole dialog, at least 520 wide.
    title->setMinimumWidth(520 - 44);
    stack->addWidget(title);

    // The chip appears only while the request's profile still exists in the model.
    if (const HostsProfile* profile = profileWithID(model, _request.profileID)) {
        auto* chip = new Chip(
            QStringLiteral("In profile “") + QString::fromStdString(profile->name) + QStringLiteral("”"),
            QString::fromStdString(profile->symbol), Style::accent(), this);
        stack->addWidget(chip, 0, Qt::AlignLeft);
    }

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    address = new QLineEdit(QString::fromStdString(_request.entry.address), this);
    address->setPlaceholderText(tr("127.0.0.1, 0.0.0.0 to block, ::1"));
    address->setAccessibleName(tr("Address"));
    names = new QLineEdit(QString::fromStdString(_request.entry.hostnamesText()), this);
    names->setPlaceholderText(QStringLiteral("example.com www.example.com"));
    names->setAccessibleName(tr("Names"));
    comment = new QLineEdit(this);
    // This call reads the field's cursor, so it must come after the field is created. It also
    // fills shownComment and breaks before any edit can arrive, and end(false) then puts the
    // cursor after the text.
    showComment(QString::fromStdString(_request.entry.comment));
    comment->end(false);
    comment->setPlaceholderText(tr("optional"));
    comment->setAccessibleName(tr("Comment"));
    on = new QCheckBox(tr("On"), this);
    on->setChecked(_request.entry.enabled);
    form->addRow(tr("Address"), address);
    form->addRow(tr("Names"), names);
    form->addRow(tr("Comment"), comment);
    form->addRow(QString(), on);
    stack->addLayout(form);

    auto* quickFill = new QHBoxLayout;
    quickFill->setSpacing(6);
    auto* quickLabel = Style::plainLabel(tr("Quick fill:"), Style::TextStyle::callout, this);
    Style::setForeground(quickLabel, Style::secondary());
    quickFill->addWidget(quickLabel);
    const std::pair<QString, QString> fills[] = {{tr("This Mac (127.0.0.1)"), QStringLiteral("127.0.0.1")},
                                                 {tr("Block (0.0.0.0)"), QStringLiteral("0.0.0.0")},
                                                 {tr("IPv6 (::1)"), QStringLiteral("::1")}};
    for (const auto& [text, value] : fills) {
        auto* button = new QPushButton(text, this);
        // Without auto-default, a focused quick-fill button does not take Return away from
        // Add/Done, the dialog's default button.
        button->setAutoDefault(false);
        button->setFont(Style::font(Style::TextStyle::callout));
        // setText does not emit textEdited, so a quick fill writes the request and reruns the
        // check itself.
        connect(button, &QPushButton::clicked, this, [this, value] {
            address->setText(value);
            _request.entry.address = value.toStdString();
            updateProblems();
        });
        quickFill->addWidget(button);
    }
    quickFill->addStretch(1);
    stack->addLayout(quickFill);

    issues = new IssueList({}, 6, this);
    stack->addWidget(issues);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Add for a new line and Done for an existing one; either way, save refuses while the button
    // is disabled.
    commit = new QPushButton(_request.isNew ? tr("Add") : tr("Done"), this);
    commit->setDefault(true);
    connect(commit, &QPushButton::clicked, this, &EntryEditor::save);
    buttons->addWidget(cancel);
    buttons->addWidget(commit);
    stack->addLayout(buttons);

    // Every keystroke changes only the private request; the findings follow at once.
    connect(address, &QLineEdit::textEdited, this, [this](const QString& text) {
        _request.entry.address = text.toStdString();
        updateProblems();
    });
    // Names are parsed into the entry on every keystroke, while the field keeps the raw typed text
    // until editing finishes.
    connect(names, &QLineEdit::textEdited, this, [this](const QString& text) {
        _request.entry.setHostnamesText(text.toStdString());
        updateProblems();
    });
    // Re-joined only when editing ends: joining on each keystroke would eat the space typed
    // before a second name.
    connect(names, &QLineEdit::editingFinished, this,
            [this] { names->setText(QString::fromStdString(_request.entry.hostnamesText())); });
    // Comment edits are not copied as they are: commentFromField turns the marks that stand for
    // line feeds back into real line feeds first.
    connect(comment, &QLineEdit::textEdited, this, [this](const QString& text) {
        _request.entry.comment = commentFromField(text).toStdString();
        updateProblems();
    });
    connect(on, &QCheckBox::toggled, this, [this](bool checked) { _request.entry.enabled = checked; });
    // A re-read of the file while the sheet is open gives its lines new ids.
    connect(&model, &AppModel::docChanged, this, &EntryEditor::updateProblems);
    // A change to the profiles can remove the request's profile or its entry, which
    // entryStillThere reports.
    connect(&model, &AppModel::profilesChanged, this, &EntryEditor::updateProblems);
    updateProblems();
}

// A one-line field would show a line feed as a space, hiding the very thing the finding asks the
// user to delete: each one is shown as a mark instead, remembered by position so that a mark
// character typed or pasted stays itself.
void EntryEditor::showComment(const QString& text) {
    QString shown = text;
    // breaks gets one flag per character. The shown text has the same length as the input because
    // each line feed is swapped one-for-one for a mark.
    breaks.assign(std::size_t(text.size()), false);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == QLatin1Char('\n')) {
            shown[i] = lineBreakMark;
            breaks[std::size_t(i)] = true;
        }
    }
    // setText moves the cursor to the end, so the old position is saved and restored, clamped to
    // the new length.
    const int cursor = comment->cursorPosition();
    shownComment = shown;
    comment->setText(shown);
    comment->setCursorPosition(std::min<int>(cursor, int(shown.size())));
}

// Worked example: the field showed "ab", a mark, then "c", with breaks [f,f,t,f], and the user
// types X after a. Comparing the two texts gives head 1 and tail 3, and tail stops at most minus
// head, which is 3. kept is then [f], resized to 5−3=2 as [f,f], then extended with the last three
// flags [f,t,f] to give [f,f,f,t,f]. Position 3 becomes a line feed, so the result is "aXb", a
// line feed, then "c".
QString EntryEditor::commentFromField(const QString& edited) {
    // What is kept at both ends keeps its marks; the edited middle is new text.
    const QString& before = shownComment;
    qsizetype head = 0;
    // Limiting the tail to most − head keeps the head and tail from overlapping in the shorter
    // string. That makes kept exactly edited.size() long: head + (edited.size() − tail − head) +
    // tail.
    const qsizetype most = std::min(before.size(), edited.size());
    while (head < most && before[head] == edited[head]) ++head;
    qsizetype tail = 0;
    while (tail < most - head && before[before.size() - 1 - tail] == edited[edited.size() - 1 - tail]) ++tail;
    std::vector<bool> kept(breaks.begin(), breaks.begin() + head);
    kept.resize(std::size_t(edited.size() - tail), false);
    kept.insert(kept.end(), breaks.end() - tail, breaks.end());

    QString text = edited;
    bool pastedBreak = false;
    // A position flagged in kept is restored to a line feed. A real line feed at any other
    // position is new, so the whole text is shown again to turn it into a mark as well.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (kept[std::size_t(i)]) {
            text[i] = QLatin1Char('\n');
        } else if (text[i] == QLatin1Char('\n')) {
            pastedBreak = true;
        }
    }
    // showComment rebuilds breaks from every line feed in the text, both restored and new.
    // Otherwise the kept flags already describe the field.
    if (pastedBreak) {
        showComment(text);
    } else {
        breaks = std::move(kept);
    }
    // The field text is re-read in both branches, as the re-marked text after showComment or the
    // text as edited otherwise, so the next comparison starts from what the field actually shows.
    shownComment = comment->text();
    return text;
}

// A new entry always passes. Otherwise the entry's id is looked up among the entries of the
// request's profile. When the request has no profile, or that profile has since disappeared, the
// id is looked up among the hosts document's lines instead.
bool EntryEditor::entryStillThere() const {
    if (_request.isNew) return true;
    const Uuid& id = _request.entry.id;
    if (const HostsProfile* profile = profileWithID(model, _request.profileID)) {
        return std::any_of(profile->entries.begin(), profile->entries.end(),
                           [&](const HostEntry& entry) { return entry.id == id; });
    }
    return std::any_of(model.doc().lines.begin(), model.doc().lines.end(),
                       [&](const HostsLine& line) { return line.entryID() == id; });
}

void EntryEditor::updateProblems() {
    std::vector<IssueMessage> messages;
    // This message is pushed first so that it heads the list.
    if (!entryStillThere()) {
        messages.push_back({true, tr("This line changed on disk while you were editing it. Press Cancel and "
                                     "open it again.")});
    }
    for (const HostsIssue& issue : HostsCheck::entryIssues(_request.entry, std::nullopt)) {
        messages.push_back({true, QString::fromStdString(issue.message)});
    }
    // Visibility and the commit button both follow the same emptiness test, so Add/Done is off
    // exactly while something is listed.
    issues->setVisible(!messages.empty());
    commit->setEnabled(messages.empty());
    issues->setMessages(std::move(messages));
}

// The texts the list shows, plus its "more" summary line when it has one.
QStringList EntryEditor::problems() const {
    QStringList shown = issues->shownTexts();
    if (!issues->moreText().isEmpty()) shown << issues->moreText();
    return shown;
}

void EntryEditor::save() {
    // The check also covers direct calls to this public method, not only clicks. Closing the sheet
    // is left to the model.
    if (!commit->isEnabled()) return;
    model.saveEntry(_request);
}

}  // namespace quillfern

/*
 * Builds the add or edit dialog around the request's variable and keeps that draft in step with
 * the fields. Every field change writes into request.variable, and all of them except the note
 * then call update. update derives the value's masking, the eye button, the footnote, the problem
 * list and the commit button from the draft and the model's working variables. Commit hands the
 * draft to the model's saveVariable, and Cancel rejects the dialog without touching the model.
 */
#include "pages/variables/VariableEditor.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppModel.hpp"
#include "components/IssueList.hpp"
#include "components/Style.hpp"
#include "ferrowind/Symbols.hpp"
#include "pages/variables/EnvPreviews.hpp"

namespace quillfern {

VariableEditor::VariableEditor(AppModel& model, VariableEditRequest request, QWidget* parent)
    : QDialog(parent), model(model), request(std::move(request)) {
    setFixedWidth(540);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);

    // This refers to this->request, which holds the moved-in request; the constructor parameter
    // has been moved from by this point.
    const EnvVariable& variable = this->request.variable;
    const QString title = this->request.isNew ? tr("New Variable") : tr("Edit Variable");
    setWindowTitle(title);
    stack->addWidget(Style::plainLabel(title, Style::TextStyle::title2, this));
    // The title label was the first item added to the stack, so itemAt(0) is that label; adding
    // any widget before it would bold the wrong item.
    stack->itemAt(0)->widget()->setFont(Style::font(Style::TextStyle::title2, QFont::Bold));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    name = new QLineEdit(QString::fromStdString(variable.name), this);
    name->setPlaceholderText(QStringLiteral("OLLAMA_HOST"));
    name->setAccessibleName(tr("Name"));
    name->setFont(Style::monospaced(Style::TextStyle::body));
    form->addRow(tr("Name"), name);

    auto* valueRow = new QHBoxLayout;
    value = new QLineEdit(QString::fromStdString(variable.value), this);
    value->setPlaceholderText(tr("value"));
    value->setAccessibleName(tr("Value"));
    // The eye's icon, visibility and accessible name are set later by update, not here.
    eye = new QToolButton(this);
    eye->setAutoRaise(true);
    eye->setFocusPolicy(Qt::TabFocus);
    valueRow->addWidget(value, 1);
    valueRow->addWidget(eye);
    form->addRow(tr("Value"), valueRow);

    secret = new QCheckBox(tr("Hide the value in the list (an API key or token)"), this);
    secret->setChecked(variable.secret);
    forApps = new QCheckBox(tr("For apps (Dock, Finder, Spotlight)"), this);
    forApps->setChecked(variable.forApps);
    forShells = new QCheckBox(tr("For shells (Terminal, ~/.zprofile)"), this);
    forShells->setChecked(variable.forShells);
    form->addRow(secret);
    form->addRow(forApps);
    form->addRow(forShells);

    note = new QLineEdit(QString::fromStdString(variable.note), this);
    note->setPlaceholderText(tr("optional: what it's for"));
    note->setAccessibleName(tr("Note"));
    form->addRow(tr("Note"), note);
    stack->addLayout(form);

    _footnote = Style::plainLabel(tr("Hidden here only: environment variables are plain text in ~/.zprofile "
                                     "and the login agent, and any app you open can read them."),
                                  Style::TextStyle::caption, this);
    _footnote->setWordWrap(true);
    Style::setForeground(_footnote, Style::secondary());
    stack->addWidget(_footnote);

    issues = new IssueList({}, 6, this);
    stack->addWidget(issues);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    commit = new QPushButton(this->request.isNew ? tr("Add") : tr("Done"), this);
    commit->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(commit);
    stack->addLayout(buttons);

    // The draft follows the fields; enabled and id are never edited here.
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
        this->request.variable.name = text.toStdString();
        update();
    });
    connect(value, &QLineEdit::textChanged, this, [this](const QString& text) {
        this->request.variable.value = text.toStdString();
        update();
    });
    // The note changes the draft without calling update, so editing it never refreshes the
    // problems or the commit button.
    connect(note, &QLineEdit::textChanged, this,
            [this](const QString& text) { this->request.variable.note = text.toStdString(); });
    // Binds a checkbox to one bool member of the draft through a pointer-to-member, so the three
    // switches share one handler.
    auto bindSwitch = [this](QCheckBox* box, bool EnvVariable::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            this->request.variable.*field = on;
            update();
        });
    };
    bindSwitch(secret, &EnvVariable::secret);
    bindSwitch(forApps, &EnvVariable::forApps);
    bindSwitch(forShells, &EnvVariable::forShells);
    // The eye flips only the editor's own showValue flag and leaves the draft unchanged.
    connect(eye, &QToolButton::clicked, this, [this] {
        showValue = !showValue;
        update();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Saves only while commit is enabled, so a draft with problems or an empty name is not saved
    // even if clicked is emitted.
    connect(commit, &QPushButton::clicked, this, [this] {
        if (commit->isEnabled()) this->model.saveVariable(this->request.variable);
    });

    // Brings every derived state in line with the starting draft.
    update();
}

void VariableEditor::update() {
    const EnvVariable& draft = request.variable;
    // The value is masked only while the draft is secret and not revealed; a non-secret value
    // always shows in plain text, whatever showValue holds.
    const bool masked = draft.secret && !showValue;
    value->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // A masked value uses the dialog's font, and a shown value uses the monospaced one.
    value->setFont(masked ? font() : Style::monospaced(Style::TextStyle::body));
    eye->setVisible(draft.secret);
    // The icon shows the action the eye would take: eye.slash while the value is shown, eye while
    // it is hidden.
    const QString symbol = showValue ? QStringLiteral("eye.slash") : QStringLiteral("eye");
    eye->setIcon(ferrowind::symbolIcon(symbol));
    eye->setProperty("symbol", symbol);
    eye->setAccessibleName(showValue ? tr("Hide value") : tr("Show value"));
    _footnote->setVisible(draft.secret);

    std::vector<IssueMessage> messages;
    // Findings are computed against the model's working list with the draft in place of its
    // variable, so they reflect the list as it would be after saving.
    for (const std::string& problem : EnvPreviews::draftProblems(model.envConfig().variables, draft)) {
        messages.push_back({true, QString::fromStdString(problem)});
    }
    const bool clean = messages.empty();
    // With an empty name the list stays hidden even if it holds messages, and commit is off in
    // both cases. A fresh New Variable sheet therefore shows no problems and a disabled Add.
    issues->setVisible(!draft.name.empty() && !clean);
    issues->setMessages(std::move(messages));
    commit->setEnabled(!draft.name.empty() && clean);
}

}  // namespace quillfern

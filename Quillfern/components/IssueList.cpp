/*
 * Shows up to limit messages as rows of a severity icon beside a word-wrapped label, followed by a
 * caption that counts the messages left out. Every change rebuilds the whole layout from
 * _messages; the rows and the count label carry object names, so shownTexts and moreText can read
 * back what is displayed.
 */
#include "components/IssueList.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "components/Style.hpp"

namespace quillfern {

IssueList::IssueList(std::vector<IssueMessage> messages, int limit, QWidget* parent)
    : QWidget(parent), _messages(std::move(messages)), _limit(std::max(0, limit)) {
    stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    rebuild();
}

void IssueList::setMessages(std::vector<IssueMessage> messages) {
    if (messages == _messages) return;
    _messages = std::move(messages);
    rebuild();
}

void IssueList::rebuild() {
    // Each item is taken out and then both its widget and the item are deleted, which empties the
    // layout; more is reset because its label was among the deleted widgets.
    while (QLayoutItem* item = stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    more = nullptr;
    const QFont font = Style::font(Style::TextStyle::callout);
    const int iconSize = QFontMetrics(font).height();
    // For example, 7 messages with a limit of 5 give 5 rows and a count line for 2.
    const std::size_t shown = std::min<std::size_t>(_messages.size(), _limit);
    for (std::size_t i = 0; i < shown; ++i) {
        const IssueMessage& message = _messages[i];
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("issue"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // Aligning the icon to the top keeps it beside the first line when the text wraps.
        layout->addWidget(message.error ? Style::symbolLabel(QStringLiteral("xmark.octagon.fill"),
                                                             Style::red(), iconSize, row)
                                        : Style::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                                             Style::orange(), iconSize, row),
                          0, Qt::AlignTop);
        auto* text = Style::plainLabel(message.text, Style::TextStyle::callout, row);
        text->setObjectName(QStringLiteral("issueText"));
        text->setWordWrap(true);
        layout->addWidget(text, 1);
        row->setAccessibleName(message.text);
        stack->addWidget(row);
    }
    if (_messages.size() > shown) {
        more =
            Style::plainLabel(countText(tr("and %lld more"), static_cast<qint64>(_messages.size() - shown)),
                              Style::TextStyle::caption, this);
        more->setObjectName(QStringLiteral("more"));
        Style::setForeground(more, Style::secondary());
        stack->addWidget(more);
    }
}

QStringList IssueList::shownTexts() const {
    QStringList texts;
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* row = stack->itemAt(i)->widget();
        if (row && row->objectName() == QLatin1String("issue")) {
            texts << row->findChild<QLabel*>(QStringLiteral("issueText"))->text();
        }
    }
    return texts;
}

QString IssueList::moreText() const {
    return more ? more->text() : QString();
}

}  // namespace quillfern

#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace quillfern {

// One line of an IssueList.
struct IssueMessage {
    bool error = false;
    QString text;

    friend bool operator==(const IssueMessage&, const IssueMessage&) = default;
};

// Findings up to a limit, each with a red octagon (error) or an orange triangle (warning), then
// one line counting the rest.
class IssueList : public QWidget {
    Q_OBJECT

public:
    IssueList(std::vector<IssueMessage> messages, int limit, QWidget* parent = nullptr);

    const std::vector<IssueMessage>& messages() const { return _messages; }
    int limit() const { return _limit; }
    // The pages refill the list when their findings change; equal messages change nothing.
    void setMessages(std::vector<IssueMessage> messages);

    // What is shown, for the pages' tests: the texts of the rows in order, and the count line
    // ("" when there is none).
    QStringList shownTexts() const;
    QString moreText() const;

private:
    void rebuild();

    std::vector<IssueMessage> _messages;
    int _limit;
    QVBoxLayout* stack;
    QLabel* more = nullptr;
};

}  // namespace quillfern

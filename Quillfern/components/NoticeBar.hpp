#pragma once

#include <QWidget>
#include <functional>

#include "Notice.hpp"

class QLabel;
class QToolButton;

namespace quillfern {

class ClampedLabel;

// The outcome of the last operation at the foot of the main window: a success check or an
// error triangle, the text in at most three lines, and a button that dismisses it.
class NoticeBar : public QWidget {
    Q_OBJECT

public:
    NoticeBar(const Notice& notice, std::function<void()> dismiss, QWidget* parent = nullptr);

    const Notice& notice() const { return _notice; }
    // The main window shows each new notice in the same bar.
    void setNotice(const Notice& notice);
    QToolButton* dismissButton() const { return closeButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Notice _notice;
    std::function<void()> dismiss;
    QLabel* icon;
    ClampedLabel* text;
    QToolButton* closeButton;
};

}  // namespace quillfern

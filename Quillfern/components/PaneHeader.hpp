#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace quillfern {

class ClampedLabel;

// A page's large title with a secondary subtitle of at most three lines.
class PaneHeader : public QWidget {
    Q_OBJECT

public:
    PaneHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;

private:
    QLabel* titleLabel;
    ClampedLabel* subtitleLabel;
};

}  // namespace quillfern

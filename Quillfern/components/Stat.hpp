#pragma once

#include <QColor>
#include <QString>

#include "components/Panel.hpp"

class QLabel;

namespace quillfern {

class ClampedLabel;

// One figure of a page: a value in a tint over a one-line label.
class Stat : public Panel {
    Q_OBJECT

public:
    Stat(const QString& value, const QString& label, const QColor& tint, QWidget* parent = nullptr);

    QString value() const;
    QString label() const;
    QColor tint() const { return _tint; }
    // The pages refresh a figure in place.
    void set(const QString& value, const QString& label, const QColor& tint);

private:
    QLabel* valueLabel;
    ClampedLabel* captionLabel;
    QColor _tint;
};

}  // namespace quillfern

#pragma once

#include <QString>

#include "components/Panel.hpp"

class QLabel;

namespace quillfern {

// A block of generated file text in fixed-pitch glyphs, selectable; "(nothing)" when empty.
class CodeBox : public Panel {
    Q_OBJECT

public:
    explicit CodeBox(const QString& text, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    // What the box shows.
    QString shownText() const;

private:
    QString _text;
    QLabel* label;
};

}  // namespace quillfern

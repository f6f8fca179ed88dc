#pragma once

#include <QString>

#include "components/Panel.hpp"

class QPlainTextEdit;

namespace quillfern {

// A block of generated file text in fixed-pitch glyphs, selectable; "(nothing)" when empty.
// The text sits in a read-only plain text view as tall as its lines wrapped at the box's width,
// so every character shows; setting the same text again does nothing.
class CodeBox : public Panel {
    Q_OBJECT

public:
    explicit CodeBox(const QString& text, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    // What the box shows.
    QString shownText() const;
    // The view that shows it.
    QPlainTextEdit* view() const { return _view; }

private:
    void display(const QString& text);

    QString _text;
    QPlainTextEdit* _view;
};

}  // namespace quillfern

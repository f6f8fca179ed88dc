#pragma once

#include <QString>
#include <QWidget>

namespace quillfern {

// Plain text wrapped at word boundaries and cut after at most maxLines lines (the last one
// elided with "…"). maxLines 1 keeps the text on one line whatever the width.
class ClampedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ClampedLabel(const QString& text = {}, int maxLines = 1, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    int maxLines() const { return _maxLines; }
    // The lines shown at the given width, the last one elided when the text goes on.
    QStringList visibleLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString _text;
    int _maxLines;
};

}  // namespace quillfern

#pragma once

#include <QDialog>

#include "TextPreview.hpp"

class QPlainTextEdit;
class QPushButton;

namespace quillfern {

// A titled text in a sheet: the text (or "(empty)") selectable in a scrolled box, and "Done",
// which Return also presses, to close it.
class PreviewSheet : public QDialog {
    Q_OBJECT

public:
    explicit PreviewSheet(const TextPreview& preview, QWidget* parent = nullptr);

    const TextPreview& preview() const { return _preview; }
    QString shownText() const;
    // False while the tail of a large text is still being added.
    bool isComplete() const { return complete; }
    QPushButton* doneButton() const { return done; }

private:
    // Characters added per event-loop turn (about 20 ms of work), cut at a line end.
    static constexpr qsizetype sliceSize = 128 * 1024;
    static qsizetype sliceEnd(const QString& text, qsizetype start);
    void appendFrom(qsizetype start);

    TextPreview _preview;
    QPlainTextEdit* body;
    QPushButton* done;
    bool complete = true;
};

}  // namespace quillfern

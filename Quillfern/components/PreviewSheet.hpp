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
    QPushButton* doneButton() const { return done; }

private:
    TextPreview _preview;
    QPlainTextEdit* body;
    QPushButton* done;
};

}  // namespace quillfern

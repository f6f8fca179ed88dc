/*
 * Keeps at most one window-modal sheet in step with a subclass's request. sync compares the
 * request's identity with the open sheet's, then keeps, closes or replaces the sheet. While the
 * window is hidden it opens nothing, and the event filter calls sync again on the window's Show.
 */
#include "components/SheetPresenter.hpp"

#include <QDialog>
#include <QEvent>
#include <QWidget>

namespace quillfern {

SheetPresenter::SheetPresenter(QWidget* window) : QObject(window), window(window) {
    window->installEventFilter(this);
}

SheetPresenter::~SheetPresenter() {
    if (_sheet) {
        // The window is going: the request stays in the model for the next window.
        QDialog* sheet = _sheet;
        _sheet = nullptr;
        // Disconnecting first stops the finished handler from clearing the request while the sheet
        // is deleted.
        sheet->disconnect(this);
        delete sheet;
    }
}

void SheetPresenter::sync() {
    const std::optional<QString> identity = requestIdentity();
    if (!identity) {
        closeSheet();
        return;
    }
    if (_sheet && sheetIdentity == *identity) return;
    closeSheet();
    if (!window->isVisible()) return;  // opened by the window's next Show

    QDialog* sheet = makeSheet(window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    _sheet = sheet;
    sheetIdentity = *identity;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // closeSheet clears _sheet before closing, so a sheet the model closed leaves the request
        // alone.
        if (_sheet != sheet) return;  // closed by the model
        _sheet = nullptr;
        clearRequest();
    });
    sheet->open();
}

void SheetPresenter::closeSheet() {
    if (!_sheet) return;
    QDialog* sheet = _sheet;
    _sheet = nullptr;
    sheet->close();
}

bool SheetPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window && event->type() == QEvent::Show) sync();
    return QObject::eventFilter(watched, event);
}

}  // namespace quillfern

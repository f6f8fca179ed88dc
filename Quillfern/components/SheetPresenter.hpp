#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace quillfern {

// Shows a model request property as a window-modal sheet of one window: it opens a sheet when a
// request is set, keeps it while a request of the same identity is set, replaces it for another
// identity and closes it when the request is cleared. When the user closes the sheet, the
// request is cleared (that write always notifies). A request set while the window is hidden
// comes up when the window is next shown.
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    explicit SheetPresenter(QWidget* window);
    ~SheetPresenter() override;

    // The open sheet, if any.
    QDialog* sheet() const { return _sheet; }

protected:
    // The identity of the model's current request, or none when no request is set.
    virtual std::optional<QString> requestIdentity() const = 0;
    // A new sheet for the current request, parented to the window.
    virtual QDialog* makeSheet(QWidget* window) = 0;
    // Clears the model's request (the sheet was closed by the user).
    virtual void clearRequest() = 0;

    // Brings the sheet in line with the model's request; call on every change of it.
    void sync();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeSheet();

    QWidget* window;
    QPointer<QDialog> _sheet;
    QString sheetIdentity;
};

}  // namespace quillfern

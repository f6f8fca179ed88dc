#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <functional>

namespace quillfern {

// A page's rows table: a right click opens the context menu without changing the selection, and,
// where the page deletes rows by key, Delete or Backspace asks it to delete the selection.
class RowsTable : public QTableView {
public:
    // None: the keys do what the table does with them.
    std::function<void()> deleteRequested;

    using QTableView::QTableView;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) return;
        QTableView::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (deleteRequested && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
            event->modifiers() == Qt::NoModifier) {
            deleteRequested();
            return;
        }
        QTableView::keyPressEvent(event);
    }
};

}  // namespace quillfern

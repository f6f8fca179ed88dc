#pragma once

#include <QTableView>
#include <vector>

#include "quillfern/Uuid.hpp"

namespace quillfern {

class AppModel;
class InvalidLinesModel;

// The lines of the hosts file that are neither entries, blank nor comments: each raw line on one
// line with a "Remove Line" button that takes it out of the working document. A lazy view, so a
// file with many such lines stays quick; it shows up to five rows and scrolls beyond.
class InvalidLinesView : public QTableView {
    Q_OBJECT

public:
    explicit InvalidLinesView(AppModel& model, QWidget* parent = nullptr);

    int lineCount() const;
    QString rawText(int row) const;
    // What "Remove Line" on a row does.
    void removeRow(int row);

    QSize sizeHint() const override;

private:
    void refresh();

    AppModel& model;
    InvalidLinesModel* lines;
};

}  // namespace quillfern

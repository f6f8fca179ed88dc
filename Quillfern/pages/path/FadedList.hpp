#pragma once

#include <QListView>

namespace quillfern {

// A list view drawn at an opacity over what lies behind it: its frame and background are painted
// faded here, its rows by a delegate that asks opacityOf. (A graphics effect on a scroll area
// leaves the viewport's old pixels under the faded picture.)
class FadedList : public QListView {
public:
    using QListView::QListView;

    qreal opacity() const { return _opacity; }
    void setOpacity(qreal opacity);
    // The opacity a delegate paints the rows of that view at: 1 unless it is a faded list.
    static qreal opacityOf(const QWidget* list);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _opacity = 1.0;
};

}  // namespace quillfern

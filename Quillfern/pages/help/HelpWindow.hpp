#pragma once

#include <QWidget>

namespace quillfern {

class WindowRegistry;

// The help page: a header, six cards (one per area of the application) and the catalogue
// footer, in a vertical scroll view. Fixed texts; reads no model.
class HelpView : public QWidget {
    Q_OBJECT

public:
    explicit HelpView(QWidget* parent = nullptr);

    // The two cards whose texts are put together from pieces.
    static QString hostsCardText();
    static QString pathCardText();
};

// The help window, scene "help": "Quillfern Help", 760 × 560, holding a HelpView.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    // The registry opens and raises it; the content needs nothing from it.
    explicit HelpWindow(WindowRegistry& registry, QWidget* parent = nullptr);
};

}  // namespace quillfern

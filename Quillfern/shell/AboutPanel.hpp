#pragma once

#include <QDialog>

namespace quillfern {

// The About panel: the application's icon, name and version, and three lines of credits in the
// small font and the secondary colour. One panel per process, made on first use.
class AboutPanel : public QDialog {
    Q_OBJECT

public:
    explicit AboutPanel(QWidget* parent = nullptr);

    // The credits: three lines joined by line feeds, the maker's web-site host and the support
    // address taken from the build.
    static QString credits();
};

// Shows the one About panel in front, also when the application was in the background.
AboutPanel* showAboutPanel();

}  // namespace quillfern

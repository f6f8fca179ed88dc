/*
 * Asks the user for one or more folders through a window-modal Qt file dialog. It returns nothing
 * on cancel, and otherwise the chosen paths as UTF-8 strings.
 */
#include "pages/path/FolderPanel.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

namespace quillfern::FolderPanel {

std::optional<std::vector<std::string>> choose(const QString& prompt) {
    QFileDialog panel(QApplication::activeWindow());
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own panel, so that several folders can be chosen at once.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog's inner list and tree views are switched to extended selection, so several
    // folders can be picked.
    for (auto* view : panel.findChildren<QAbstractItemView*>()) {
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view)) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    panel.setLabelText(QFileDialog::Accept, prompt);
    panel.setWindowModality(Qt::WindowModal);
    // Cancelling gives nullopt, which is distinct from an empty vector.
    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> folders;
    for (const QString& folder : panel.selectedFiles()) folders.push_back(folder.toStdString());
    return folders;
}

}  // namespace quillfern::FolderPanel

/*
 * Asks for one existing folder in a modal dialog and returns its path, or nothing when the user
 * cancels.
 */
#include "app/QtFolderPicker.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace brimvale {

std::optional<std::filesystem::path> QtFolderPicker::chooseFolder(const FolderPickerRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Read-only mode takes away the dialog's means of creating folders, hence the negation.
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.confirmCaption));
    // The chooser has no message line of its own; its title carries the message.
    dialog.setWindowTitle(QString::fromStdString(request.message));
    if (request.initialFolder) {
        // Paths cross between the file system's bytes and QString through decodeName() and, on the
        // way back, encodeName(), so both directions use the same file name encoding.
        dialog.setDirectory(QFile::decodeName(request.initialFolder->c_str()));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QByteArray bytes = QFile::encodeName(dialog.selectedFiles().constFirst());
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace brimvale

#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>

class QLabel;
class QMimeData;
class QWidget;

namespace brimvale {

// Text for the screen: model texts are UTF-8; bytes that are not valid UTF-8 show as replacement marks.
QString displayText(const std::string& text);
// A path on one line: control characters of its names show escaped ("\r", "\n"), and so do
// bidirectional controls, so a name never shows in another order than stored.
QString displayPath(const std::filesystem::path& path);
// A name shown the same way.
QString displayedNameText(const std::string& name);

// A tooltip that shows `text` literally: markup in a file name is escaped, line feeds stay line breaks.
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);

// A label that never interprets its text as markup.
QLabel* makePlainLabel(const QString& text = {}, QWidget* parent = nullptr);

// The first local file of a drop, as the path's own bytes; nothing when the drop carries no local file
// (web addresses, remote files, plain text and relative file names are not accepted).
std::optional<std::filesystem::path> firstLocalFile(const QMimeData* mimeData);

} // namespace brimvale

#pragma once

#include "platform/DisplayedText.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QMimeData;
class QWidget;

namespace brimvale {

// The one step from the model's texts to the screen's. Every text a person reads in the main window
// (labels, tooltips, accessible names and descriptions, alerts, menu items) is made here: control
// characters, C1 controls and the characters that hide themselves or reorder the text around them show
// escaped ("\x1B", "\u202E"), whatever the model forgot, so a name from a drive, a file or the user can
// never forge, hide or reverse what the window says. Bytes that are not UTF-8 show as replacement marks.

// A model text on one line: every control shows escaped, line feeds too.
QString displayText(std::string_view text);
// A model text of several lines: each line as displayText, one under another. The only line breaks a
// model text puts on screen are the breaks between its lines.
QString displayLines(const TextLines& text);
// A path on one line, shown the same way.
QString displayPath(const std::filesystem::path& path);
// A text already in Qt's form, made safe the same way, except that its line feeds stay line breaks: they
// were made by this step (displayLines) or are the window's own. The setters below pass what they are
// given through it.
QString screenText(const QString& text);

// The user's own input written back into the field they type in: their characters as typed, not escaped
// (the field edits the name itself; everything that shows it elsewhere goes through displayText).
QString editableText(std::string_view text);

// A tooltip that shows `text` literally: markup in a file name is escaped, line feeds stay line breaks.
QString plainToolTip(const QString& text);
// Sets that tooltip, and the same text as the accessible description a screen reader reads (Qt would
// read it the tooltip's markup), unless the widget has a description of its own.
void setPlainToolTip(QWidget* widget, const QString& text);
// The accessible name, passed through screenText.
void setScreenAccessibleName(QWidget* widget, const QString& text);

// A label that never interprets its text as markup and whose text never sets its width (an ElidedLabel:
// shortened at the end, or in the middle for a name or a path; broken anywhere once word wrap is on).
QLabel* makePlainLabel(const QString& text = {}, QWidget* parent = nullptr,
                       Qt::TextElideMode elide = Qt::ElideRight);

// The first local file of a drop, as the path's own bytes; nothing when the drop carries no local file
// (web addresses, remote files, plain text and relative file names are not accepted).
std::optional<std::filesystem::path> firstLocalFile(const QMimeData* mimeData);

} // namespace brimvale

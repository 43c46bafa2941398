#pragma once

class QScrollArea;
class QString;
class QWidget;

namespace brimvale {

// A frameless vertical scroll area that shows its parent's background through it, holding `content`
// at the area's width; `name` is what a screen reader calls it.
QScrollArea* makeClearScrollArea(QWidget* content, const QString& name, QWidget* parent);

} // namespace brimvale

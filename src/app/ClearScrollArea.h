#pragma once

class QScrollArea;
class QWidget;

namespace brimvale {

// A frameless vertical scroll area that shows its parent's background through it, holding `content`
// at the area's width.
QScrollArea* makeClearScrollArea(QWidget* content, QWidget* parent);

} // namespace brimvale

#pragma once

#include <QLayoutItem>
#include <QVBoxLayout>
#include <QWidget>

namespace brimvale {

// Deletes the widgets of a layout that holds only generated lines.
inline void clearLines(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace brimvale

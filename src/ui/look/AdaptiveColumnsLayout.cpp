/*
 * Lays out items in a grid whose column count follows the width. Measuring and placing share one
 * routine, arrange: heightForWidth runs it without moving anything, setGeometry runs it again to
 * apply the result. This keeps the promised height and the real one in step.
 */
#include "ui/look/AdaptiveColumnsLayout.h"

#include <QWidget>
#include <algorithm>

namespace brimvale {

AdaptiveColumnsLayout::AdaptiveColumnsLayout(int minimumColumnWidth, int rowSpacing, int columnSpacing,
                                             QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth), rowSpacing_(rowSpacing),
      columnSpacing_(columnSpacing) {
    // arrange fills the whole rectangle without reading the margins, so they are set to zero.
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveColumnsLayout::~AdaptiveColumnsLayout() {
    // The layout owns its items until takeAt hands one out.
    for (QLayoutItem* item : items_) {
        delete item;
    }
}

void AdaptiveColumnsLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
}

int AdaptiveColumnsLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* AdaptiveColumnsLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* AdaptiveColumnsLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    // Later items move down one index, and the caller now has to delete the returned item.
    items_.erase(items_.begin() + index);
    return item;
}

int AdaptiveColumnsLayout::columnsFor(int width) const {
    // n columns have n - 1 gaps, so one gap is added to the width before dividing. With a minimum
    // of 200 and a gap of 10, width 620 gives 630 / 210 = 3 columns and 619 gives 2. A narrower
    // width still gets one.
    return std::max(1, (width + columnSpacing_) / (minimumColumnWidth_ + columnSpacing_));
}

QSize AdaptiveColumnsLayout::sizeHint() const {
    const int columns = std::max(1, count());
    // The preferred width puts every item in a single row.
    const int width = columns * minimumColumnWidth_ + (columns - 1) * columnSpacing_;
    return {width, heightForWidth(width)};
}

QSize AdaptiveColumnsLayout::minimumSize() const {
    return {minimumColumnWidth_, heightForWidth(minimumColumnWidth_)};
}

int AdaptiveColumnsLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveColumnsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveColumnsLayout::arrange(const QRect& rect, bool apply) const {
    std::vector<QLayoutItem*> shown;
    // Items that report themselves empty, such as hidden widgets, take no cell and leave no hole.
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(shown),
                 [](QLayoutItem* item) { return !item->isEmpty(); });
    if (shown.empty()) {
        return 0;
    }
    const int columns = columnsFor(rect.width());
    // Width 500 with those numbers gives 2 columns of (500 - 10) / 2 = 245. Pixels lost in the
    // division stay unused at the right.
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * columnSpacing_) / columns);
    int y = rect.y();
    for (std::size_t first = 0; first < shown.size(); first += static_cast<std::size_t>(columns)) {
        int rowHeight = 0;
        const std::size_t end = std::min(shown.size(), first + static_cast<std::size_t>(columns));
        for (std::size_t index = first; index < end; ++index) {
            rowHeight = std::max(rowHeight, shown[index]->sizeHint().height());
        }
        if (apply) {
            for (std::size_t index = first; index < end; ++index) {
                const int column = static_cast<int>(index - first);
                shown[index]->setGeometry(
                    QRect(rect.x() + column * (columnWidth + columnSpacing_), y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + rowSpacing_;
    }
    // Drops the gap added after the last row: heights 30 and 20 with a gap of 8 advance y by 66
    // and return 58.
    return y - rowSpacing_ - rect.y();
}

} // namespace brimvale

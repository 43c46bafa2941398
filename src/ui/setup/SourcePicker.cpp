/*
 * Lists the mounted sources in a combo box and keeps its choice and the model's selected source in
 * step. Row 0 is the prompt, and row n + 1 belongs to items_[n]; every insertion and removal has
 * to keep this pairing. refresh() carries model changes into the rows, and choose() carries the
 * user's pick back.
 */
#include "ui/setup/SourcePicker.h"

#include "model/AppModel.h"
#include "platform/PathText.h"
#include "ui/text/PlainText.h"

#include <algorithm>

namespace brimvale {

SourcePicker::SourcePicker(AppModel& model, QWidget* parent) : QComboBox(parent), model_(model) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    connect(this, &QComboBox::activated, this, &SourcePicker::choose);
    refresh();
}

void SourcePicker::refresh() {
    refreshing_ = true;
    const std::vector<std::filesystem::path>& sources = model_.availableSources();
    if (count() == 0) {
        addItem(QStringLiteral("Select mounted source"));
    }
    if (sources != items_ && !updateItemsInPlace(sources)) {
        // Reordered: rebuilt from the start.
        while (count() > 1) {
            removeItem(count() - 1);
        }
        items_.clear();
        // With items_ empty nothing can be out of order, so this second pass fills the list
        // completely.
        updateItemsInPlace(sources);
    }
    int index = 0;
    if (const auto& selected = model_.selectedSourceURL()) {
        const auto found = std::find(items_.begin(), items_.end(), *selected);
        // A selected source that is not among the available ones shows the prompt, while the model
        // keeps its selection.
        index = found == items_.end() ? 0 : static_cast<int>(found - items_.begin()) + 1;
    }
    if (currentIndex() != index) {
        setCurrentIndex(index);
    }
    refreshing_ = false;
}

bool SourcePicker::updateItemsInPlace(const std::vector<std::filesystem::path>& sources) {
    // Items are removed and inserted one by one, never cleared, so an open list keeps its highlighted
    // item and its chosen one (the view's indexes follow the rows).
    for (std::size_t index = items_.size(); index-- > 0;) {
        if (std::find(sources.begin(), sources.end(), items_[index]) == sources.end()) {
            removeItem(static_cast<int>(index) + 1);
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    std::size_t next = 0;
    for (const std::filesystem::path& source : sources) {
        if (next < items_.size() && items_[next] == source) {
            ++next;
            continue;
        }
        // Finding the source further on means the order changed: items A, B against sources B, A
        // stop here at B. With items A, C against A, B, C, B is not found and goes into row 2.
        if (std::find(items_.begin() + static_cast<std::ptrdiff_t>(next), items_.end(), source) !=
            items_.end()) {
            return false;
        }
        insertItem(static_cast<int>(next) + 1, displayText(lastPathComponent(source)));
        setItemData(static_cast<int>(next) + 1, plainToolTip(displayPath(source)), Qt::ToolTipRole);
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(next), source);
        ++next;
    }
    return true;
}

void SourcePicker::choose(int index) {
    if (refreshing_) {
        return;
    }
    // The prompt in row 0 clears the source; row 3 stands for items_[2].
    if (index <= 0 || index > static_cast<int>(items_.size())) {
        model_.setSelectedSourceURL(std::nullopt);
    } else {
        model_.setSelectedSourceURL(items_[static_cast<std::size_t>(index - 1)]);
    }
}

} // namespace brimvale

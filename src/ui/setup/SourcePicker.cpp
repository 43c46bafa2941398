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
    if (count() == 0 || sources != items_) {
        items_ = sources;
        clear();
        addItem(QStringLiteral("Select mounted source"));
        for (const std::filesystem::path& source : items_) {
            addItem(displayText(lastPathComponent(source)));
            setItemData(count() - 1, plainToolTip(displayPath(source)), Qt::ToolTipRole);
        }
    }
    int index = 0;
    if (const auto& selected = model_.selectedSourceURL()) {
        const auto found = std::find(items_.begin(), items_.end(), *selected);
        index = found == items_.end() ? 0 : static_cast<int>(found - items_.begin()) + 1;
    }
    if (currentIndex() != index) {
        setCurrentIndex(index);
    }
    refreshing_ = false;
}

void SourcePicker::choose(int index) {
    if (refreshing_) {
        return;
    }
    if (index <= 0 || index > static_cast<int>(items_.size())) {
        model_.setSelectedSourceURL(std::nullopt);
    } else {
        model_.setSelectedSourceURL(items_[static_cast<std::size_t>(index - 1)]);
    }
}

} // namespace brimvale

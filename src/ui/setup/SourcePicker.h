#pragma once

#include <QComboBox>
#include <filesystem>
#include <vector>

namespace brimvale {

class AppModel;

// The mounted-source pop-up: "Select mounted source" (no source), then one item per available source by
// its folder name; bound both ways to the model's selected source.
class SourcePicker final : public QComboBox {
    Q_OBJECT
public:
    explicit SourcePicker(AppModel& model, QWidget* parent = nullptr);

    // Rebuilds the items from the model when they changed and shows the current selection.
    void refresh();

private:
    void choose(int index);
    // Brings the items to `sources` without rebuilding them; false when the order of the items already
    // there changed.
    bool updateItemsInPlace(const std::vector<std::filesystem::path>& sources);

    AppModel& model_;
    std::vector<std::filesystem::path> items_;
    bool refreshing_ = false;
};

} // namespace brimvale

#pragma once

#include "ui/setup/DropZoneFrame.h"

class QLabel;

namespace brimvale {

class AppModel;
class DropZoneLabel;
class ElidedLabel;
class ScalableBundleIllustration;
class SourcePicker;
class SymbolLabel;

// The source zone: large with a picture and the mounted-source picker in the first-run layout, one
// line in the compact row.
class SourceDropZone final : public DropZoneFrame {
    Q_OBJECT
public:
    SourceDropZone(AppModel& model, bool expanded, QWidget* parent = nullptr);

    // Shows the model's selected source, or the placeholder.
    void refresh();
    void setTargeted(bool targeted) override;

    QString shownText() const;
    bool showsPath() const;
    SourcePicker* picker() const { return picker_; }

private:
    AppModel& model_;
    bool expanded_;
    ScalableBundleIllustration* illustration_ = nullptr;
    SymbolLabel* icon_ = nullptr;
    ElidedLabel* text_ = nullptr;
    SourcePicker* picker_ = nullptr;
    DropZoneLabel* compactLabel_ = nullptr;
};

} // namespace brimvale

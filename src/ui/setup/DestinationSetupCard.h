#pragma once

#include "ui/setup/DropZoneFrame.h"

namespace brimvale {

class CapsuleLabel;
class ElidedLabel;
class NumberedDriveIcon;

// A large numbered destination card of the first-run layout: title, optional badge and the path or a
// hint; takes drops and clicks.
class DestinationSetupCard final : public DropZoneFrame {
    Q_OBJECT
public:
    DestinationSetupCard(int number, const QString& title, bool isOptional, QWidget* parent = nullptr);

    // `isPath`: the subtitle is a path (monospaced).
    void setSubtitle(const QString& subtitle, bool isPath);
    void setTargeted(bool targeted) override;

    QString subtitle() const;

private:
    NumberedDriveIcon* icon_;
    ElidedLabel* subtitle_;
};

} // namespace brimvale

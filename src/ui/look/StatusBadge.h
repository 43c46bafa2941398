#pragma once

#include "engine/BatchJobStatus.h"
#include "ui/look/StatusVisuals.h"

#include <QWidget>

namespace brimvale {

class CapsuleLabel;

// The status capsule of a job: its word in the status colour on that colour at 0.18.
class StatusBadge final : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(QWidget* parent = nullptr);

    void setState(BatchJobStatus status, bool verificationCompleted, bool sourceChanged);
    const StatusBadgeStyle& style() const { return style_; }

private:
    CapsuleLabel* capsule_;
    StatusBadgeStyle style_;
};

} // namespace brimvale

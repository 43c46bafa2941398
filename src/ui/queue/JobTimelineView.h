#pragma once

#include "ui/queue/JobTimelineSteps.h"

#include <QWidget>
#include <array>

namespace brimvale {

// The five-step strip of an expanded job row: a dot and a title per step, joined by thin connectors.
class JobTimelineView final : public QWidget {
    Q_OBJECT
public:
    explicit JobTimelineView(QWidget* parent = nullptr);

    void setSteps(const std::array<JobTimelineStep, 5>& steps);
    const std::array<JobTimelineStep, 5>& steps() const { return steps_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont(const JobTimelineStep& step) const;

    std::array<JobTimelineStep, 5> steps_;
};

} // namespace brimvale

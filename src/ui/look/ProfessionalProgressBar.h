#pragma once

#include "engine/BatchJobStatus.h"

#include <QImage>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace brimvale {

// A job's status-coloured progress bar, 14 points high, with a moving highlight while the job works.
class ProfessionalProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit ProfessionalProgressBar(QWidget* parent = nullptr);

    // `progress` as the job has it: not clamped by the caller.
    void setState(double progress, BatchJobStatus status, bool isPaused);

    double progress() const { return progress_; }
    BatchJobStatus status() const { return status_; }
    // The drawn fill, 0...1.
    double shownFraction() const;
    bool isShimmering() const;

    QSize sizeHint() const override { return {200, 14}; }
    QSize minimumSizeHint() const override { return {20, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateShimmer();

    double progress_ = 0;
    double drawnFraction_ = 0;
    BatchJobStatus status_ = BatchJobStatus::queued;
    bool isPaused_ = false;
    QVariantAnimation* animation_;
    QTimer* shimmerTimer_;
    qint64 shimmerStartedAt_ = 0;
    // The blurred shadow under the fill, made again when the fill's width or colour changes.
    QImage glow_;
    double glowWidth_ = -1;
    QColor glowColour_;
};

} // namespace brimvale

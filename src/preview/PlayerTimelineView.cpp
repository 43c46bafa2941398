/*
 * Shows where playback stands and lets the user move it. Store signals for time and duration both
 * end in showPosition, which re-reads the store and passes the values to the scrubber and the two
 * labels, while waveform changes go straight to the scrubber. In the other direction, a scrub
 * fraction becomes seconds and goes to the store's seek. The view keeps no copy of the time
 * itself.
 */
#include "preview/PlayerTimelineView.h"

#include "preview/CameraCardPreviewStore.h"
#include "preview/PlayerPanelMapping.h"
#include "preview/PreviewLook.h"
#include "preview/WaveformScrubberView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

namespace brimvale {

PlayerTimelineView::PlayerTimelineView(CameraCardPreviewStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    scrubber_ = new WaveformScrubberView(this);
    // The duration is read when the user seeks, not when the view is built, so the fraction is
    // applied to the store's current duration.
    scrubber_->setSeekAction(
        [this](double fraction) { store_.seek(scrubberSeekSeconds(fraction, store_.playbackDuration())); });
    column->addWidget(scrubber_);

    auto* times = new QHBoxLayout;
    elapsed_ = new QLabel(this);
    duration_ = new QLabel(this);
    for (QLabel* label : {elapsed_, duration_}) {
        stylePreviewLabel(label, PreviewTextStyle::caption, PreviewTone::secondary, QFont::Normal,
                          PreviewDigits::monospaced);
    }
    elapsed_->setAccessibleName(QStringLiteral("Elapsed time"));
    duration_->setAccessibleName(QStringLiteral("Duration"));
    times->addWidget(elapsed_);
    times->addStretch(1);
    times->addWidget(duration_);
    column->addLayout(times);

    connect(&store_, &CameraCardPreviewStore::playbackCurrentTimeChanged, this,
            &PlayerTimelineView::showPosition);
    connect(&store_, &CameraCardPreviewStore::playbackDurationChanged, this,
            &PlayerTimelineView::showPosition);
    connect(&store_, &CameraCardPreviewStore::waveformSamplesChanged, this,
            [this] { scrubber_->setSamples(store_.waveformSamples()); });
    // The signals report only later changes, so what the store already holds is loaded here, once
    // the scrubber and labels exist.
    scrubber_->setSamples(store_.waveformSamples());
    showPosition();
}

QString PlayerTimelineView::elapsedText() const {
    return elapsed_->text();
}

QString PlayerTimelineView::durationText() const {
    return duration_->text();
}

void PlayerTimelineView::showPosition() {
    scrubber_->setDuration(store_.playbackDuration());
    scrubber_->setProgress(timelineProgress(store_.playbackCurrentTime(), store_.playbackDuration()));
    // A named label reads its name to assistive tools; the time goes with it as its description.
    for (const auto& [label, seconds] : {std::pair{elapsed_, store_.playbackCurrentTime()},
                                         std::pair{duration_, store_.playbackDuration()}}) {
        const QString text = timelineTimeText(seconds);
        // When the text comes out the same, the label and its description are left alone, which
        // spares needless updates.
        if (label->text() != text) {
            label->setText(text);
            label->setAccessibleDescription(text);
        }
    }
}

} // namespace brimvale

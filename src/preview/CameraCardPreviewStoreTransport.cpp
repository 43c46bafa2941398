/*
 * Turns selecting, playing, seeking and rate changes into steps on the player, or into a new
 * preparation when no open player can serve them. selectClip resets the playback state first;
 * togglePlayback, startPlayback and seek then either drive player_ or hand preparePlayer a clip, a
 * play flag and a start time. playbackCurrentTime_ counts from the start of the clip, whereas a
 * video's player counts from activeProxyStartTime_, so seek converts between the two. Requests
 * made while a preparation runs are kept as copies of pendingPlaybackToken_.
 */
#include "playback/MediaPlayer.h"
#include "preview/CameraCardPreviewStore.h"

#include <algorithm>
#include <cmath>

namespace brimvale {

void CameraCardPreviewStore::selectClip(const CameraCardClip& clip) {
    // Must be tested before selectedClipID_ is assigned below. Selecting the same clip again
    // leaves the counter alone but still runs the whole reset.
    if (selectedClipID_ != clip.id) {
        // Builds ahead for the clip left behind stop at their next cancel test.
        ++playbackShared_->selection;
    }
    assign(selectedClipID_, std::optional<std::string>(clip.id),
           &CameraCardPreviewStore::selectedClipIDChanged);
    renewPlaybackToken();
    teardownPlayerObservers();
    releasePlayer();
    activePlaybackKey_.reset();
    activeChannels_ = {};
    preparationFailed_ = false;
    previewSegmentByPlaybackKey_.clear();

    // An unknown duration is published as 0, while activeSourceDuration_ stays empty, so the two
    // can still be told apart.
    const auto duration = knownDurationOf(clip);
    assign(playbackCurrentTime_, 0.0, &CameraCardPreviewStore::playbackCurrentTimeChanged);
    assign(playbackDuration_, duration.value_or(0.0), &CameraCardPreviewStore::playbackDurationChanged);
    activeProxyStartTime_ = 0;
    activeProxyDuration_ = 0;
    activeSourceDuration_ = duration;
    assign(isPlaying_, false, &CameraCardPreviewStore::isPlayingChanged);
    assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
    resetMeters();
    assign(detectedAudioChannels_, clip.audioChannels.value_or(0),
           &CameraCardPreviewStore::detectedAudioChannelsChanged);
    assign(waveformSamples_, std::vector<float>{}, &CameraCardPreviewStore::waveformSamplesChanged);

    const bool photo = clip.mediaKind == SourcePreviewMediaKind::photo;
    assign(playbackStatusText_, std::string(photo ? "Photo selected." : playbackMediaSelectedStatus),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    if (clip.mediaKind == SourcePreviewMediaKind::audio) {
        prepareSourceWaveform(clip, false);
    } else if (!photo) {
        learnNativePlayback(clip);
    }
}

const CameraCardClip* CameraCardPreviewStore::selectedClip() const {
    if (!selectedClipID_) {
        return nullptr;
    }
    // The pointer leads into clips_ and lasts only as long as that element stays in place, which
    // is why callers here copy the clip before preparing it.
    const int index = indexOfClip(*selectedClipID_);
    return index < 0 ? nullptr : &clips_[static_cast<std::size_t>(index)];
}

void CameraCardPreviewStore::togglePlayback() {
    if (player_) {
        if (isPlaying_) {
            // `isPlaying` follows at the observer's next tick.
            player_->pause();
        } else {
            startPlayback();
        }
        return;
    }
    const CameraCardClip* clip = selectedClip();
    if (clip && clip->mediaKind != SourcePreviewMediaKind::photo) {
        // Starts at the current time rather than 0, so a seek made before there was a player is
        // honoured.
        preparePlayer(CameraCardClip(*clip), true, playbackCurrentTime_);
    }
}

void CameraCardPreviewStore::startPlayback() {
    if (!player_) {
        // Back to Start with a player outside the first segment prepares that one: it plays once ready.
        if (isPreparingPlayback_) {
            playWhenPrepared_ = pendingPlaybackToken_;
        }
        return;
    }
    if (endedOnLastSegment()) {
        // The segment player would only play its own last segment again.
        if (const CameraCardClip* clip = selectedClip()) {
            preparePlayer(CameraCardClip(*clip), true, 0.0);
        }
        return;
    }
    if (const CameraCardClip* clip = selectedClip()) {
        prepareSourceWaveform(CameraCardClip(*clip), true);
    }
    // setPlaybackRate reaches the player only during playback, so a rate chosen while paused is
    // applied here.
    player_->setRate(playbackRate_);
    player_->play();
    assign(isPlaying_, true, &CameraCardPreviewStore::isPlayingChanged);
}

void CameraCardPreviewStore::backToStart() {
    // Read before seeking, because seek may replace the player with a preparation; startPlayback
    // then records the wish to play instead.
    const bool hadPlayer = player_ != nullptr;
    seek(0);
    if (hadPlayer) {
        startPlayback();
    } else if (isPreparingPlayback_) {
        startAtZeroWhenPrepared_ = pendingPlaybackToken_;
    }
}

void CameraCardPreviewStore::seek(double seconds) {
    if (!std::isfinite(seconds)) {
        return;
    }
    // The upper bound is at least 0.01, which keeps the clamp's limits in order for an unknown
    // duration. With a duration of 60, 75 becomes 60.
    const double target = std::clamp(seconds, 0.0, std::max(playbackDuration_, 0.01));
    assign(playbackCurrentTime_, target, &CameraCardPreviewStore::playbackCurrentTimeChanged);
    if (!player_) {
        updateMeters();
        return;
    }
    const CameraCardClip* clip = selectedClip();
    if (clip && clip->mediaKind == SourcePreviewMediaKind::video) {
        const double start = activeProxyStartTime_;
        const double window = std::max(activeProxyDuration_, 0.01);
        // The window includes its start but not its end. With a start of 30 and a length of 30, 45
        // seeks the player to 15, while 60 prepares another segment.
        if (target < start || target >= start + window) {
            preparePlayer(CameraCardClip(*clip), isPlaying_, target);
            return;
        }
        player_->seek(target - start);
    } else {
        player_->seek(target);
    }
    updateMeters();
}

void CameraCardPreviewStore::setPlaybackRate(double rate) {
    if (!std::isfinite(rate)) {
        return;
    }
    assign(playbackRate_, std::clamp(rate, 0.5, 2.0), &CameraCardPreviewStore::playbackRateChanged);
    if (isPlaying_ && player_) {
        player_->setRate(playbackRate_);
    }
}

void CameraCardPreviewStore::togglePreviewChannel(int index) {
    if (index < 0 || index >= static_cast<int>(previewChannelEnabled_.size())) {
        return;
    }
    auto enabled = previewChannelEnabled_;
    enabled[static_cast<std::size_t>(index)] = !enabled[static_cast<std::size_t>(index)];
    assign(previewChannelEnabled_, std::move(enabled), &CameraCardPreviewStore::previewChannelEnabledChanged);
    // Heard at the next callback, a proxy segment's too: proxies keep their channels, so nothing is built
    // again.
    audioChannelMaskState_->setEnabled(previewChannelEnabled_);
    updateMeters();
}

bool CameraCardPreviewStore::previewChannelIsEnabled(int index) const {
    // An index outside the array counts as enabled, whereas togglePreviewChannel ignores it.
    return index < 0 || index >= static_cast<int>(previewChannelEnabled_.size()) ||
           previewChannelEnabled_[static_cast<std::size_t>(index)];
}

} // namespace brimvale

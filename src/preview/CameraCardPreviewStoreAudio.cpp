/*
 * Turns the sound of clips and playback segments into the waveform, the detected channel count and
 * the meters. Each prepare method first looks in a cache by clip id or playback key; on a miss it
 * queues an analysis and posts the result back to the main thread, where a deliver method checks
 * it and merges it. Queued work carries copies of its inputs and the load token, so a result from
 * an earlier load is dropped on arrival. The meters read the envelope of what plays and fall back
 * to the whole-clip envelope, so both caches feed them.
 */
#include "playback/ChannelPlan.h"
#include "playback/MediaDecoder.h"
#include "playback/TrackEnvelope.h"
#include "playback/WaveformMath.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/StoreThreading.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <mutex>

namespace brimvale {

namespace {

// Each analysis below is asked for this many channels, as many as the initial meter and
// channel-switch vectors hold.
constexpr int analysedChannels = 4;
// How long a lazy waveform request holds back before it starts reading the file.
constexpr auto lazyWaveformDelay = std::chrono::milliseconds(1500);

// Waits `delay` unless stopped first; false when stopped.
bool waitUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds delay) {
    // Nothing ever notifies this condition variable: the wait ends by time-out or by the stop
    // request, which wakes the token overload at once. The constant false predicate absorbs
    // spurious wake-ups.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, delay, [] { return false; });
    // The wait returns the predicate's value, false in both cases, so the token itself has to tell
    // a stop from an elapsed delay.
    return !stop.stop_requested();
}

// A video whose whole-clip envelope needs ffmpeg: one the player cannot open itself, within the budget.
bool videoNeedsProxy(const std::filesystem::path& file, std::chrono::milliseconds budget,
                     const std::stop_token& stop) {
    // Lower-cased so that "CLIP.MOV" is compared as ".mov". Other containers are answered from the
    // name alone, without opening the file.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".mov" && extension != ".mp4" && extension != ".m4v") {
        return true;
    }
    // The extension is only a first filter: a file with an accepted one that the decoder still
    // can't open within the budget needs ffmpeg too.
    return MediaDecoder::open(file, 48000, budget, stopCheck(stop)) == nullptr;
}

} // namespace

// Called on the main thread before work is queued, because it reads the current stop source and
// source folder. The work then keeps this copy, which stays tied to the load that was current when
// it was asked for.
EnvelopeAnalysisOptions CameraCardPreviewStore::envelopeAnalysisOptions() const {
    EnvelopeAnalysisOptions options;
    options.probe.tools = options_.tools;
    options.probe.timeout = options_.ffprobeTimeout;
    // The same stop check serves the probe and the analysis, so stopping the load reaches both.
    options.probe.shouldStop = stopCheck(loadStop_.get_token());
    options.shouldStop = options.probe.shouldStop;
    if (sourceURL_) {
        options.scope = *sourceURL_;
    }
    return options;
}

// The count only grows here: with 4 already detected, a later envelope of 2 channels leaves it at
// 4. A partial or narrower reading therefore can't hide channels found earlier.
void CameraCardPreviewStore::raiseDetectedAudioChannels(int channels) {
    assign(detectedAudioChannels_, std::max(detectedAudioChannels_, channels),
           &CameraCardPreviewStore::detectedAudioChannelsChanged);
}

// For an envelope that spans the whole timeline. It is merged with the bars already shown, and the
// signal goes out only if a bar changed.
void CameraCardPreviewStore::mergeIntoWaveform(const AudioMeterEnvelope& envelope) {
    assign(waveformSamples_,
           mergeTimelineWaveform(waveformSamples_, mergeWaveform(envelope), waveformBarCount),
           &CameraCardPreviewStore::waveformSamplesChanged);
}

// For an envelope that covers only part of the clip: `start` and `duration` are seconds of the
// clip, and the clip's length is needed to place them among the bars.
void CameraCardPreviewStore::mergeIntoWaveformOver(const AudioMeterEnvelope& envelope, double start,
                                                   double duration) {
    // The player's duration wins once it is above zero. Before that the duration held for the
    // source is used, which may itself be empty.
    const std::optional<double> sourceDuration =
        playbackDuration_ > 0 ? std::optional<double>(playbackDuration_) : activeSourceDuration_;
    assign(waveformSamples_,
           mergeSegmentWaveform(waveformSamples_, mergeWaveform(envelope), start, duration, sourceDuration),
           &CameraCardPreviewStore::waveformSamplesChanged);
}

void CameraCardPreviewStore::prepareSourceWaveform(const CameraCardClip& clip, bool lazy) {
    if (const auto cached = sourceWaveformByClipID_.find(clip.id); cached != sourceWaveformByClipID_.end()) {
        raiseDetectedAudioChannels(static_cast<int>(cached->second.channels.size()));
        mergeIntoWaveform(cached->second);
        return;
    }
    // A failed insert means this clip's waveform is already on its way, so a second request queues
    // nothing. The mark is taken off when the result, even an empty one, is delivered.
    if (!inFlightSourceWaveforms_.insert(clip.id).second) {
        return;
    }
    const QPointer<CameraCardPreviewStore> store(this);
    const std::uint64_t token = loadToken_;
    sourceWaveformQueue_.submit(
        [store, token, lazy, stop = loadStop_.get_token(), options = envelopeAnalysisOptions(),
         budget = options_.decodeBudget, isVideo = clip.mediaKind == SourcePreviewMediaKind::video,
         file = clip.fileURL, id = clip.id] {
            // The lazy delay passes on the queue's thread, not the main thread, and a stop during
            // it ends the job before any file is read.
            if (stop.stop_requested() || (lazy && !waitUnlessStopped(stop, lazyWaveformDelay))) {
                return;
            }
            std::optional<AudioMeterEnvelope> envelope;
            // The whole-clip reading of a proxy-played video grows the waveform as it goes.
            if (isVideo && videoNeedsProxy(file, budget, stop)) {
                envelope = analyzeAudioEnvelopeWithFFmpeg(
                    file, analysedChannels, 200, 40, std::nullopt, std::nullopt,
                    [&](const AudioMeterEnvelope& part) {
                        // The pointer is tested inside the posted call, on the thread the store
                        // lives on, so the store can't be destroyed between the test and the use.
                        postToMainThread([store, token, id, part] {
                            if (store) {
                                store->deliverSourceWaveformPart(token, id, part);
                            }
                        });
                    },
                    options);
            }
            // Reached by photos and sound files, by videos the decoder opens, and by videos for
            // which ffmpeg gave no envelope.
            if (!envelope && !stop.stop_requested()) {
                envelope = analyzeAudioEnvelope(file, analysedChannels, options);
            }
            // Posted even when the envelope is empty, since delivery is what clears the in-flight
            // mark and lets the clip be tried again.
            postToMainThread([store, token, id, envelope = std::move(envelope)]() mutable {
                if (store) {
                    store->deliverSourceWaveform(token, id, std::move(envelope));
                }
            });
        },
        // Pushed out of a full queue: a later call starts it again.
        [store, token, id = clip.id] {
            if (store) {
                store->deliverSourceWaveform(token, id, std::nullopt);
            }
        });
}

void CameraCardPreviewStore::deliverSourceWaveformPart(std::uint64_t token, const std::string& clipID,
                                                       const AudioMeterEnvelope& part) {
    // Parts are not cached, so one for a clip no longer selected is simply dropped; the complete
    // envelope follows separately.
    if (token != loadToken_ || selectedClipID_ != clipID) {
        return;
    }
    raiseDetectedAudioChannels(static_cast<int>(part.channels.size()));
    // A part starts at the clip's beginning: one lasting 40 s of a 100 s clip is merged over
    // seconds 0 to 40.
    mergeIntoWaveformOver(part, 0, part.duration);
}

void CameraCardPreviewStore::deliverSourceWaveform(std::uint64_t token, const std::string& clipID,
                                                   std::optional<AudioMeterEnvelope> envelope) {
    // Checked before the mark is erased: a stale result must not clear the mark a newer load set
    // for the same clip id.
    if (token != loadToken_) {
        return;
    }
    inFlightSourceWaveforms_.erase(clipID);
    if (!envelope) {
        return;
    }
    // Kept for a clip no longer selected too: selecting it again shows the waveform at once.
    const auto& stored = sourceWaveformByClipID_.emplace(clipID, std::move(*envelope)).first->second;
    if (selectedClipID_ != clipID) {
        return;
    }
    raiseDetectedAudioChannels(static_cast<int>(stored.channels.size()));
    mergeIntoWaveform(stored);
}

void CameraCardPreviewStore::prepareAudioEnvelope(const std::string& playbackKey,
                                                  const std::filesystem::path& fileURL, bool updateWaveform) {
    if (const auto cached = envelopeByPlaybackKey_.find(playbackKey);
        cached != envelopeByPlaybackKey_.end()) {
        raiseDetectedAudioChannels(static_cast<int>(cached->second.channels.size()));
        if (updateWaveform) {
            mergeIntoWaveform(cached->second);
        }
        // The waveform is optional here, but the meters are refreshed either way because they can
        // now read this envelope.
        updateMeters();
        return;
    }
    const QPointer<CameraCardPreviewStore> store(this);
    audioAnalysisQueue_.submit([store, token = loadToken_, stop = loadStop_.get_token(),
                                options = envelopeAnalysisOptions(), playbackKey, fileURL, updateWaveform] {
        if (stop.stop_requested()) {
            return;
        }
        auto envelope = analyzeAudioEnvelope(fileURL, analysedChannels, options);
        // Probed here, bounded by its time-out, rather than on the main thread.
        const auto probed =
            stop.stop_requested() ? std::nullopt : probeAudioChannelCountWithFFprobe(fileURL, options.probe);
        postToMainThread([store, token, playbackKey, updateWaveform, envelope = std::move(envelope),
                          probed]() mutable {
            if (store) {
                store->deliverAudioEnvelope(token, playbackKey, updateWaveform, std::move(envelope), probed);
            }
        });
    });
}

void CameraCardPreviewStore::deliverAudioEnvelope(std::uint64_t token, const std::string& playbackKey,
                                                  bool updateWaveform,
                                                  std::optional<AudioMeterEnvelope> envelope,
                                                  std::optional<int> probedChannels) {
    // Unlike a source segment's envelope, this one is kept only while its key is still the one
    // playing.
    if (token != loadToken_ || activePlaybackKey_ != playbackKey) {
        return;
    }
    if (envelope) {
        const auto& stored =
            envelopeByPlaybackKey_.insert_or_assign(playbackKey, std::move(*envelope)).first->second;
        // The analysis is asked for at most four channels, so the probe can report more: 4 in the
        // envelope and 8 probed give 8. A failed probe counts as 0.
        raiseDetectedAudioChannels(
            std::max(static_cast<int>(stored.channels.size()), probedChannels.value_or(0)));
        const CameraCardClip* clip = selectedClip();
        const auto segment = previewSegmentByPlaybackKey_.find(playbackKey);
        if (updateWaveform) {
            mergeIntoWaveform(stored);
        } else if (clip && !sourceWaveformByClipID_.contains(clip->id) &&
                   segment != previewSegmentByPlaybackKey_.end()) {
            mergeIntoWaveformOver(stored, segment->second.start, segment->second.duration);
        }
    } else {
        // Without an envelope the count is set, not raised, so it can fall, to 0 if the probe
        // found nothing either.
        assign(detectedAudioChannels_, probedChannels.value_or(0),
               &CameraCardPreviewStore::detectedAudioChannelsChanged);
        if (updateWaveform) {
            assign(waveformSamples_, std::vector<float>{}, &CameraCardPreviewStore::waveformSamplesChanged);
        }
    }
    updateMeters();
}

// Fills the same cache as `prepareAudioEnvelope`, under the segment's playback key, but reads the
// clip's own file between the segment's bounds. The meters can then use it without knowing where
// it came from.
void CameraCardPreviewStore::prepareSourceSegmentEnvelope(const std::string& playbackKey,
                                                          const CameraCardClip& clip,
                                                          const PreviewSegmentInfo& segment) {
    if (const auto cached = envelopeByPlaybackKey_.find(playbackKey);
        cached != envelopeByPlaybackKey_.end()) {
        raiseDetectedAudioChannels(static_cast<int>(cached->second.channels.size()));
        mergeIntoWaveformOver(cached->second, segment.start, segment.duration);
        updateMeters();
        return;
    }
    const QPointer<CameraCardPreviewStore> store(this);
    audioAnalysisQueue_.submit([store, token = loadToken_, stop = loadStop_.get_token(),
                                options = envelopeAnalysisOptions(), playbackKey, file = clip.fileURL,
                                segment] {
        if (stop.stop_requested()) {
            return;
        }
        // The source's own sound over the segment's span, not the proxy's.
        auto envelope = analyzeAudioEnvelopeWithFFmpeg(file, analysedChannels, 2000, 80, segment.start,
                                                       segment.duration, {}, options);
        postToMainThread([store, token, playbackKey, segment, envelope = std::move(envelope)]() mutable {
            if (store) {
                store->deliverSegmentEnvelope(token, playbackKey, segment, std::move(envelope));
            }
        });
    });
}

void CameraCardPreviewStore::deliverSegmentEnvelope(std::uint64_t token, const std::string& playbackKey,
                                                    const PreviewSegmentInfo& segment,
                                                    std::optional<AudioMeterEnvelope> envelope) {
    // A segment that isn't playing yet, or no longer is, still counts if its key is registered, so
    // its envelope is ready when playback reaches it.
    if (token != loadToken_ ||
        (activePlaybackKey_ != playbackKey && !previewSegmentByPlaybackKey_.contains(playbackKey))) {
        return;
    }
    if (envelope) {
        const auto& stored =
            envelopeByPlaybackKey_.insert_or_assign(playbackKey, std::move(*envelope)).first->second;
        raiseDetectedAudioChannels(static_cast<int>(stored.channels.size()));
        mergeIntoWaveformOver(stored, segment.start, segment.duration);
    }
    updateMeters();
}

// Call after the playback time, the active key or an envelope changes. It reads only state held by
// the store and starts no work.
void CameraCardPreviewStore::updateMeters() {
    if (activePlaybackKey_) {
        const auto found = envelopeByPlaybackKey_.find(*activePlaybackKey_);
        // An envelope without any audible value is passed over, so the whole-clip envelope gets a
        // chance to drive the meters.
        if (found != envelopeByPlaybackKey_.end() && hasAudibleValue(found->second.channels)) {
            // Playback time counts from the clip's start while the envelope covers the active
            // window, so the window's start and length are needed to find the position in it.
            const double ratio = playbackEnvelopeRatio(playbackCurrentTime_, activeProxyStartTime_,
                                                       activeProxyDuration_, found->second.duration);
            publishMeters(meterLevels(found->second, ratio, previewChannelEnabled_));
            return;
        }
    }
    updateMetersFromSourceWaveformFallback();
}

void CameraCardPreviewStore::updateMetersFromSourceWaveformFallback() {
    if (const CameraCardClip* clip = selectedClip()) {
        const auto found = sourceWaveformByClipID_.find(clip->id);
        // Only the presence of channels is tested here, not audibility: a silent clip still
        // publishes its levels instead of resetting the meters.
        if (found != sourceWaveformByClipID_.end() && !found->second.channels.empty()) {
            const double ratio =
                sourceEnvelopeRatio(playbackCurrentTime_, playbackDuration_, found->second.duration);
            publishMeters(meterLevels(found->second, ratio, previewChannelEnabled_));
            return;
        }
    }
    resetMeters();
}

void CameraCardPreviewStore::publishMeters(const MeterLevels& levels) {
    assign(audioMeterLevels_, std::vector<float>(levels.begin(), levels.end()),
           &CameraCardPreviewStore::audioMeterLevelsChanged);
    // The held peaks carry over from one call to the next and depend on the current time, so this
    // must run before they are copied out below.
    audioPeakHold_.apply(levels, PeakHoldState::Clock::now());
    assign(audioMeterPeakHoldDB_,
           std::vector<float>(audioPeakHold_.peakHoldDB.begin(), audioPeakHold_.peakHoldDB.end()),
           &CameraCardPreviewStore::audioMeterPeakHoldDBChanged);
}

void CameraCardPreviewStore::resetMeters() {
    // The hold state is replaced as well as the published values; otherwise the next publish would
    // bring back peaks from before the reset.
    audioPeakHold_ = PeakHoldState{};
    assign(audioMeterLevels_, std::vector<float>(audioMeterCount, 0.0F),
           &CameraCardPreviewStore::audioMeterLevelsChanged);
    assign(audioMeterPeakHoldDB_, std::vector<float>(audioMeterCount, meterFloorDB),
           &CameraCardPreviewStore::audioMeterPeakHoldDBChanged);
}

// Running jobs are not stopped here. Their late results are refused only if `loadToken_` has
// changed, so clearing for a new load has to go with a new token. The waveform bars and the
// detected channel count are left as they are.
void CameraCardPreviewStore::clearAudioState() {
    sourceWaveformByClipID_.clear();
    inFlightSourceWaveforms_.clear();
    envelopeByPlaybackKey_.clear();
    activePlaybackKey_.reset();
    previewSegmentByPlaybackKey_.clear();
    activeProxyStartTime_ = 0;
    activeProxyDuration_ = 0;
    // Last, because it emits signals: a slot that reads the store then finds the caches and the
    // active window already cleared.
    resetMeters();
}

} // namespace brimvale

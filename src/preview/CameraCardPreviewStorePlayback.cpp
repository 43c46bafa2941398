/*
 * Plays a selected clip either straight from its source file, for audio and natively decodable
 * video, or as a chain of short proxy segments built by transcoding. A preparation starts in
 * preparePlayer, is probed on the playback queue, returns to completePreparation on the main
 * thread and ends in completeSourcePlayer, playSegment or failPreparation. Queue tasks work on
 * copies and use the store only in callbacks posted back to the main thread; the shared token and
 * selection counters tell them when their work is stale. Once a player is installed, observePlayer
 * mirrors its position, switches to queued segments and has later ones prefetched, while the end
 * handler continues playback when the queue ran dry.
 */
#include "media/MediaProbe.h"
#include "media/MediaText.h"
#include "playback/ChannelPlan.h"
#include "playback/MediaPlayer.h"
#include "playback/ProxyBuild.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/StoreThreading.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace brimvale {

namespace {

// Depth of one prefetch chain. finishPrefetch passes on one less, so with segment 0 playing and
// nothing cached, segments 1 to 4 are built with counts 4, 3, 2 and 1, and the count of 0 ends the
// chain.
constexpr int prefetchLookahead = 4;
// Together with the pause below this bounds the wait for a running prefetch: 24 checks of 150 ms
// are 3.6 seconds, after which the segment is prepared as if nobody were building it.
constexpr int continuationChecks = 24;
constexpr auto continuationPause = std::chrono::milliseconds(150);

// Absent, NaN, infinite, zero and negative values all count as an unknown duration.
bool isPositive(std::optional<double> seconds) {
    return seconds && std::isfinite(*seconds) && *seconds > 0;
}

std::string segmentSpan(const PreviewSegmentInfo& segment) {
    return playbackTimeLabel(segment.start) + "-" + playbackTimeLabel(segment.start + segment.duration);
}

std::string playingSegmentStatus(const PreviewSegmentInfo& segment) {
    return "Playing preview segment " + segmentSpan(segment) + ".";
}

ProxyBuildRequest proxyRequest(const CameraCardClip& clip, const PreviewChunk& chunk,
                               const PreviewChannelChoice& channels) {
    ProxyBuildRequest request;
    request.source = clip.fileURL;
    // The build takes whole seconds. A last chunk from 40 with a length of 7.3 is requested as 40
    // and 8, so the fraction at the end is not cut off.
    request.startSeconds = static_cast<int>(std::floor(chunk.start));
    request.durationSeconds = static_cast<int>(std::ceil(chunk.length));
    request.plan = channels.plan;
    return request;
}

using SharedProxyFile = std::shared_ptr<std::unique_ptr<TemporaryFile>>;

} // namespace

// What the background probe of a preparation learnt about the clip.
struct CameraCardPreviewStore::PlaybackProbe {
    ChannelPlan plan;
    // Empty for audio, which is not tested because it is opened from the source in any case.
    std::optional<bool> native;
    // Probed only for a video whose job came without a duration, and it may stay empty even then.
    std::optional<double> duration;
};

// One preparation, handed between the main thread and the playback queue.
struct CameraCardPreviewStore::PreparationJob {
    // The value of pendingPlaybackToken_ when the preparation began. Later stages compare it with
    // the current one and drop their result if another preparation has started since.
    std::uint64_t token = 0;
    CameraCardClip clip;
    bool autoPlay = false;
    // Position in the clip, not in a segment. preparePlayer clamps it to the clip, and
    // applyStartOverride may still set it to 0 at a later stage.
    double startTime = 0;
    std::optional<double> duration;
    // Unset until completePreparation derives it from the probed plan; its signature becomes part
    // of the playback keys, so proxies with different channel choices do not mix.
    PreviewChannelChoice channels;
};

std::optional<double> CameraCardPreviewStore::knownDurationOf(const CameraCardClip& clip) const {
    // The clip's own duration wins, and the one learnt during an earlier preparation fills the
    // gap.
    if (clip.duration) {
        return clip.duration;
    }
    const auto it = sourceDurationByClipID_.find(clip.id);
    return it == sourceDurationByClipID_.end() ? std::nullopt : std::optional<double>(it->second);
}

// Prefers the learnt duration, because prepareProxy stores there the one it cut the first chunk
// with. Chunk starts are part of the segment keys, so prefetching and queueing must cut with the
// same length or their keys would not match.
double CameraCardPreviewStore::chunkDurationOf(const CameraCardClip& clip) const {
    const auto it = sourceDurationByClipID_.find(clip.id);
    return previewChunkDuration(it != sourceDurationByClipID_.end() ? std::optional<double>(it->second)
                                                                    : clip.duration,
                                options_.proxyChunkSeconds);
}

// The token is kept twice: the member serves the main thread, and the shared copy lets queue tasks
// find out that they are stale without touching the store. Both must change together.
void CameraCardPreviewStore::renewPlaybackToken() {
    ++pendingPlaybackToken_;
    playbackShared_->token = pendingPlaybackToken_;
}

void CameraCardPreviewStore::releasePlayer() {
    // These entries describe items in the queue of the player being dropped; left behind, they
    // would be matched against the item numbers of the next player.
    previewSegmentByItemID_.clear();
    queuedTail_.reset();
    if (player_) {
        player_.reset();
        emit playerChanged();
    }
}

// Drops the player and what was learnt about the clips' playback. It does not renew the playback
// token, which is what running preparations check; the selection counter reaches prefetches and
// native tests.
void CameraCardPreviewStore::resetPlayback() {
    // Bumped before the processes are stopped, so that a prefetch waiting in the queue finds the
    // selection changed and does not launch a new build after stopAll.
    ++playbackShared_->selection;
    activeProxyProcesses_->stopAll();
    teardownPlayerObservers();
    releasePlayer();
    activePlaybackKey_.reset();
    activeChannels_ = {};
    preparationFailed_ = false;
    activeProxyStartTime_ = 0;
    activeProxyDuration_ = 0;
    previewSegmentByPlaybackKey_.clear();
    nativePlaybackByClipID_.clear();
    cleanupPlaybackProxies();
}

// Lets go of the cached proxies and the state that refers to them. resetPlayback releases the
// player first, so the reader goes before the files it reads.
void CameraCardPreviewStore::cleanupPlaybackProxies() {
    proxyByPlaybackKey_.clear();
    previewSegmentByItemID_.clear();
    queuedTail_.reset();
    sourceDurationByClipID_.clear();
    prefetchingPlaybackKeys_.clear();
}

std::optional<std::filesystem::path> CameraCardPreviewStore::proxyFile(const std::string& key) const {
    return proxyByPlaybackKey_.find(key);
}

std::optional<bool> CameraCardPreviewStore::nativePlayback(const std::string& clipID) const {
    const auto it = nativePlaybackByClipID_.find(clipID);
    return it == nativePlaybackByClipID_.end() ? std::nullopt : std::optional<bool>(it->second);
}

// Finds out in the background whether a clip plays natively, so that texts and waveform are ready
// before Play. An answer already known is used at once and nothing is queued.
void CameraCardPreviewStore::learnNativePlayback(const CameraCardClip& clip) {
    if (const auto known = nativePlayback(clip.id)) {
        if (*known) {
            prepareSourceWaveform(clip, false);
        }
        return;
    }
    const QPointer<CameraCardPreviewStore> store(this);
    playbackQueue_.submit([store, shared = playbackShared_, clip, budget = options_.decodeBudget,
                           selection = playbackShared_->selection.load()] {
        // Checks the selection and not the token: the answer concerns the file, so it stays useful
        // when a seek or a new preparation renews the token meanwhile.
        if (shared->closed || shared->selection != selection) {
            return;
        }
        const bool native = isNativePlaybackFile(clip.fileURL, budget);
        postToMainThread([store, clip, native] {
            // A preparation may have recorded its own answer while this test ran. That one stays,
            // and the signal is not emitted a second time.
            if (!store || store->nativePlayback(clip.id)) {
                return;
            }
            store->nativePlaybackByClipID_[clip.id] = native;
            emit store->nativePlaybackChanged();
            // With a player present the waveform is left to the preparation, since
            // completeSourcePlayer asks for it itself.
            if (native && store->selectedClipID_ == clip.id && !store->player_) {
                store->prepareSourceWaveform(clip, false);
            }
        });
    });
}

// Clears the previous playback, shows the requested position at once and sends the slow probing to
// the queue. Without a preferred start the current position is kept, so preparing again resumes
// where playback stood.
void CameraCardPreviewStore::preparePlayer(const CameraCardClip& clip, bool autoPlay,
                                           std::optional<double> preferredStartTime) {
    if (clip.mediaKind == SourcePreviewMediaKind::photo) {
        assign(playbackStatusText_, std::string("Photo selected."),
               &CameraCardPreviewStore::playbackStatusTextChanged);
        return;
    }
    // Comes before the old state is torn down. From here on, results of the earlier preparation
    // fail their token check and its probes and proxy build are told to stop.
    renewPlaybackToken();
    teardownPlayerObservers();
    releasePlayer();
    activePlaybackKey_.reset();
    preparationFailed_ = false;
    assign(playbackStatusText_, std::string("Preparing playback..."),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    assign(isPreparingPlayback_, true, &CameraCardPreviewStore::isPreparingPlaybackChanged);
    assign(proxyBuildProgress_, 0.0, &CameraCardPreviewStore::proxyBuildProgressChanged);

    const auto duration = knownDurationOf(clip);
    double requested = preferredStartTime.value_or(playbackCurrentTime_);
    // NaN has to be caught here, because std::max with NaN as its first argument returns NaN and
    // the position would carry it on.
    if (!std::isfinite(requested)) {
        requested = 0;
    }
    assign(playbackCurrentTime_, std::max(requested, 0.0),
           &CameraCardPreviewStore::playbackCurrentTimeChanged);
    if (isPositive(duration)) {
        assign(playbackDuration_, *duration, &CameraCardPreviewStore::playbackDurationChanged);
    }
    activeProxyStartTime_ = 0;
    activeProxyDuration_ = 0;
    activeSourceDuration_ = duration;
    assign(isPlaying_, false, &CameraCardPreviewStore::isPlayingChanged);
    resetMeters();
    assign(detectedAudioChannels_, 0, &CameraCardPreviewStore::detectedAudioChannelsChanged);

    // Upper bound for the start. In a 30 second clip a request for 45 becomes 30 and one for -2
    // becomes 0; with an unknown or infinite duration only the lower bound applies.
    const double latest =
        duration && std::isfinite(*duration) ? *duration : std::numeric_limits<double>::max();
    PreparationJob job{
        pendingPlaybackToken_, clip, autoPlay, std::max(std::min(requested, latest), 0.0), duration, {}};

    // The probes may wait on a slow card: they run on the playback queue, bounded, and stop once stale.
    const auto shared = playbackShared_;
    // Copied out because the job itself is moved into the queued task below.
    const std::uint64_t token = job.token;
    FfprobeOptions ffprobe;
    ffprobe.tools = options_.tools;
    ffprobe.timeout = options_.ffprobeTimeout;
    // Runs on the queue's thread while the main thread goes on, so it reads nothing but the shared
    // state, which it holds itself and which may outlive the store.
    ffprobe.shouldStop = [shared, token] {
        return shared->closed || shared->token != token;
    };
    MediaProbeOptions media;
    media.probe = ffprobe;
    media.scope = sourceURL_.value_or(clip.fileURL.parent_path());
    media.platformBudget = options_.decodeBudget;
    const bool video = clip.mediaKind == SourcePreviewMediaKind::video;
    // Looked up here because the map belongs to the main thread; a known answer also spares the
    // task a second decoding test.
    const auto knownNative = nativePlayback(clip.id);
    const QPointer<CameraCardPreviewStore> store(this);
    playbackQueue_.submit(
        [store, job = std::move(job), ffprobe, media, video, knownNative, budget = options_.decodeBudget] {
            // The task may have waited behind others long enough to be superseded, so it checks
            // before it touches the card.
            if (ffprobe.shouldStop()) {
                return;
            }
            PlaybackProbe probe;
            probe.plan = planChannels(probeAudioStreamsWithFFprobe(job.clip.fileURL, ffprobe));
            if (video) {
                probe.native = knownNative ? *knownNative : isNativePlaybackFile(job.clip.fileURL, budget);
                // A duration the clip brought along makes this extra probe needless. Audio goes
                // without it, as observePlayer takes the length from the opened player.
                if (!job.duration && !ffprobe.shouldStop()) {
                    probe.duration =
                        probeMediaMetadata(job.clip.fileURL, SourcePreviewMediaKind::video, media).duration;
                }
            }
            postToMainThread([store, job, probe] {
                if (store) {
                    store->completePreparation(job, probe);
                }
            });
        });
}

// Back on the main thread, chooses the route: audio and native video open the source, any other
// video goes through proxies.
void CameraCardPreviewStore::completePreparation(const PreparationJob& prepared, const PlaybackProbe& probe) {
    if (!isCurrent(prepared.token)) {
        return;
    }
    const CameraCardClip& clip = prepared.clip;
    // Stores and announces the answer only when it differs from the one on record, so preparing
    // the same clip again stays silent.
    if (probe.native && nativePlayback(clip.id) != probe.native) {
        nativePlaybackByClipID_[clip.id] = *probe.native;
        emit nativePlaybackChanged();
    }
    PreparationJob job = prepared;
    applyStartOverride(job);
    job.channels = makePreviewChannelChoice(probe.plan);
    // The probed duration fills a gap and does not replace one already known, since the job's
    // start time was clamped against that.
    if (!job.duration) {
        job.duration = probe.duration;
    }
    const bool audio = clip.mediaKind == SourcePreviewMediaKind::audio;
    if (!audio && !probe.native.value_or(false)) {
        prepareProxy(job);
        return;
    }
    openSourcePlayer(job);
}

void CameraCardPreviewStore::openSourcePlayer(const PreparationJob& job) {
    // Opening reads the card, and a player dropped here closes its file on its own thread, never on this
    // one; the mask travels with the player, which may outlive the store on a card that hangs.
    const QPointer<CameraCardPreviewStore> store(this);
    const auto shared = playbackShared_;
    playbackQueue_.submit(
        [store, shared, job, mask = audioChannelMaskState_, budget = options_.decodeBudget] {
            const auto stale = [&] {
                return shared->closed || shared->token != job.token;
            };
            if (stale()) {
                return;
            }
            auto opened = std::make_shared<OpenedPlayer>(
                OpenedPlayer{mask, MediaPlayer::open(PlayerItem{job.clip.fileURL, true}, *mask, budget)});
            // Opening may have taken long on a slow card. A player that was superseded meanwhile
            // is let go here, on the queue, and does not reach the main thread.
            if (stale()) {
                return;
            }
            postToMainThread([store, job, opened] {
                if (store) {
                    store->completeSourcePlayer(job, std::move(opened->opening));
                }
            });
        },
        [store, token = job.token] {
            // Passed to submit as its second callback. It ends the preparation as failed, because
            // otherwise isPreparingPlayback_ would stay true with nothing left to clear it.
            postToMainThread([store, token] {
                if (store) {
                    store->failPreparation(token);
                }
            });
        });
}

// Takes over a player opened on the source file. Player time equals clip time here, which is why
// the start offset is 0 and the requested position is used for seeking as it is.
void CameraCardPreviewStore::completeSourcePlayer(const PreparationJob& opened, PlayerOpening opening) {
    if (!isCurrent(opened.token)) {
        return;
    }
    const CameraCardClip& clip = opened.clip;
    const bool audio = clip.mediaKind == SourcePreviewMediaKind::audio;
    PreparationJob job = opened;
    applyStartOverride(job);
    // An empty result means that the player is installed; otherwise it holds the error text, which
    // is shown for audio only, as video has the proxy route left.
    if (const auto failure = installPlayer(std::move(opening))) {
        // A video the player cannot open after all still plays through proxies.
        if (audio) {
            failPreparation(job.token, *failure);
        } else {
            prepareProxy(job);
        }
        return;
    }
    prepareSourceWaveform(clip, false);
    // Names the whole source, so unlike a segment key it holds no start time: clip "A" with
    // signature "s" gives "A#chs".
    const std::string key = clip.id + "#ch" + job.channels.signature;
    activePlaybackKey_ = key;
    activeChannels_ = job.channels;
    activeProxyStartTime_ = 0;
    activeProxyDuration_ = isPositive(job.duration) ? *job.duration : 0;
    activeSourceDuration_ = job.duration;
    if (!audio && isPositive(job.duration)) {
        sourceDurationByClipID_[clip.id] = *job.duration;
        assign(playbackDuration_, *job.duration, &CameraCardPreviewStore::playbackDurationChanged);
    }
    installPlayerObservers();
    prepareAudioEnvelope(key, clip.fileURL, audio);
    assign(playbackStatusText_,
           std::string(audio ? "Playing audio preview." : "Playing native full-quality preview."),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    assign(proxyBuildProgress_, 1.0, &CameraCardPreviewStore::proxyBuildProgressChanged);
    assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
    if (job.startTime > 0) {
        player_->seek(job.startTime);
    }
    // Play may have been requested while the preparation ran. The request is tied to a token, so
    // one made for an earlier preparation does not start this one.
    if (job.autoPlay || playWhenPrepared_ == job.token) {
        startPlayback();
    }
}

// Plays the chunk that contains the start time, from the cache if its file is still there,
// otherwise after building it. A failed build gets one more try with the fallback timeout before
// the preparation counts as failed.
void CameraCardPreviewStore::prepareProxy(const PreparationJob& job) {
    const CameraCardClip& clip = job.clip;
    assign(playbackStatusText_, std::string("Preparing proxy playback..."),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    const double chunkDuration = previewChunkDuration(job.duration, options_.proxyChunkSeconds);
    const PreviewChunk chunk = previewChunkAt(job.startTime, chunkDuration, job.duration);
    // The file path stays empty until the cached or newly built proxy is known; key, start and
    // length are fixed already.
    const PreviewSegmentInfo planned{previewSegmentPlaybackKey(clip.id, job.channels.signature, chunk.start),
                                     {},
                                     chunk.start,
                                     chunk.length};
    // Recorded for chunkDurationOf, so that prefetches cut the clip at the same places as this
    // segment.
    if (isPositive(job.duration)) {
        sourceDurationByClipID_[clip.id] = *job.duration;
        activeSourceDuration_ = job.duration;
        assign(playbackDuration_, *job.duration, &CameraCardPreviewStore::playbackDurationChanged);
    }
    if (const auto cached = proxyByPlaybackKey_.find(planned.key)) {
        std::error_code error;
        // A cached file may have vanished from the temporary folder. The overload with an error
        // code does not throw on a file system error, and such an error leads to a new build like
        // a missing file.
        if (std::filesystem::exists(*cached, error)) {
            PreviewSegmentInfo segment = planned;
            segment.url = *cached;
            playSegment(job, segment, "Playing cached preview segment.");
            return;
        }
    }
    assign(playbackStatusText_,
           "Building preview segment " + segmentSpan(planned) + std::string(statusEllipsis),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    // The bar runs in stages: 0.2 when the build is queued, up to 0.85 while it runs, 0.9 for the
    // fallback and 1.0 once the segment plays. std::max keeps it from moving back between them.
    assign(proxyBuildProgress_, std::max(proxyBuildProgress_, 0.2),
           &CameraCardPreviewStore::proxyBuildProgressChanged);

    const QPointer<CameraCardPreviewStore> store(this);
    const auto shared = playbackShared_;
    const std::uint64_t token = job.token;
    ProxyBuildOptions build;
    build.tools = options_.tools;
    build.scope = sourceURL_.value_or(clip.fileURL.parent_path());
    build.temporaryDirectory = options_.temporaryDirectory;
    build.timeout = options_.proxyBuildTimeout;
    build.expectedDuration = chunk.length;
    // Only posts, since the members it updates belong to the main thread. A fraction of 0.5 shows
    // as 0.2 + 0.65 * 0.5 = 0.525.
    build.progress = [store, token](double fraction) {
        postToMainThread([store, token, fraction] {
            if (store && store->isCurrent(token)) {
                store->assign(store->proxyBuildProgress_,
                              std::max(store->proxyBuildProgress_, std::min(0.2 + 0.65 * fraction, 0.85)),
                              &CameraCardPreviewStore::proxyBuildProgressChanged);
            }
        });
    };
    // Bound to the token, so a seek that prepares another segment cancels this build. Prefetches
    // are bound to the selection instead and survive it.
    build.shouldCancel = [shared, token] {
        return shared->closed || shared->token != token;
    };
    build.registry = activeProxyProcesses_;
    build.token = platform::Uuid::random();
    playbackQueue_.submit([store, job, planned, build, request = proxyRequest(clip, chunk, job.channels),
                           fallbackTimeout = options_.proxyFallbackTimeout]() mutable {
        ProxyBuildResult result = generatePlaybackProxy(request, build);
        bool fallback = false;
        if (!result.succeeded()) {
            // A cancelled build belongs to a preparation that has gone: no fallback for it.
            if (result.outcome == ProxyBuildOutcome::cancelled || build.shouldCancel()) {
                return;
            }
            postToMainThread([store, token = job.token] {
                if (store && store->isCurrent(token)) {
                    store->assign(store->playbackStatusText_,
                                  "Building fallback preview segment" + std::string(statusEllipsis),
                                  &CameraCardPreviewStore::playbackStatusTextChanged);
                    store->assign(store->proxyBuildProgress_, std::max(store->proxyBuildProgress_, 0.9),
                                  &CameraCardPreviewStore::proxyBuildProgressChanged);
                }
            });
            build.timeout = fallbackTimeout;
            // The bar stands at 0.9 by now and build reports end at 0.85, so they could not move
            // it any more.
            build.progress = {};
            result = generatePlaybackProxy(request, build);
            fallback = true;
            if (!result.succeeded()) {
                // A second build that was cancelled or superseded ends silently; failPreparation
                // is for a preparation somebody still waits for.
                if (result.outcome != ProxyBuildOutcome::cancelled && !build.shouldCancel()) {
                    postToMainThread([store, token = job.token] {
                        if (store) {
                            store->failPreparation(token);
                        }
                    });
                }
                return;
            }
        }
        // Dropped with the delivery (and so deleted) when the store or the preparation has gone.
        const SharedProxyFile file = std::make_shared<std::unique_ptr<TemporaryFile>>(std::move(result.file));
        // The file sits in a shared holder so that the callback can be copied although the file's
        // unique_ptr cannot.
        postToMainThread([store, job, planned, file, fallback] {
            if (!store || !store->isCurrent(job.token)) {
                return;
            }
            PreviewSegmentInfo segment = planned;
            segment.url = (*file)->path();
            // The cache takes ownership before the player opens the path. The path was read one
            // step earlier because the move empties the holder.
            store->proxyByPlaybackKey_.keep(segment.key, std::move(*file));
            store->playSegment(job, segment,
                               fallback ? std::string("Playing fallback preview segment.")
                                        : playingSegmentStatus(segment));
        });
    });
}

// Ends the preparation with a visible reason. A stale token changes nothing, so a late failure
// cannot overwrite the status of the preparation that replaced it.
void CameraCardPreviewStore::failPreparation(std::uint64_t token, std::string_view reason) {
    if (!isCurrent(token)) {
        return;
    }
    // Makes previewModeText show the failure text in place of its ready message while there is no
    // player; the next preparePlayer clears it.
    preparationFailed_ = true;
    assign(playbackStatusText_, "Playback unavailable. " + std::string(reason),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    assign(proxyBuildProgress_, 0.0, &CameraCardPreviewStore::proxyBuildProgressChanged);
    assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
}

// Returns the error text on failure and an empty value on success. On failure player_ and the
// observed state stay as they were.
std::optional<std::string> CameraCardPreviewStore::installPlayer(PlayerOpening opening) {
    if (!opening.player) {
        return opening.error;
    }
    player_ = std::move(opening.player);
    // Observation starts afresh with item 0 and no end seen. A leftover observedEnd_ of true would
    // hide the end of a very short new item.
    observedItem_ = 0;
    observedEnd_ = false;
    emit playerChanged();
    return std::nullopt;
}

// A request to go back to the start can arrive at any time during a preparation, so each stage
// that resumes on the main thread applies it again to its own copy of the job.
void CameraCardPreviewStore::applyStartOverride(PreparationJob& job) const {
    if (startAtZeroWhenPrepared_ == job.token) {
        job.startTime = 0;
    }
}

void CameraCardPreviewStore::playSegment(const PreparationJob& prepared, const PreviewSegmentInfo& segment,
                                         std::string_view status) {
    PreparationJob job = prepared;
    applyStartOverride(job);
    // With a segment from 40 ready and the start reset to 0, this segment is of no use. The wish
    // to play is folded into autoPlay because preparePlayer renews the token, after which
    // playWhenPrepared_ would no longer match.
    if (job.startTime < segment.start) {
        // Back to start while a later segment was built: the first one is prepared instead.
        preparePlayer(job.clip, job.autoPlay || playWhenPrepared_ == job.token, job.startTime);
        return;
    }
    // Proxy time counts from the segment's start: clip time 47 in a segment from 40 means seeking
    // to 7.
    const double offset = std::max(job.startTime - segment.start, 0.0);
    previewSegmentByItemID_.clear();
    previewSegmentByPlaybackKey_[segment.key] = segment;
    // A proxy lies in the program's own temporary folder, not on the card.
    if (const auto failure = installPlayer(MediaPlayer::open(
            PlayerItem{segment.url, true}, *audioChannelMaskState_, options_.decodeBudget))) {
        failPreparation(job.token, *failure);
        return;
    }
    // The new player holds this single item as number 0; enqueuePreviewSegmentIfPossible counts on
    // from there.
    previewSegmentByItemID_[0] = segment;
    // The end of the queued run. A segment is appended only if it directly follows this one.
    queuedTail_ = segment;
    activePlaybackKey_ = segment.key;
    activeChannels_ = job.channels;
    activeProxyStartTime_ = segment.start;
    activeProxyDuration_ = segment.duration;
    activeSourceDuration_ = job.duration;
    if (isPositive(job.duration)) {
        assign(playbackDuration_, *job.duration, &CameraCardPreviewStore::playbackDurationChanged);
    }
    installPlayerObservers();
    prepareSourceSegmentEnvelope(segment.key, job.clip, segment);
    assign(playbackStatusText_, std::string(status), &CameraCardPreviewStore::playbackStatusTextChanged);
    if (offset > 0) {
        player_->seek(offset);
    }
    if (job.autoPlay || playWhenPrepared_ == job.token) {
        startPlayback();
    }
    assign(proxyBuildProgress_, 1.0, &CameraCardPreviewStore::proxyBuildProgressChanged);
    assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
    // Comes after the active channels and the tail are set. A cached successor is queued within
    // this very call, and the queueing checks compare it with both.
    scheduleNextPreviewSegmentPrefetch(job.clip, segment.start, activeChannels_, prefetchLookahead);
}

void CameraCardPreviewStore::installPlayerObservers() {
    teardownPlayerObservers();
    observerTimer_.start();
}

void CameraCardPreviewStore::teardownPlayerObservers() {
    observerTimer_.stop();
}

// Copies the player's state into the store's properties. Item changes are handled first, so that
// the position is computed with the offset of the item now playing.
void CameraCardPreviewStore::observePlayer() {
    if (!player_) {
        teardownPlayerObservers();
        return;
    }
    const int item = player_->currentItem();
    // Activation moves activeProxyStartTime_. Going from a segment at 20 to one at 40, a player
    // time of 3 must show as 43; with the old offset it would jump back to 23.
    if (item != observedItem_) {
        observedItem_ = item;
        if (activateQueuedPreviewSegmentIfNeeded()) {
            assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
        }
    }
    const double time = player_->currentTime();
    // A time that is not finite leaves the last shown position in place.
    if (std::isfinite(time)) {
        assign(playbackCurrentTime_, std::max(time + activeProxyStartTime_, 0.0),
               &CameraCardPreviewStore::playbackCurrentTimeChanged);
    }
    // The clip's duration has priority, because a segment player knows no more than the lengths of
    // its own items.
    if (isPositive(activeSourceDuration_)) {
        assign(playbackDuration_, *activeSourceDuration_, &CameraCardPreviewStore::playbackDurationChanged);
    } else if (const auto itemDuration = player_->duration(); item == 0 && isPositive(itemDuration)) {
        // With the clip's length unknown, a video's duration grows with the position, as the item
        // may be just one segment of it; otherwise the item's length is taken as the total.
        const CameraCardClip* clip = selectedClip();
        if (clip && clip->mediaKind == SourcePreviewMediaKind::video) {
            assign(playbackDuration_, std::max(playbackDuration_, playbackCurrentTime_),
                   &CameraCardPreviewStore::playbackDurationChanged);
        } else {
            assign(playbackDuration_, activeProxyStartTime_ + *itemDuration,
                   &CameraCardPreviewStore::playbackDurationChanged);
        }
        activeProxyDuration_ = *itemDuration;
    }
    assign(isPlaying_, player_->isPlaying(), &CameraCardPreviewStore::isPlayingChanged);
    if (isPlaying_ || playbackDuration_ > 0) {
        assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
    }
    updateMeters();
    noteSoundOutput();
    const bool ended = player_->reachedEnd();
    // The player keeps reporting its end on later observations, so only the change from running to
    // ended calls the handler. Without this, continuations would pile up.
    const bool newlyEnded = ended && !observedEnd_;
    observedEnd_ = ended;
    if (newlyEnded) {
        handlePreviewSegmentEnded();
        return;
    }
    prefetchNextSegmentIfNeeded();
}

// Swaps the status for a warning while the player lacks a sound output and puts the old text back
// afterwards. If another text is set during the warning, the next call saves that one and shows
// the warning again.
void CameraCardPreviewStore::noteSoundOutput() {
    const bool missing = player_ && player_->soundOutputMissing();
    if (missing && playbackStatusText_ != playbackNoSoundOutputStatus) {
        statusWithSound_ = playbackStatusText_;
        assign(playbackStatusText_, std::string(playbackNoSoundOutputStatus),
               &CameraCardPreviewStore::playbackStatusTextChanged);
    } else if (!missing && playbackStatusText_ == playbackNoSoundOutputStatus) {
        assign(playbackStatusText_, statusWithSound_, &CameraCardPreviewStore::playbackStatusTextChanged);
    }
}

// Makes the segment of the player's current item the active one. Returns true only on a real
// change; the first segment was activated by playSegment and is recognised by its key.
bool CameraCardPreviewStore::activateQueuedPreviewSegmentIfNeeded() {
    if (!player_) {
        return false;
    }
    const auto it = previewSegmentByItemID_.find(player_->currentItem());
    if (it == previewSegmentByItemID_.end() || activePlaybackKey_ == it->second.key) {
        return false;
    }
    // A copy, so that it stays valid whatever the calls below do to the map.
    const PreviewSegmentInfo segment = it->second;
    activePlaybackKey_ = segment.key;
    activeProxyStartTime_ = segment.start;
    activeProxyDuration_ = segment.duration;
    assign(playbackCurrentTime_, segment.start, &CameraCardPreviewStore::playbackCurrentTimeChanged);
    const CameraCardClip* selected = selectedClip();
    if (selected) {
        prepareSourceSegmentEnvelope(segment.key, CameraCardClip(*selected), segment);
    } else {
        // Without a selected clip there is no source to read the envelope from, so the proxy file
        // serves instead.
        prepareAudioEnvelope(segment.key, segment.url, false);
    }
    assign(playbackStatusText_, playingSegmentStatus(segment),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    if (selected) {
        scheduleNextPreviewSegmentPrefetch(CameraCardClip(*selected), segment.start, activeChannels_,
                                           prefetchLookahead);
    }
    return true;
}

// Runs once when the player has played all its items. If enough of a video is left, playback goes
// on with the next segment; otherwise the position comes to rest at the end.
void CameraCardPreviewStore::handlePreviewSegmentEnded() {
    assign(isPlaying_, false, &CameraCardPreviewStore::isPlayingChanged);
    assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
    updateMeters();
    // End in clip time: a segment from 40 with a length of 20 ends at 60. With a total of 95 there
    // is more to play, while a rest of no more than previewTailSeconds counts as finished.
    const double end = activeProxyStartTime_ + std::max(activeProxyDuration_, 0.0);
    const double total = isPositive(activeSourceDuration_) ? *activeSourceDuration_ : playbackDuration_;
    const CameraCardClip* clip = selectedClip();
    if (clip && clip->mediaKind == SourcePreviewMediaKind::video && total > 0 &&
        total - previewTailSeconds > end) {
        assign(playbackCurrentTime_, end, &CameraCardPreviewStore::playbackCurrentTimeChanged);
        continueToNextPreviewSegment(CameraCardClip(*clip), end, 0);
        return;
    }
    // The end may lie slightly past the clip: 60 against a total of 59.8 shows 59.8. With no known
    // total it is shown unchanged.
    assign(playbackCurrentTime_, total > 0 ? std::min(end, total) : end,
           &CameraCardPreviewStore::playbackCurrentTimeChanged);
}

// Bridges the gap when playback overtakes prefetching. It waits while the wanted segment is being
// built, checking again after each pause, and otherwise lets preparePlayer take it from the cache
// or build it.
void CameraCardPreviewStore::continueToNextPreviewSegment(const CameraCardClip& clip, double nextTime,
                                                          int attempt) {
    const double chunkDuration = chunkDurationOf(clip);
    const PreviewChunk chunk = previewChunkAt(nextTime, chunkDuration, knownDurationOf(clip));
    const std::string key = previewSegmentPlaybackKey(clip.id, activeChannels_.signature, chunk.start);
    // Waiting pays only for a key still in flight. finishPrefetch does not queue onto a player
    // that has ended, so the wait ends when the proxy shows up in the cache, the key is gone or
    // the checks are used up.
    if (!proxyByPlaybackKey_.find(key) && prefetchingPlaybackKeys_.contains(key) &&
        attempt < continuationChecks) {
        assign(playbackStatusText_, std::string("Finishing next preview segment..."),
               &CameraCardPreviewStore::playbackStatusTextChanged);
        // A seek or a new preparation meanwhile takes over: the wait must not move playback elsewhere.
        QTimer::singleShot(
            continuationPause, this, [this, clip, nextTime, attempt, token = pendingPlaybackToken_] {
                if (selectedClipID_ == clip.id && isCurrent(token) && (!player_ || player_->reachedEnd())) {
                    continueToNextPreviewSegment(clip, nextTime, attempt + 1);
                }
            });
        return;
    }
    // Starts playing by itself, since the user was watching when the previous segment ran out.
    preparePlayer(clip, true, nextTime);
}

void CameraCardPreviewStore::prefetchNextSegmentIfNeeded() {
    const CameraCardClip* clip = selectedClip();
    if (!isPlaying_ || !playsSegments() || !clip || clip->mediaKind != SourcePreviewMediaKind::video ||
        !(activeProxyDuration_ > 0)) {
        return;
    }
    const double remaining = activeProxyStartTime_ + activeProxyDuration_ - playbackCurrentTime_;
    // The threshold is 60 percent of the segment, held between 5 and 18 seconds: 12 for a 20
    // second segment, 5 for one of 5 seconds and 18 for one of 60.
    if (remaining > std::min(std::max(0.6 * activeProxyDuration_, 5.0), 18.0)) {
        return;
    }
    // Reached on many observations in a row. Repeating it is harmless, as a key in flight and a
    // segment already queued are both turned away.
    scheduleNextPreviewSegmentPrefetch(CameraCardClip(*clip), activeProxyStartTime_, activeChannels_,
                                       prefetchLookahead);
}

// Sees to the segment after chunkStart: a cached one is queued directly, one in flight is left
// alone, and any other is built on the prefetch queue and passed to finishPrefetch.
void CameraCardPreviewStore::scheduleNextPreviewSegmentPrefetch(const CameraCardClip& clip, double chunkStart,
                                                                const PreviewChannelChoice& channels,
                                                                int remainingLookahead) {
    if (remainingLookahead < 1 || channels.signature.empty()) {
        return;
    }
    std::optional<double> duration;
    bool estimate = false;
    if (const auto it = sourceDurationByClipID_.find(clip.id); it != sourceDurationByClipID_.end()) {
        duration = it->second;
    } else if (clip.duration) {
        duration = clip.duration;
    } else {
        // This may be no more than the position reached so far, since observePlayer lets it grow
        // during playback. The flag tells nextPreviewChunk that it is an estimate and not the
        // clip's real end.
        duration = playbackDuration_;
        estimate = true;
    }
    const auto next = nextPreviewChunk(chunkStart, chunkDurationOf(clip), duration, estimate);
    if (!next) {
        return;
    }
    const std::string key = previewSegmentPlaybackKey(clip.id, channels.signature, next->start);
    // The chain pauses at a cached segment; when that one becomes current, its activation
    // schedules its successor.
    if (const auto cached = proxyByPlaybackKey_.find(key)) {
        // Built on an earlier visit: queued as it is, so that playback runs on into it without a gap.
        enqueuePreviewSegmentIfPossible({key, *cached, next->start, next->length});
        return;
    }
    if (prefetchingPlaybackKeys_.contains(key)) {
        return;
    }
    // Marked before the task is queued, so that the next observation does not start the same build
    // again. Whatever the outcome, finishPrefetch takes the key out.
    prefetchingPlaybackKeys_.insert(key);

    const QPointer<CameraCardPreviewStore> store(this);
    const auto shared = playbackShared_;
    ProxyBuildOptions build;
    build.tools = options_.tools;
    build.scope = sourceURL_.value_or(clip.fileURL.parent_path());
    build.temporaryDirectory = options_.temporaryDirectory;
    build.timeout = options_.proxyPrefetchTimeout;
    build.expectedDuration = next->length;
    // Depends on the selection and not on the token: after a seek within the clip the finished
    // proxy is still worth caching.
    build.shouldCancel = [shared, selection = shared->selection.load()] {
        return shared->closed || shared->selection != selection;
    };
    build.registry = activeProxyProcesses_;
    build.token = platform::Uuid::random();
    // Shared by both callbacks of the task, so that success, failure and cancellation all reach
    // finishPrefetch and the key does not stay marked.
    const auto deliver = [store, id = clip.id, key, chunk = *next, channels,
                          remainingLookahead](SharedProxyFile file) {
        postToMainThread([store, id, key, chunk, channels, remainingLookahead, file] {
            if (store) {
                store->finishPrefetch(id, key, chunk, channels, remainingLookahead, file);
            }
        });
    };
    prefetchQueue_.submit(
        [deliver, build, request = proxyRequest(clip, *next, channels)] {
            ProxyBuildResult result =
                build.shouldCancel() ? ProxyBuildResult{} : generatePlaybackProxy(request, build);
            deliver(std::make_shared<std::unique_ptr<TemporaryFile>>(std::move(result.file)));
        },
        [deliver] { deliver(std::make_shared<std::unique_ptr<TemporaryFile>>()); });
}

void CameraCardPreviewStore::finishPrefetch(const std::string& clipID, const std::string& key,
                                            const PreviewChunk& chunk, const PreviewChannelChoice& channels,
                                            int remainingLookahead, SharedProxyFile file) {
    // Comes before any return. A key left behind would block later prefetches of the segment and
    // make a continuation wait out its checks for nothing.
    prefetchingPlaybackKeys_.erase(key);
    // A proxy for a clip no longer selected is not stored and goes away with its holder.
    if (selectedClipID_ != clipID || !*file) {
        return;
    }
    const PreviewSegmentInfo segment{key, (*file)->path(), chunk.start, chunk.length};
    // Kept before it is queued, so that the file has an owner when the player receives its path.
    // It stays cached even if queueing is refused, and a later visit can use it.
    proxyByPlaybackKey_.keep(key, std::move(*file));
    enqueuePreviewSegmentIfPossible(segment);
    if (const CameraCardClip* clip = selectedClip()) {
        // Goes on from the chunk just built with one step less, which makes the builds of one
        // chain run one after another in playback order.
        scheduleNextPreviewSegmentPrefetch(CameraCardClip(*clip), chunk.start, channels,
                                           remainingLookahead - 1);
    }
}

void CameraCardPreviewStore::enqueuePreviewSegmentIfPossible(const PreviewSegmentInfo& segment) {
    const CameraCardClip* clip = selectedClip();
    // After the end the continuation prepares a player on the segment itself; an item appended now
    // would become current without playing and stall that wait.
    if (!playsSegments() || !queuedTail_ || !clip || player_->reachedEnd()) {
        return;
    }
    // The same segment can arrive repeatedly, for example from the cache on successive
    // observations, and must not be appended twice.
    for (const auto& [item, queued] : previewSegmentByItemID_) {
        if (queued.key == segment.key) {
            return;
        }
    }
    // Only the segment that follows the last one queued, with the selection playing now: a chain begun
    // before a seek would otherwise queue what followed the old position and move playback back.
    const double expected = nextPreviewChunkStart(queuedTail_->start, chunkDurationOf(*clip));
    // One comparison covers clip, channels and position, as all three are part of the key.
    if (segment.key != previewSegmentPlaybackKey(clip->id, activeChannels_.signature, expected)) {
        return;
    }
    previewSegmentByPlaybackKey_[segment.key] = segment;
    // Item numbers follow the order of appending, starting from 0 in playSegment, so this matches
    // what currentItem will report. The map has an entry whenever queuedTail_ is set, since
    // playSegment fills both and releasePlayer clears both.
    previewSegmentByItemID_[previewSegmentByItemID_.rbegin()->first + 1] = segment;
    queuedTail_ = segment;
    player_->append(PlayerItem{segment.url, true});
}

// Tells whether playback stopped at the end of the whole clip after passing through several
// segments. A clip that fits in its first segment gives false, because its start is 0.
bool CameraCardPreviewStore::endedOnLastSegment() const {
    const CameraCardClip* clip = selectedClip();
    if (!playsSegments() || !player_->reachedEnd() || !clip || !(activeProxyStartTime_ > 0)) {
        return false;
    }
    const double end = activeProxyStartTime_ + std::max(activeProxyDuration_, 0.0);
    const double total = isPositive(activeSourceDuration_) ? *activeSourceDuration_ : playbackDuration_;
    // The opposite of the test in handlePreviewSegmentEnded, so the two must change together: one
    // continues exactly where this one says there is more to play.
    return total - previewTailSeconds <= end;
}

std::string CameraCardPreviewStore::previewModeText(const CameraCardClip& clip) const {
    // A failed preparation without a player shows its reason here; a video not yet prepared gets a
    // ready text further down instead.
    if (clip.mediaKind != SourcePreviewMediaKind::video || (preparationFailed_ && !player_)) {
        return playbackStatusText_;
    }
    // Until the background test answers, the extension stands for it.
    const bool native = nativePlayback(clip.id).value_or(hasNativePlaybackExtension(clip.fileURL));
    // The fixed native text below would hide the warning about missing sound, so that one status
    // is let through. Proxy playback shows the status text anyway.
    if (native && player_ && playbackStatusText_ == playbackNoSoundOutputStatus) {
        return playbackStatusText_;
    }
    if (native) {
        return player_ ? "Playing native full-quality preview." : "Native full-quality preview ready.";
    }
    return player_ ? playbackStatusText_ : "Proxy preview ready.";
}

std::string CameraCardPreviewStore::previewStartText(const CameraCardClip& clip) const {
    const bool native = clip.mediaKind == SourcePreviewMediaKind::video &&
                        nativePlayback(clip.id).value_or(hasNativePlaybackExtension(clip.fileURL));
    return native ? "Press Play to start full-quality preview" : "Press Play to start proxy preview";
}

} // namespace brimvale

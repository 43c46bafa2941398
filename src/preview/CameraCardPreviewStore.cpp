/*
 * Loads a source into a list of clips and supplies their thumbnails without blocking the main
 * thread. A scan job finds the files, posts a catalog of placeholders and then posts each clip
 * again once it is enriched; the publish functions merge these into the list and emit the change
 * signals. Jobs work on copies and reach the store only through a guarded pointer in functions
 * posted to the main thread. Each load has a token and a stop source: the stop ends running work,
 * and the token turns away results already on their way. Thumbnails go by file path instead and
 * outlast a reload.
 */
#include "preview/CameraCardPreviewStore.h"

#include "media/MediaText.h"
#include "media/ParallelWork.h"
#include "media/TemporaryFile.h"
#include "platform/StopGrace.h"
#include "playback/MediaPlayer.h"
#include "preview/ClipEnrichment.h"
#include "preview/ClipThumbnail.h"
#include "preview/MediaDiscovery.h"
#include "preview/StoreThreading.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <thread>

namespace brimvale {

namespace {

int standardThumbnailWorkers() {
    // The core count may be reported as 0, which the clamp turns into 2 workers. 6 cores give 3,
    // and 16 cores give 4.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores / 2), 2, 4);
}

qsizetype imageCostKilobytes(const QImage& image) {
    // An image below 1024 bytes would otherwise cost 0 and never count towards the cache limit. A
    // picture of 230400 bytes costs 225.
    return std::max<qsizetype>(1, image.sizeInBytes() / 1024);
}

} // namespace

PreviewStoreOptions PreviewStoreOptions::standard() {
    PreviewStoreOptions options;
    options.temporaryDirectory = defaultTemporaryDirectory();
    return options;
}

// The thumbnail queue's arguments read options_, so options_ has to be initialised first. The scan
// queue has one thread and one waiting place: a new load replaces a scan that has not started, and
// the running one ends through its stop token.
CameraCardPreviewStore::CameraCardPreviewStore(PreviewStoreOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), scanQueue_("preview-scan", 1, 1),
      thumbnailQueue_("preview-thumb",
                      options_.thumbnailWorkers > 0 ? options_.thumbnailWorkers : standardThumbnailWorkers(),
                      options_.thumbnailBacklog),
      playbackShared_(std::make_shared<PlaybackShared>()), playbackQueue_("preview-playback", 1, 16),
      prefetchQueue_("preview-prefetch", 1, 16) {
    // About 30 observations a second.
    observerTimer_.setInterval(std::chrono::milliseconds(33));
    connect(&observerTimer_, &QTimer::timeout, this, &CameraCardPreviewStore::observePlayer);
    if (options_.temporaryDirectory.empty()) {
        options_.temporaryDirectory = defaultTemporaryDirectory();
    }
    // The limit is in kilobytes because the cost given with each image is; both must use the same
    // unit.
    thumbCache_.setMaxCost(static_cast<qsizetype>(options_.thumbnailCacheBytes / 1024));
}

CameraCardPreviewStore::~CameraCardPreviewStore() {
    // Running children see the stop and are ended and reaped. One grace time for the player and every
    // queue: what is still inside a call on a drive that hangs then goes on alone, and its late result
    // finds no store to report to.
    loadStop_.request_stop();
    thumbnailStop_.request_stop();
    playbackShared_->closed = true;
    activeProxyProcesses_->stopAll();
    const auto deadline = platform::stopGraceDeadline();
    // The player reads the channel mask, which goes before it.
    observerTimer_.stop();
    MediaPlayer::endBy(player_, deadline);
    for (BoundedWorkQueue* queue : {&scanQueue_, &thumbnailQueue_, &playbackQueue_, &prefetchQueue_,
                                    &sourceWaveformQueue_, &audioAnalysisQueue_}) {
        queue->endBy(deadline);
    }
}

void CameraCardPreviewStore::setLayoutMode(CameraPreviewLayoutMode mode) {
    assign(layoutMode_, mode, &CameraCardPreviewStore::layoutModeChanged);
}

bool CameraCardPreviewStore::isThumbnailInFlight(const std::string& clipID) const {
    return inFlightThumbs_.contains(clipID);
}

bool CameraCardPreviewStore::isThumbnailCached(const std::string& clipID) const {
    return thumbCache_.contains(QString::fromStdString(clipID));
}

void CameraCardPreviewStore::renewTokens() {
    // A stop cannot call back a function already posted to the main thread, so the token has to
    // change too: after a step from 4 to 5, a clip posted with 4 is ignored. The stop source is
    // replaced because a stopped one stays stopped and would end the next load at once. The
    // thumbnail stop is left alone.
    ++loadToken_;
    loadStop_.request_stop();
    loadStop_ = std::stop_source();
    renewPlaybackToken();
}

void CameraCardPreviewStore::resetPlaybackState(std::string_view playbackStatus) {
    activeSourceDuration_.reset();
    assign(playbackStatusText_, std::string(playbackStatus),
           &CameraCardPreviewStore::playbackStatusTextChanged);
    assign(playbackCurrentTime_, 0.0, &CameraCardPreviewStore::playbackCurrentTimeChanged);
    assign(playbackDuration_, 0.0, &CameraCardPreviewStore::playbackDurationChanged);
    assign(isPlaying_, false, &CameraCardPreviewStore::isPlayingChanged);
    assign(isPreparingPlayback_, false, &CameraCardPreviewStore::isPreparingPlaybackChanged);
    assign(proxyBuildProgress_, 0.0, &CameraCardPreviewStore::proxyBuildProgressChanged);
    assign(detectedAudioChannels_, 0, &CameraCardPreviewStore::detectedAudioChannelsChanged);
    assign(waveformSamples_, std::vector<float>{}, &CameraCardPreviewStore::waveformSamplesChanged);
    // These durations belong to the clips of the old list; publishClip fills the map again as
    // clips arrive.
    sourceDurationByClipID_.clear();
}

void CameraCardPreviewStore::load(const std::optional<std::filesystem::path>& sourceURL) {
    // Comes before any state is cleared, so that from here on results of the previous load no
    // longer match. The token, and the stop token taken further down, must both be read after this
    // call.
    renewTokens();
    const std::uint64_t token = loadToken_;
    assign(sourceURL_, sourceURL, &CameraCardPreviewStore::sourceURLChanged);
    // Only the on-screen marks go. The in-flight set and the cache stay, so a picture still being
    // made is not ordered twice and can serve the new list if the same path is in it.
    shownThumbs_.clear();
    if (!clips_.empty()) {
        clips_.clear();
        emit clipsChanged();
    }
    assign(selectedClipID_, std::optional<std::string>(), &CameraCardPreviewStore::selectedClipIDChanged);
    resetPlayback();
    resetPlaybackState(previewIdleStatus);
    clearAudioState();
    assign(previewChannelEnabled_, std::vector<bool>{true, true, true, true},
           &CameraCardPreviewStore::previewChannelEnabledChanged);
    // The mask used for playback is separate from the store's own list and has to be given the new
    // switches as well.
    audioChannelMaskState_->setEnabled(previewChannelEnabled_);

    if (!sourceURL) {
        assign(cameraLabel_, std::string("Camera source"), &CameraCardPreviewStore::cameraLabelChanged);
        assign(statusText_, std::string(previewIdleStatus), &CameraCardPreviewStore::statusTextChanged);
        assign(isLoading_, false, &CameraCardPreviewStore::isLoadingChanged);
        return;
    }
    assign(isLoading_, true, &CameraCardPreviewStore::isLoadingChanged);
    assign(statusText_, std::string(previewScanningStatus), &CameraCardPreviewStore::statusTextChanged);

    MediaProbeOptions probe;
    probe.probe.tools = options_.tools;
    probe.probe.timeout = options_.ffprobeTimeout;
    probe.probe.shouldStop = stopCheck(loadStop_.get_token());
    probe.platformBudget = options_.decodeBudget;
    // The worker only carries this pointer along; it is tested on the main thread, inside the
    // posted functions, where it is null once the store is gone. Everything else the job needs is
    // copied into it, so it does not read the store's members.
    const QPointer<CameraCardPreviewStore> store(this);
    const int enrichmentWorkers =
        options_.enrichmentWorkers > 0 ? options_.enrichmentWorkers : static_cast<int>(mediaWorkerCount());
    scanQueue_.submit([store, token, stop = loadStop_.get_token(), source = *sourceURL, probe,
                       mountTable = options_.mountTable, enrichmentWorkers] {
        // The job may have waited behind an earlier scan, and its load may have been replaced
        // meanwhile.
        if (stop.stop_requested()) {
            return;
        }
        MediaDiscovery discovery = discoverMediaFiles(source, platform::readMountTable(mountTable), stop);
        // A stopped search may have returned only part of the files, so its list is not used.
        if (stop.stop_requested()) {
            return;
        }
        // Made here rather than on the main thread: each costs a file-attribute read.
        std::vector<CameraCardClip> placeholders;
        placeholders.reserve(discovery.files.size());
        for (const auto& file : discovery.files) {
            placeholders.push_back(makePlaceholderClip(file, source));
        }
        postToMainThread([store, token, label = discovery.cameraLabel, placeholders]() mutable {
            if (store) {
                store->publishCatalog(token, label, std::move(placeholders));
            }
        });
        // Loading normally ends with the last enriched clip. Without files no clip is ever
        // published, so the end has to be reported separately.
        if (discovery.files.empty()) {
            postToMainThread([store, token] {
                if (store) {
                    store->completeEmptySource(token);
                }
            });
            return;
        }
        const std::size_t count = discovery.files.size();
        enrichClipsInOrder(discovery.files, source, probe, stop, enrichmentWorkers,
                           [&](std::size_t index, CameraCardClip clip) {
                               postToMainThread(
                                   [store, token, clip = std::move(clip), index, count]() mutable {
                                       if (store) {
                                           store->publishClip(token, std::move(clip), index, count);
                                       }
                                   });
                           });
    });
}

void CameraCardPreviewStore::shutdown() {
    // Much like loading no source, but this function does not itself reset the camera label or the
    // channel switches. Thumbnail jobs go on, and their pictures still reach the cache.
    renewTokens();
    assign(selectedClipID_, std::optional<std::string>(), &CameraCardPreviewStore::selectedClipIDChanged);
    shownThumbs_.clear();
    if (!clips_.empty()) {
        clips_.clear();
        emit clipsChanged();
    }
    assign(sourceURL_, std::optional<std::filesystem::path>(), &CameraCardPreviewStore::sourceURLChanged);
    assign(isLoading_, false, &CameraCardPreviewStore::isLoadingChanged);
    resetPlayback();
    resetPlaybackState(playbackIdleStatus);
    clearAudioState();
    assign(statusText_, std::string(previewIdleStatus), &CameraCardPreviewStore::statusTextChanged);
}

void CameraCardPreviewStore::publishCatalog(std::uint64_t token, const std::string& label,
                                            std::vector<CameraCardClip> placeholders) {
    if (token != loadToken_) {
        return;
    }
    assign(cameraLabel_, label, &CameraCardPreviewStore::cameraLabelChanged);
    // Counted before the move, which leaves the vector without a dependable size.
    const std::size_t count = placeholders.size();
    clips_ = std::move(placeholders);
    emit clipsChanged();
    assign(statusText_,
           count == 0 ? std::string(previewNoMediaStatus)
                      : "Found " + std::to_string(count) + " media file(s). Inspecting metadata" +
                            std::string(statusEllipsis),
           &CameraCardPreviewStore::statusTextChanged);
    // The first clip is selected only after the list is in place, so a listener can already look
    // it up. Its placeholder has no duration yet, so the playback duration is 0 until publishClip
    // brings the real one.
    if (!clips_.empty()) {
        assign(selectedClipID_, std::optional<std::string>(clips_.front().id),
               &CameraCardPreviewStore::selectedClipIDChanged);
        assign(playbackDuration_, clips_.front().duration.value_or(0.0),
               &CameraCardPreviewStore::playbackDurationChanged);
        assign(playbackStatusText_, std::string(playbackMediaSelectedStatus),
               &CameraCardPreviewStore::playbackStatusTextChanged);
    }
}

void CameraCardPreviewStore::completeEmptySource(std::uint64_t token) {
    if (token == loadToken_) {
        assign(isLoading_, false, &CameraCardPreviewStore::isLoadingChanged);
    }
}

void CameraCardPreviewStore::publishClip(std::uint64_t token, CameraCardClip clip, std::size_t index,
                                         std::size_t count) {
    if (token != loadToken_) {
        return;
    }
    // Looked up by path rather than by index. A clip that is not found changes nothing in the
    // list, but the progress below still advances, so loading can still finish.
    if (const int found = indexOfClip(clip.id); found >= 0) {
        auto& slot = clips_[static_cast<std::size_t>(found)];
        // A thumbnail made for the placeholder stays.
        clip.thumbnail = slot.thumbnail;
        // Compared before the move on the next line, which takes the id out of clip.
        const bool selected = selectedClipID_ == clip.id;
        slot = std::move(clip);
        emit clipChanged(found);
        const auto& merged = clips_[static_cast<std::size_t>(found)];
        // A missing or zero duration is treated as unknown and does not overwrite the values
        // already held. The channel count below likewise keeps its current value when the clip has
        // none.
        const bool hasDuration = merged.duration && *merged.duration > 0;
        if (hasDuration) {
            sourceDurationByClipID_[merged.id] = *merged.duration;
        }
        if (selected) {
            if (hasDuration) {
                assign(playbackDuration_, *merged.duration, &CameraCardPreviewStore::playbackDurationChanged);
                activeSourceDuration_ = merged.duration;
            }
            assign(detectedAudioChannels_, merged.audioChannels.value_or(detectedAudioChannels_),
                   &CameraCardPreviewStore::detectedAudioChannelsChanged);
        }
    }
    // The index starts at 0, so index 2 of 10 reads "3/10".
    const std::string position = std::to_string(index + 1) + "/" + std::to_string(count);
    assign(statusText_, "Inspecting metadata " + position + std::string(statusEllipsis),
           &CameraCardPreviewStore::statusTextChanged);
    // The highest index ends the loading state, which relies on the clips being published in
    // order.
    if (index + 1 != count) {
        return;
    }
    assign(isLoading_, false, &CameraCardPreviewStore::isLoadingChanged);
    assign(statusText_, "Found " + std::to_string(count) + " media file(s).",
           &CameraCardPreviewStore::statusTextChanged);
    const auto any = [this](SourcePreviewMediaKind kind) {
        return std::any_of(clips_.begin(), clips_.end(),
                           [kind](const CameraCardClip& c) { return c.mediaKind == kind; });
    };
    const bool video = any(SourcePreviewMediaKind::video);
    const bool audio = any(SourcePreviewMediaKind::audio);
    const bool photo = any(SourcePreviewMediaKind::photo);
    // The label is refined only if discovery found nothing more specific. Audio without video
    // makes an audio recorder even when photos are present, so three WAV files and a JPG count as
    // one; the photo label needs a source with photos alone.
    if (cameraLabel_ == "Generic source" && audio && !video) {
        assign(cameraLabel_, std::string("Audio recorder source"),
               &CameraCardPreviewStore::cameraLabelChanged);
    }
    if (cameraLabel_ == "Generic source" && photo && !video && !audio) {
        assign(cameraLabel_, std::string("Photo camera source"), &CameraCardPreviewStore::cameraLabelChanged);
    }
}

// A linear search that returns -1 when the clip is absent. The index holds only until the list is
// next replaced.
int CameraCardPreviewStore::indexOfClip(const std::string& clipID) const {
    const auto it = std::find_if(clips_.begin(), clips_.end(),
                                 [&](const CameraCardClip& clip) { return clip.id == clipID; });
    return it == clips_.end() ? -1 : static_cast<int>(it - clips_.begin());
}

void CameraCardPreviewStore::ensureThumbnail(const CameraCardClip& clip) {
    // Recorded before the early returns, because deliverThumbnail uses this mark to decide whether
    // a finished picture goes into the list. The steps then run from cheap to costly: the clip's
    // own picture, the cache, a job already under way, and last a new job.
    shownThumbs_.insert(clip.id);
    if (!clip.thumbnail.isNull()) {
        return;
    }
    if (const QImage* cached = thumbCache_.object(QString::fromStdString(clip.id))) {
        if (const int found = indexOfClip(clip.id); found >= 0) {
            clips_[static_cast<std::size_t>(found)].thumbnail = *cached;
            emit clipChanged(found);
        }
        return;
    }
    // The insert fails when a job for this path is already queued or running, so repeated requests
    // lead to a single job. deliverThumbnail removes the entry, and therefore has to be reached on
    // success, failure and dropping alike.
    if (!inFlightThumbs_.insert(clip.id).second) {
        return;
    }

    SourceThumbnailOptions thumbnail = clipThumbnailOptions();
    thumbnail.tools = options_.tools;
    thumbnail.temporaryDirectory = options_.temporaryDirectory;
    thumbnail.ffmpegTimeout = options_.ffmpegTimeout;
    thumbnail.decodeBudget = options_.decodeBudget;
    thumbnail.thumbnailService = options_.thumbnailService;
    thumbnail.quickLookLimit = options_.quickLookLimit;
    // Not stopped by a reload or shutdown: the picture is still cached under its path.
    thumbnail.shouldStop = stopCheck(thumbnailStop_.get_token());
    const QPointer<CameraCardPreviewStore> store(this);
    // Without a source, reading is scoped to the file's own folder.
    const auto scope = sourceURL_.value_or(clip.fileURL.parent_path());
    thumbnailQueue_.submit(
        [store, thumbnail, scope, id = clip.id, file = clip.fileURL, kind = clip.mediaKind] {
            QImage image;
            // Audio clips have no picture to make; the null image only clears the in-flight entry.
            if (kind != SourcePreviewMediaKind::audio) {
                image = makeClipThumbnail(file, scope, thumbnail);
            }
            postToMainThread([store, id, image] {
                if (store) {
                    store->deliverThumbnail(id, image);
                }
            });
        },
        // Pushed out of a full queue: the clip may ask again when it next comes on screen.
        [store, id = clip.id] {
            // The queue calls this inside submit, on the submitting thread, so it can call the
            // store directly where the job above has to post.
            if (store) {
                store->deliverThumbnail(id, QImage());
            }
        });
}

void CameraCardPreviewStore::deliverThumbnail(const std::string& clipID, const QImage& image) {
    // Removed even when no picture came, so that a failed clip can be asked for again.
    inFlightThumbs_.erase(clipID);
    if (image.isNull()) {
        return;
    }
    // Kept under the file's path even when a reload or shutdown came first; a clip of the current list
    // with that path shows it while it is on screen.
    thumbCache_.insert(QString::fromStdString(clipID), new QImage(image), imageCostKilobytes(image));
    // The selected clip gets its picture even when it is off screen. Others off screen keep it
    // only in the cache, where ensureThumbnail finds it later.
    if (!shownThumbs_.contains(clipID) && selectedClipID_ != clipID) {
        return;
    }
    if (const int found = indexOfClip(clipID); found >= 0) {
        // Taken from the argument and not from the cache, which deletes an entry at once if its
        // cost exceeds the whole limit.
        clips_[static_cast<std::size_t>(found)].thumbnail = image;
        emit clipChanged(found);
    }
}

void CameraCardPreviewStore::releaseThumbnail(const std::string& clipID) {
    shownThumbs_.erase(clipID);
    const int found = indexOfClip(clipID);
    // The selected clip keeps its picture when it scrolls away, though its on-screen mark is gone.
    // A job still running is not stopped; its result then goes to the cache.
    if (found < 0 || selectedClipID_ == clipID ||
        clips_[static_cast<std::size_t>(found)].thumbnail.isNull()) {
        return;
    }
    // Drops the list's hold on the image, so that off-screen pictures are bounded by the cache
    // limit. If the cache has evicted it by the next request, it is made again.
    clips_[static_cast<std::size_t>(found)].thumbnail = QImage();
    emit clipChanged(found);
}

} // namespace brimvale

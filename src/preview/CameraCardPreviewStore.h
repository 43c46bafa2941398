#pragma once

#include "media/ToolLocator.h"
#include "model/BoundedWorkQueue.h"
#include "playback/AudioChannelMaskState.h"
#include "playback/AudioMeterEnvelope.h"
#include "playback/AudioMeters.h"
#include "playback/FfmpegEnvelope.h"
#include "playback/MediaPlayer.h"
#include "playback/ProxyFileMap.h"
#include "playback/ProxyProcessRegistry.h"
#include "preview/CameraCardClip.h"
#include "preview/CameraPreviewLayoutMode.h"
#include "preview/ClipThumbnail.h"
#include "preview/PreviewSegmentInfo.h"
#include "preview/PreviewSegments.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

namespace brimvale {

// Status lines of the catalog.
inline constexpr std::string_view previewIdleStatus = "Select a source card to preview clips.";
inline constexpr std::string_view previewScanningStatus = "Scanning card index...";
inline constexpr std::string_view previewNoMediaStatus = "No media files found on selected source.";
inline constexpr std::string_view playbackIdleStatus = "Select a clip to preview.";
inline constexpr std::string_view playbackMediaSelectedStatus = "Media selected. Press Play to preview.";
inline constexpr std::string_view playbackNoSoundOutputStatus =
    "No sound output is available: playing without sound.";

// How the store's background work is bounded and where it finds its tools.
struct PreviewStoreOptions {
    ToolLocator tools{ToolSearchPaths::standard(ToolLookup::fixedPlacesOnly)};
    std::filesystem::path temporaryDirectory;
    std::chrono::milliseconds ffprobeTimeout{30000};
    std::chrono::milliseconds ffmpegTimeout{20000};
    // Each in-process read or decode of one file.
    std::chrono::milliseconds decodeBudget{10000};
    // The desktop's thumbnail service and how long a photo's thumbnail waits for it.
    platform::ThumbnailServiceOptions thumbnailService;
    std::chrono::milliseconds quickLookLimit = clipQuickLookLimit;
    // Clips probed at once while a source loads (one per core, at most 8, by default).
    int enrichmentWorkers = 0;
    // Threads making thumbnails (2 to 4 by default) and the requests that may wait for them.
    int thumbnailWorkers = 0;
    std::size_t thumbnailBacklog = 128;
    // Decoded thumbnails kept for files listed again; the least recently used go first.
    std::size_t thumbnailCacheBytes = 256u * 1024 * 1024;
    std::filesystem::path mountTable = "/proc/self/mountinfo";
    // A proxy segment's first build, its fallback, and a segment built ahead.
    std::chrono::milliseconds proxyBuildTimeout{45000};
    std::chrono::milliseconds proxyFallbackTimeout{90000};
    std::chrono::milliseconds proxyPrefetchTimeout{60000};
    // The longest stretch one proxy segment covers; tests shorten it so that segments play in seconds.
    double proxyChunkSeconds = previewLongestChunkSeconds;

    static PreviewStoreOptions standard();
};

// The catalog of one preview window: the source's clips, label and status, filled in the background.
// Lives on the main thread. A load's work carries its load token; a result whose token is no longer
// current (a newer load, shutdown, or the store gone) changes nothing. Background work holds no reference
// to the store: it reaches the store only through queued calls that check it still exists. Destroying the
// store stops its children and joins its threads.
class CameraCardPreviewStore final : public QObject {
    Q_OBJECT

public:
    explicit CameraCardPreviewStore(PreviewStoreOptions options = PreviewStoreOptions::standard(),
                                    QObject* parent = nullptr);
    ~CameraCardPreviewStore() override;

    const std::optional<std::filesystem::path>& sourceURL() const { return sourceURL_; }
    const std::string& cameraLabel() const { return cameraLabel_; }
    const std::vector<CameraCardClip>& clips() const { return clips_; }
    CameraPreviewLayoutMode layoutMode() const { return layoutMode_; }
    void setLayoutMode(CameraPreviewLayoutMode mode);
    bool isLoading() const { return isLoading_; }
    const std::string& statusText() const { return statusText_; }
    const std::optional<std::string>& selectedClipID() const { return selectedClipID_; }
    const std::string& playbackStatusText() const { return playbackStatusText_; }
    double playbackCurrentTime() const { return playbackCurrentTime_; }
    double playbackDuration() const { return playbackDuration_; }
    bool isPlaying() const { return isPlaying_; }
    bool isPreparingPlayback() const { return isPreparingPlayback_; }
    double proxyBuildProgress() const { return proxyBuildProgress_; }
    double playbackRate() const { return playbackRate_; }
    // Kept within 0.5 to 2.0.
    void setPlaybackRate(double rate);
    const std::vector<float>& audioMeterLevels() const { return audioMeterLevels_; }
    const std::vector<float>& audioMeterPeakHoldDB() const { return audioMeterPeakHoldDB_; }
    int detectedAudioChannels() const { return detectedAudioChannels_; }
    const std::vector<float>& waveformSamples() const { return waveformSamples_; }
    const std::vector<bool>& previewChannelEnabled() const { return previewChannelEnabled_; }

    // Durations the scan learnt, by clip id.
    const std::map<std::string, double>& sourceDurationByClipID() const { return sourceDurationByClipID_; }
    std::optional<double> activeSourceDuration() const { return activeSourceDuration_; }
    std::uint64_t loadToken() const { return loadToken_; }
    std::uint64_t pendingPlaybackToken() const { return pendingPlaybackToken_; }

    // Shows the source (or the idle state without one) and starts its scan; returns at once.
    void load(const std::optional<std::filesystem::path>& sourceURL);
    // Drops every running load's results, stops its children and empties the catalog. The store may be
    // loaded again.
    void shutdown();
    // Serves the clip's thumbnail from the cache, or makes it in the background; returns at once. The
    // clip holds its thumbnail until it is released.
    void ensureThumbnail(const CameraCardClip& clip);
    // The clip went off screen: its record lets go of its thumbnail (the selected clip keeps it), which the
    // cache may still hold.
    void releaseThumbnail(const std::string& clipID);
    // Ids whose thumbnail job is running, whichever load asked for it.
    bool isThumbnailInFlight(const std::string& clipID) const;
    // Whether the cache holds a thumbnail made for this path.
    bool isThumbnailCached(const std::string& clipID) const;

    // Transport, all on the main thread.
    void selectClip(const CameraCardClip& clip);
    // The clip whose id is `selectedClipID`, or null.
    const CameraCardClip* selectedClip() const;
    void togglePlayback();
    // Seconds of the selected clip.
    void seek(double seconds);
    void togglePreviewChannel(int index);
    bool previewChannelIsEnabled(int index) const;
    // The player now installed (native file or proxy segments), or null. Owned by the store; valid until
    // the next `playerChanged`.
    MediaPlayer* player() const { return player_.get(); }
    // Plays the installed player at `playbackRate` (the back-to-start button after its seek).
    void startPlayback();
    // The back-to-start button: position 0, and playing from there when a player is installed. A player
    // being prepared arrives at 0, paused or playing as it was to.
    void backToStart();

    // "Native full-quality preview ready." and the like, for the clip inspector.
    std::string previewModeText(const CameraCardClip& clip) const;
    // The player panel's caption before playback.
    std::string previewStartText(const CameraCardClip& clip) const;
    // Whether the clip's own file is played; nothing until the background test has answered (announced
    // by `nativePlaybackChanged`).
    std::optional<bool> nativePlayback(const std::string& clipID) const;
    // What plays now, and the stretch of the clip its current item covers.
    const std::optional<std::string>& activePlaybackKey() const { return activePlaybackKey_; }
    double activeProxyStartTime() const { return activeProxyStartTime_; }
    double activeProxyDuration() const { return activeProxyDuration_; }
    // The proxy file kept for a segment key, and whether that segment is being built ahead.
    std::optional<std::filesystem::path> proxyFile(const std::string& key) const;
    bool isPrefetching(const std::string& key) const { return prefetchingPlaybackKeys_.contains(key); }

signals:
    void sourceURLChanged();
    void cameraLabelChanged();
    // The whole list was replaced.
    void clipsChanged();
    // One element was replaced in place.
    void clipChanged(int index);
    void layoutModeChanged();
    void isLoadingChanged();
    void statusTextChanged();
    void selectedClipIDChanged();
    void playbackStatusTextChanged();
    void playbackCurrentTimeChanged();
    void playbackDurationChanged();
    void isPlayingChanged();
    void isPreparingPlaybackChanged();
    void proxyBuildProgressChanged();
    void playbackRateChanged();
    void audioMeterLevelsChanged();
    void audioMeterPeakHoldDBChanged();
    void detectedAudioChannelsChanged();
    void waveformSamplesChanged();
    void previewChannelEnabledChanged();
    void playerChanged();
    void nativePlaybackChanged();

private:
    // Envelopes, waveform and meters: started by the transport and the player preparation.
    void prepareSourceWaveform(const CameraCardClip& clip, bool lazy);
    void prepareAudioEnvelope(const std::string& playbackKey, const std::filesystem::path& fileURL,
                              bool updateWaveform);
    void prepareSourceSegmentEnvelope(const std::string& playbackKey, const CameraCardClip& clip,
                                      const PreviewSegmentInfo& segment);
    // Levels and held peaks for `playbackCurrentTime`, from the envelope of what plays.
    void updateMeters();

    void renewTokens();
    void resetPlaybackState(std::string_view playbackStatus);
    void publishCatalog(std::uint64_t token, const std::string& label,
                        std::vector<CameraCardClip> placeholders);
    void completeEmptySource(std::uint64_t token);
    void publishClip(std::uint64_t token, CameraCardClip clip, std::size_t index, std::size_t count);
    void deliverThumbnail(const std::string& clipID, const QImage& image);
    int indexOfClip(const std::string& clipID) const;

    template <typename T, typename Signal> void assign(T& field, T value, Signal changed) {
        if (field != value) {
            field = std::move(value);
            emit(this->*changed)();
        }
    }

    PreviewStoreOptions options_;

    std::optional<std::filesystem::path> sourceURL_;
    std::string cameraLabel_ = "Camera source";
    std::vector<CameraCardClip> clips_;
    CameraPreviewLayoutMode layoutMode_ = CameraPreviewLayoutMode::grid;
    bool isLoading_ = false;
    std::string statusText_{previewIdleStatus};
    std::optional<std::string> selectedClipID_;
    std::string playbackStatusText_{playbackIdleStatus};
    // The line the missing sound output stands in for.
    std::string statusWithSound_;
    double playbackCurrentTime_ = 0;
    double playbackDuration_ = 0;
    bool isPlaying_ = false;
    bool isPreparingPlayback_ = false;
    double proxyBuildProgress_ = 0;
    double playbackRate_ = 1.0;
    std::vector<float> audioMeterLevels_{0, 0, 0, 0};
    std::vector<float> audioMeterPeakHoldDB_{-60, -60, -60, -60};
    int detectedAudioChannels_ = 0;
    std::vector<float> waveformSamples_;
    std::vector<bool> previewChannelEnabled_{true, true, true, true};

    // Compared on the main thread only; the load's stop source tells its background work it is stale.
    std::uint64_t loadToken_ = 1;
    std::stop_source loadStop_;
    // Thumbnail jobs outlive loads; only the store's end stops them.
    std::stop_source thumbnailStop_;
    std::uint64_t pendingPlaybackToken_ = 1;
    QCache<QString, QImage> thumbCache_;
    // Ids whose thumbnail job is running; its picture serves every later load of the same path.
    std::unordered_set<std::string> inFlightThumbs_;
    // Ids of the clips on screen: only these, and the selected clip, hold a thumbnail in their record.
    std::unordered_set<std::string> shownThumbs_;
    std::map<std::string, double> sourceDurationByClipID_;
    std::optional<double> activeSourceDuration_;
    MediaPlayerHandle player_;

    // Last, so they are joined before anything above goes.
    BoundedWorkQueue scanQueue_;
    BoundedWorkQueue thumbnailQueue_;

    // Playback: preparation, proxy segments and the player's observer.
    // What background playback work reads to learn that it has gone stale.
    struct PlaybackShared {
        std::atomic<std::uint64_t> token{1};
        std::atomic<std::uint64_t> selection{0};
        std::atomic<bool> closed{false};
    };
    struct PlaybackProbe;
    struct PreparationJob;
    // A player opened off the window's thread, with the mask it reads; the player goes first.
    struct OpenedPlayer {
        std::shared_ptr<const AudioChannelMaskState> mask;
        PlayerOpening opening;
    };
    void preparePlayer(const CameraCardClip& clip, bool autoPlay, std::optional<double> preferredStartTime);
    void completePreparation(const PreparationJob& job, const PlaybackProbe& probe);
    void prepareProxy(const PreparationJob& job);
    void playSegment(const PreparationJob& job, const PreviewSegmentInfo& segment, std::string_view status);
    // The clip's own file opened on the playback queue, then installed here.
    void openSourcePlayer(const PreparationJob& job);
    void completeSourcePlayer(const PreparationJob& job, PlayerOpening opening);
    // Empty when the player is installed, else why it could not be. The channel switches mute its sound
    // live, a proxy's as a source's.
    std::optional<std::string> installPlayer(PlayerOpening opening);
    // A start asked for while the preparation ran: back to start.
    void applyStartOverride(PreparationJob& job) const;
    void failPreparation(std::uint64_t token, std::string_view reason = "Could not prepare proxy.");
    bool isCurrent(std::uint64_t token) const { return token == pendingPlaybackToken_; }
    void learnNativePlayback(const CameraCardClip& clip);
    void installPlayerObservers();
    void teardownPlayerObservers();
    void observePlayer();
    // Says so while the player's sound has no device, and gives the line back once it has one again.
    void noteSoundOutput();
    bool activateQueuedPreviewSegmentIfNeeded();
    void handlePreviewSegmentEnded();
    void continueToNextPreviewSegment(const CameraCardClip& clip, double nextTime, int attempt);
    void scheduleNextPreviewSegmentPrefetch(const CameraCardClip& clip, double chunkStart,
                                            const PreviewChannelChoice& channels, int remainingLookahead);
    void finishPrefetch(const std::string& clipID, const std::string& key, const PreviewChunk& chunk,
                        const PreviewChannelChoice& channels, int remainingLookahead,
                        std::shared_ptr<std::unique_ptr<TemporaryFile>> file);
    void prefetchNextSegmentIfNeeded();
    void enqueuePreviewSegmentIfPossible(const PreviewSegmentInfo& segment);
    bool endedOnLastSegment() const;
    void cleanupPlaybackProxies();
    void renewPlaybackToken();
    void resetPlayback();
    void releasePlayer();
    bool playsSegments() const { return player_ && !previewSegmentByItemID_.empty(); }
    double chunkDurationOf(const CameraCardClip& clip) const;
    std::optional<double> knownDurationOf(const CameraCardClip& clip) const;

    std::shared_ptr<PlaybackShared> playbackShared_;
    // Shared with a player being opened, which may outlive the store.
    std::shared_ptr<AudioChannelMaskState> audioChannelMaskState_ = std::make_shared<AudioChannelMaskState>();
    // The last preparation failed: the inspector shows why until the next one.
    bool preparationFailed_ = false;
    PreviewChannelChoice activeChannels_;
    ProxyFileMap proxyByPlaybackKey_;
    // The player's items, by their place in its queue; the last one queued.
    std::map<int, PreviewSegmentInfo> previewSegmentByItemID_;
    std::optional<PreviewSegmentInfo> queuedTail_;
    // The preparation that plays once ready because Play was asked for meanwhile.
    std::uint64_t playWhenPrepared_ = 0;
    // The preparation that starts its player at the clip's start, whatever time it was asked for.
    std::uint64_t startAtZeroWhenPrepared_ = 0;
    std::set<std::string> prefetchingPlaybackKeys_;
    std::map<std::string, bool> nativePlaybackByClipID_;
    // The observer's view of the player: the item heard and whether its end was handled.
    QTimer observerTimer_;
    int observedItem_ = 0;
    bool observedEnd_ = false;
    std::shared_ptr<ProxyProcessRegistry> activeProxyProcesses_ = std::make_shared<ProxyProcessRegistry>();

    // Envelopes, waveform and meters.
    friend struct PreviewStoreAudioAccess;
    void updateMetersFromSourceWaveformFallback();
    void publishMeters(const MeterLevels& levels);
    void resetMeters();
    void clearAudioState();
    void raiseDetectedAudioChannels(int channels);
    void mergeIntoWaveform(const AudioMeterEnvelope& envelope);
    void mergeIntoWaveformOver(const AudioMeterEnvelope& envelope, double start, double duration);
    EnvelopeAnalysisOptions envelopeAnalysisOptions() const;
    void deliverSourceWaveform(std::uint64_t token, const std::string& clipID,
                               std::optional<AudioMeterEnvelope> envelope);
    void deliverSourceWaveformPart(std::uint64_t token, const std::string& clipID,
                                   const AudioMeterEnvelope& part);
    void deliverAudioEnvelope(std::uint64_t token, const std::string& playbackKey, bool updateWaveform,
                              std::optional<AudioMeterEnvelope> envelope, std::optional<int> probedChannels);
    void deliverSegmentEnvelope(std::uint64_t token, const std::string& playbackKey,
                                const PreviewSegmentInfo& segment,
                                std::optional<AudioMeterEnvelope> envelope);
    std::map<std::string, AudioMeterEnvelope> sourceWaveformByClipID_;
    std::set<std::string> inFlightSourceWaveforms_;
    std::map<std::string, AudioMeterEnvelope> envelopeByPlaybackKey_;
    PeakHoldState audioPeakHold_;
    // The active window of what plays: read by the meters and the segment flows.
    std::optional<std::string> activePlaybackKey_;
    double activeProxyStartTime_ = 0;
    double activeProxyDuration_ = 0;
    std::map<std::string, PreviewSegmentInfo> previewSegmentByPlaybackKey_;

    // Last, so they are joined before the state their work reaches.
    BoundedWorkQueue playbackQueue_;
    BoundedWorkQueue prefetchQueue_;
    BoundedWorkQueue sourceWaveformQueue_{"preview-waveform", 1, 64};
    BoundedWorkQueue audioAnalysisQueue_{"preview-envelope", 1, 64};
};

} // namespace brimvale

#pragma once

#include "playback/AudioChannelMaskState.h"

#include <QImage>
#include <QSize>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {

class AudioTempo;
class MediaDecoder;
class SdlAudioOutput;
struct DecodedPicture;

// What the player plays: a file, and whether the channel switches mute its sound live; without, its sound
// plays as it is.
struct PlayerItem {
    std::filesystem::path file;
    bool liveMute = true;
};

class MediaPlayer;

// Ends a player with the grace time of a stop from now (see MediaPlayer::endBy).
struct MediaPlayerEnding {
    void operator()(MediaPlayer* player) const noexcept;
};
using MediaPlayerHandle = std::unique_ptr<MediaPlayer, MediaPlayerEnding>;

struct PlayerOpening {
    MediaPlayerHandle player;
    std::string error;
};

// Plays a queue of items one after another: a thread decodes ahead into the sound device's ring and a
// short queue of pictures, and the sound device's clock says where playback is; files without sound, and
// files whose sound no device plays, run on the system clock. Opens paused at the start of the first item.
class MediaPlayer final {
public:
    static constexpr int sampleRate = 48000;
    // What the decoding thread is called, as the system lists it.
    static constexpr const char* decodingThreadName = "player-decode";

    // `mask` must outlive the player. Opening the file is bounded by `timeBudget`.
    static PlayerOpening open(const PlayerItem& item, const AudioChannelMaskState& mask,
                              std::chrono::milliseconds timeBudget = std::chrono::seconds(10));
    // Ends `player` and empties it: the sound stops at once and the decoding thread is waited for until
    // `deadline`; that thread closes the files it read. A thread still inside a read or a close then (a
    // drive that hangs) goes on alone, no longer reading `mask`, and takes the player with it when the
    // call returns.
    static void endBy(MediaPlayerHandle& player, std::chrono::steady_clock::time_point deadline);
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // At the end of the last item, starts that item again from its beginning. Without a sound device,
    // tries again to open one.
    void play();
    void pause();
    bool isPlaying() const { return playing_.load(); }
    // The last item played to its end (playing stops there); a seek, play() or an appended item starts
    // again.
    bool reachedEnd() const { return ended_.load(); }

    // Plays `item` after the items queued before, without a gap when its tracks have the channels of the
    // first item's; an item that cannot be opened or whose tracks differ is passed over. Appended after
    // the end, it waits for play().
    void append(PlayerItem item);
    // The item heard now: 0 for the first, counting every appended item.
    int currentItem() const;

    // Seconds on the timeline of the item heard now. A seek moves within that item; nothing is done for a
    // time that is not finite.
    double currentTime() const;
    void seek(double seconds);
    // Of the first item.
    std::optional<double> duration() const { return duration_; }

    // Speeds from 0.5 to 2 with the pitch kept; a speed outside is limited to them, one that is not
    // finite is ignored. A file with sound changes speed a fifth of a second after the change is made,
    // without a gap: the sound queued after that is made again from what was decoded.
    void setRate(double rate);
    double rate() const;
    std::vector<int> trackChannels() const { return trackChannels_; }
    // The file has sound but no device plays it: none could be opened, or the one open went away.
    bool soundOutputMissing() const;

    // The picture due at the current time (the last one shown when none is newer); null before the first.
    // After a seek, the first picture at or after the asked time, even while paused.
    QImage currentPicture();
    // The size the pictures are shown at: they are made no larger (an empty size: their own size).
    void setPictureSize(QSize size);

private:
    friend struct MediaPlayerEnding;
    MediaPlayer() = default;
    ~MediaPlayer();
    // Deletes `player` once its decoding thread has ended by `deadline`; otherwise that thread does.
    static void end(MediaPlayer* player, std::chrono::steady_clock::time_point deadline);
    // True when the decoding thread ended and was joined; false when it was left to end alone, which
    // then deletes this player.
    bool stopThreadBy(std::chrono::steady_clock::time_point deadline);
    void threadEnded();
    void decodeLoop(std::stop_token stop);
    bool deliverAudio(const std::vector<float>& audio, bool last, const std::stop_token& stop);
    void keepSource(const std::vector<float>& audio, double seconds);
    bool writeToRing(const std::vector<float>& audio, const std::stop_token& stop);
    bool deliverPictures(std::vector<DecodedPicture> pictures, const std::stop_token& stop);
    void applySeek(double seconds);
    bool advanceToNextItem();
    double clockLocked() const;
    void applyRate(const std::stop_token& stop);
    // Drops the queued sound and asks for a seek to the point heard, on the item heard.
    void restartFromHeardLocked();
    // A seek or a speed change waits: what the decoder is handing over is dropped.
    bool interrupted() const { return pendingSeek_.has_value() || pendingRate_.has_value(); }
    bool runsPastSoundLocked();
    int heardItemLocked() const;
    void showDuePicturesLocked();
    void checkEnd();
    // Lets the device play once enough sound is queued, or `anyway`.
    void startHeldSoundLocked(bool anyway);
    void replaceTempo();
    std::unique_ptr<SdlAudioOutput> openSoundOutput(bool liveMute) const;
    // On the decoding thread, which alone uses the device without the lock: a device found now takes
    // over from where playback is.
    void reopenSoundOutput();

    // Where a stretch of sound begins in the ring (frames written since the last seek): an item's start
    // or a change of speed.
    struct ItemStart {
        std::int64_t ringFrame = 0;
        int item = 0;
        double seconds = 0;
        double rate = 1.0;
    };
    // Sound as decoded, before its speed is changed.
    struct SourcePiece {
        int item = 0;
        double seconds = 0;
        std::vector<float> frames;
    };
    // The start of the item whose sound the device has reached after `played` frames.
    ItemStart itemStartLocked(std::int64_t played) const;
    struct QueuedPicture {
        int item = 0;
        double seconds = 0;
        QImage image;
    };

    std::unique_ptr<MediaDecoder> decoder_;
    std::unique_ptr<SdlAudioOutput> output_;
    // Only on the decoding thread; none at normal speed.
    std::unique_ptr<AudioTempo> tempo_;
    // Only on the decoding thread: the decoded sound not heard yet, so that a change of speed can make it
    // again.
    std::deque<SourcePiece> sourceKept_;
    std::vector<int> trackChannels_;
    std::optional<double> duration_;
    std::chrono::milliseconds timeBudget_{};
    const AudioChannelMaskState* mask_ = nullptr;

    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    // Where the sound (or the system clock) started counting, on the item's timeline.
    double clockBase_ = 0;
    // Without sound: when playing last started, and the time then.
    std::chrono::steady_clock::time_point startedAt_;
    std::optional<double> pendingSeek_;
    double rate_ = 1.0;
    std::optional<double> pendingRate_;
    std::vector<PlayerItem> items_;
    // The item the decoder reads.
    int decoderItem_ = 0;
    std::optional<double> decoderDuration_;
    std::deque<ItemStart> itemStarts_{ItemStart{}};
    std::int64_t framesWritten_ = 0;
    std::deque<QueuedPicture> pictures_;
    QImage shown_;
    // A seek was made and its first picture is not shown yet.
    bool showFirstPicture_ = false;
    QSize pictureSize_;
    bool decodedToEnd_ = false;
    double lastPictureSeconds_ = 0;
    // The sound of the item ended before its pictures: the system clock carries on from there.
    bool clockPastSound_ = false;
    // Playing, but the device waits for sound to be queued.
    bool holdingSound_ = false;
    // play() found no device for the sound: the decoding thread tries to open one.
    bool reopenSound_ = false;
    std::atomic<bool> playing_{false};
    std::atomic<bool> ended_{false};
    // Cuts short the decoder's reading when the player goes.
    std::atomic<bool> stopping_{false};
    // Whether the decoding thread has ended, and whether it was left behind; under endLock_.
    std::mutex endLock_;
    std::condition_variable endSignal_;
    bool threadEnded_ = false;
    bool leftBehind_ = false;
    std::jthread thread_;
};

} // namespace brimvale

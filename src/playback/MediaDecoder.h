#pragma once

#include "media/LibavInput.h"
#include "media/VideoFrameConverter.h"

#include <QImage>
#include <QSize>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVFrame;

namespace brimvale {

struct DecodedPicture {
    // On the file's timeline, from its start.
    double seconds = 0;
    QImage image;
};

// What one decoding step produced.
struct DecodedChunk {
    // Frames of every audio track side by side (the tracks' channels in track order), interleaved floats
    // at the decoder's sample rate. The first frame lies at `audioSeconds` on the file's timeline.
    std::vector<float> audio;
    double audioSeconds = 0;
    std::vector<DecodedPicture> pictures;
    // Nothing follows until the next seek.
    bool ended = false;
};

// Decodes a local file in process for the player: every audio stream, resampled to one rate with its
// channels kept, and the best video stream as upright pictures.
class MediaDecoder final {
public:
    // Channels of one audio stream the decoder converts at most.
    static constexpr int maximumChannels = 64;

    // A decoder, or nullptr when the file cannot be opened within `timeBudget`, has neither a video nor an
    // audio stream that can be decoded, or has an audio stream of more than `maximumChannels` (then
    // `whyNot` says so). `shouldStop` must stay callable for the decoder's life.
    static std::unique_ptr<MediaDecoder> open(const std::filesystem::path& file, int sampleRate,
                                              std::chrono::milliseconds timeBudget,
                                              std::function<bool()> shouldStop = {},
                                              std::string* whyNot = nullptr);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    // Channels of each decoded audio track, in stream order.
    std::vector<int> trackChannels() const;
    bool hasVideo() const { return video_ != nullptr; }
    std::optional<double> durationSeconds() const;

    // Reads on until some sound or a picture is ready or the file ends. Audio comes only when every track
    // has it; at the end the shorter tracks are padded with silence so the last sound is played whole.
    DecodedChunk next();
    // Sound and pictures from `seconds` on come next; false when the file cannot seek. The first picture
    // after a seek is the one shown at `seconds`: the last starting at or before it (a start within a
    // millisecond of it counts as at it), or the first one when none starts before.
    bool seek(double seconds);

    // Pictures are made no larger than fits `box` (an empty box: their own size).
    void setPictureBox(QSize box) { pictureBox_ = box; }
    // Pictures whose time to be shown is over by `seconds` are decoded but not made into images, except
    // the first one after a seek and a few a second.
    void passOverPicturesBefore(double seconds) { passOverBefore_ = seconds; }

private:
    struct Track;
    MediaDecoder() = default;
    void receive(Track& track);
    void receivePictures(DecodedChunk& chunk);
    void addPicture(DecodedChunk& chunk, const AVFrame* frame, double seconds);
    void takeAlignedAudio(DecodedChunk& chunk, bool atEnd);

    AVFormatContext* format_ = nullptr;
    LibavInterrupt interrupt_;
    std::chrono::milliseconds timeBudget_{};
    int sampleRate_ = 0;
    std::vector<std::unique_ptr<Track>> tracks_;
    std::unique_ptr<Track> video_;
    int rotation_ = 0;
    double frameInterval_ = 0;
    VideoFrameConverter converter_;
    QSize pictureBox_;
    double passOverBefore_ = -1e300;
    bool pictureSinceSeek_ = false;
    double lastPictureSeconds_ = 0;
    // The last picture starting before a seek's target: it covers the target unless the next one starts
    // on it.
    AVFrame* lastBeforeTarget_ = nullptr;
    double lastBeforeTargetSeconds_ = 0;
    // Sound and pictures before this time are dropped (after a seek).
    double dropBefore_ = 0;
    // Timeline position of the next aligned audio frame.
    std::optional<double> audioSeconds_;
    bool ended_ = false;
};

} // namespace brimvale

#pragma once

#include "media/MediaTestSupport.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <QImage>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimvale::test {

using testsupport::TempDir;

inline bool hasMediaTools() {
    return testsupport::findProgram("ffmpeg").has_value() && testsupport::findProgram("ffprobe").has_value();
}

// Runs ffmpeg quietly with the arguments; throws with its messages when it fails.
inline void ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    const auto result = testsupport::runProgram(arguments);
    if (result.exitStatus != 0) {
        throw std::runtime_error("ffmpeg failed: " + result.output);
    }
}

// An ffmpeg lavfi input of a sine of `amplitude` at `frequency` Hz lasting `seconds`.
inline std::vector<std::string> toneInput(int frequency, double amplitude, double seconds, int rate = 48000) {
    return {"-f", "lavfi", "-i",
            "aevalsrc=" + std::to_string(amplitude) + "*sin(2*PI*" + std::to_string(frequency) +
                "*t):s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
}

inline std::vector<std::string> pictureInput(double seconds, const std::string& size = "320x240",
                                             int rate = 25, const std::string& source = "testsrc") {
    return {"-f", "lavfi", "-i",
            source + "=size=" + size + ":rate=" + std::to_string(rate) +
                ":duration=" + std::to_string(seconds)};
}

// An ffmpeg lavfi input of 25 pictures a second lasting `seconds`, each a flat grey of its own, so that
// a picture tells which one it is and neighbours differ plainly.
inline std::vector<std::string> greyCounterInput(double seconds) {
    return {"-f", "lavfi", "-i",
            "nullsrc=s=320x240:r=25:d=" + std::to_string(seconds) +
                ",geq=lum='32+mod(N*37\\,192)':cb=128:cr=128"};
}

// A small picture for long clips whose pictures do not matter: quick to encode again and again.
struct SmallPicture {
    std::string size = "320x240";
    int rate = 25;
    std::string codec = "mpeg2video";
    // The lavfi source: "color" is a flat grey, the quickest to make and read at any size.
    std::string source = "testsrc";
};

// A clip of `seconds` with a picture and one mono audio stream per tone, written as MXF (or as the
// file's extension says, with another picture).
inline std::filesystem::path makeMonoStreamsClip(const std::filesystem::path& file,
                                                 const std::vector<int>& tones, double seconds,
                                                 const SmallPicture& picture = {}) {
    std::vector<std::string> arguments = pictureInput(seconds, picture.size, picture.rate, picture.source);
    for (const int tone : tones) {
        const auto input = toneInput(tone, 0.4, seconds);
        arguments.insert(arguments.end(), input.begin(), input.end());
    }
    arguments.insert(arguments.end(), {"-map", "0:v"});
    for (std::size_t i = 0; i < tones.size(); ++i) {
        arguments.insert(arguments.end(), {"-map", std::to_string(i + 1) + ":a"});
    }
    arguments.insert(arguments.end(), {"-c:v", picture.codec, "-c:a", "pcm_s16le", file.string()});
    ffmpeg(arguments);
    return file;
}

// A clip of `seconds` with a picture and one audio stream carrying one channel per tone, in order, written
// as MXF (or as the file's extension says, with another picture).
inline std::filesystem::path makeOneStreamClip(const std::filesystem::path& file,
                                               const std::vector<int>& tones, double seconds,
                                               const SmallPicture& picture = {}) {
    std::vector<std::string> arguments = pictureInput(seconds, picture.size, picture.rate, picture.source);
    std::string graph;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const auto input = toneInput(tones[i], 0.4, seconds);
        arguments.insert(arguments.end(), input.begin(), input.end());
        graph += "[" + std::to_string(i + 1) + ":a]";
    }
    graph += "amerge=inputs=" + std::to_string(tones.size()) + "[all]";
    arguments.insert(arguments.end(), {"-filter_complex", graph, "-map", "0:v", "-map", "[all]", "-c:v",
                                       picture.codec, "-c:a", "pcm_s16le", file.string()});
    ffmpeg(arguments);
    return file;
}

// A mono 16-bit WAV of a 440 Hz tone lasting `seconds`: 96,000 bytes a second after its 44-byte header.
inline std::filesystem::path makeMonoToneWav(const std::filesystem::path& file, double seconds) {
    std::vector<std::string> arguments = toneInput(440, 0.4, seconds);
    arguments.insert(arguments.end(), {"-ac", "1", "-c:a", "pcm_s16le", file.string()});
    ffmpeg(arguments);
    return file;
}

struct Tone {
    int frequency;
    double amplitude;
    int rate = 48000;
};

// A MOV clip of `seconds` with a picture, a stereo stream of the first two tones (left, right) and one
// mono stream for each further tone.
inline std::filesystem::path makeStereoThenMonoClip(const std::filesystem::path& file,
                                                    const std::vector<Tone>& tones, double seconds) {
    std::vector<std::string> arguments = pictureInput(seconds);
    for (const auto& tone : tones) {
        const auto input = toneInput(tone.frequency, tone.amplitude, seconds, tone.rate);
        arguments.insert(arguments.end(), input.begin(), input.end());
    }
    arguments.insert(arguments.end(), {"-filter_complex", "[1:a][2:a]join=inputs=2:channel_layout=stereo[st]",
                                       "-map", "0:v", "-map", "[st]"});
    for (std::size_t i = 2; i < tones.size(); ++i) {
        arguments.insert(arguments.end(), {"-map", std::to_string(i + 1) + ":a"});
    }
    arguments.insert(arguments.end(), {"-c:v", "mpeg4", "-c:a", "pcm_s16le", file.string()});
    ffmpeg(arguments);
    return file;
}

// Decodes a file's first audio stream to interleaved floats at 48 kHz with `channels` channels.
inline std::vector<float> decodeAudio(const std::filesystem::path& file, int channels,
                                      const TempDir& scratch) {
    const auto raw = scratch / "decoded.f32";
    ffmpeg({"-i", file.string(), "-map", "0:a:0", "-ac", std::to_string(channels), "-ar", "48000", "-f",
            "f32le", raw.string()});
    std::ifstream stream(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    std::filesystem::remove(raw);
    return samples;
}

// The amplitude of a tone in one channel of interleaved samples (Goertzel over the middle of the sound,
// away from the encoder's start and end).
inline double toneAmplitude(const std::vector<float>& samples, int channels, int channel, double frequency,
                            double rate = 48000) {
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    const std::size_t begin = frames / 4;
    const std::size_t count = frames / 2;
    if (count == 0) {
        return 0;
    }
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0;
    double im = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double v =
            samples[(begin + k) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
        re += v * std::cos(w * static_cast<double>(k));
        im -= v * std::sin(w * static_cast<double>(k));
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

// The names in a folder that begin with "brimvale-".
inline std::vector<std::string> brimvaleFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("brimvale-")) {
            names.push_back(name);
        }
    }
    return names;
}

// The first picture ffmpeg itself decodes from the input and filter `selection`.
inline QImage ffmpegPicture(std::vector<std::string> selection, const TempDir& scratch, QSize size) {
    const auto raw = scratch / "frame.rgb";
    selection.insert(selection.end(),
                     {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    test::ffmpeg(selection);
    std::ifstream stream(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    QImage image(size, QImage::Format_RGB888);
    const auto row = static_cast<std::size_t>(size.width()) * 3;
    if (bytes.size() != row * static_cast<std::size_t>(size.height())) {
        return {};
    }
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(image.scanLine(y), bytes.data() + row * static_cast<std::size_t>(y), row);
    }
    return image;
}

// The picture ffmpeg gives from the asked time on: the first one starting at or after it.
inline QImage ffmpegPictureAt(const std::filesystem::path& clip, double seconds, const TempDir& scratch,
                              QSize size) {
    return ffmpegPicture({"-ss", std::to_string(seconds), "-i", clip.string()}, scratch, size);
}

// The picture with the index `number` (from 0) in presentation order, as ffmpeg decodes it.
inline QImage ffmpegPictureNumber(const std::filesystem::path& clip, int number, const TempDir& scratch,
                                  QSize size) {
    return ffmpegPicture({"-i", clip.string(), "-vf", "select=eq(n\\," + std::to_string(number) + ")"},
                         scratch, size);
}

inline double meanDifference(const QImage& shown, const QImage& expected) {
    const QImage a = shown.convertToFormat(QImage::Format_RGB888);
    const QImage b = expected.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    const auto row = static_cast<std::size_t>(a.width()) * 3;
    for (int y = 0; y < a.height(); ++y) {
        for (std::size_t x = 0; x < row; ++x) {
            sum += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
        }
    }
    return sum / (static_cast<double>(row) * a.height());
}

} // namespace brimvale::test

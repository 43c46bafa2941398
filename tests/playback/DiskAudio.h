#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace brimvale::test {

// Points SDL at its disk driver for the object's life: everything played lands, as raw samples in the
// device's format, in one file. The device waits `delayMilliseconds` before each callback (0: none); it
// plays silence, into the file too, whenever it is paused or finds no sound ready.
class DiskAudio final {
public:
    explicit DiskAudio(int delayMilliseconds = 0) {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", file().c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", std::to_string(delayMilliseconds).c_str(), 1);
    }
    ~DiskAudio() {
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_DISKAUDIODELAY");
    }
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;

    std::filesystem::path file() const { return scratch_ / "played.f32"; }

    // The recorded interleaved stereo floats; the device must be closed first.
    std::vector<float> recorded() const {
        std::ifstream stream(file(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

private:
    testsupport::TempDir scratch_;
};

// Waits up to `limit` for `done`; false when it never came.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The recorded stereo frames that carry sound: a device that outruns the decoder fills the gaps with
// silence, which is left out.
inline std::vector<float> soundingFrames(const std::vector<float>& stereo) {
    std::vector<float> sounding;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (stereo[i] != 0.0f || stereo[i + 1] != 0.0f) {
            sounding.insert(sounding.end(), {stereo[i], stereo[i + 1]});
        }
    }
    return sounding;
}

// Index of the first stereo frame with a sample louder than `floor`, or the frame count.
inline std::size_t firstSoundingFrame(const std::vector<float>& stereo, float floor = 1e-4f) {
    for (std::size_t i = 0; i < stereo.size(); ++i) {
        if (std::abs(stereo[i]) > floor) {
            return i / 2;
        }
    }
    return stereo.size() / 2;
}

// The amplitude of a tone in `count` frames of one channel of interleaved stereo from frame `begin`;
// exact for tones of a whole number of cycles in `count`.
inline double blockToneAmplitude(const std::vector<float>& stereo, int channel, std::size_t begin,
                                 std::size_t count, double frequency, double rate = 48000) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0;
    double im = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double v = stereo[(begin + k) * 2 + static_cast<std::size_t>(channel)];
        re += v * std::cos(w * static_cast<double>(k));
        im -= v * std::sin(w * static_cast<double>(k));
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

} // namespace brimvale::test

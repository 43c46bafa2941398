#include "playback/SdlAudioOutput.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <numeric>

namespace brimvale {

namespace {

constexpr int outputChannels = 2;
// About a second and a half of sound at 48 kHz between the decoder and the device.
constexpr std::size_t ringFrames = 1 << 16;
// A switch fades over 5 ms: short enough to feel at once, long enough not to click.
constexpr int switchRampMilliseconds = 5;

// SDL's audio subsystem counts its users, so every output opens and closes its own share.
bool startAudioSubsystem(std::string& error) {
    // SDL would otherwise take SIGINT and SIGTERM from the application.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

} // namespace

SdlAudioOutput::SdlAudioOutput(std::vector<int> trackChannels, int sampleRate,
                               const AudioChannelMaskState& mask)
    : trackChannels_(std::move(trackChannels)),
      totalChannels_(std::max(1, std::accumulate(trackChannels_.begin(), trackChannels_.end(), 0))),
      sampleRate_(sampleRate), mask_(mask), ring_(totalChannels_, ringFrames),
      mixer_(totalChannels_, sampleRate * switchRampMilliseconds / 1000) {}

AudioOutputOpening SdlAudioOutput::open(std::vector<int> trackChannels, int sampleRate,
                                        const AudioChannelMaskState& mask) {
    AudioOutputOpening opening = openDevice(std::move(trackChannels), sampleRate, mask);
    // SDL keeps its error text per thread and frees it only for threads of its own: a worker opening a
    // player would leak it when it ends. The text has been copied by now.
    SDL_TLSCleanup();
    return opening;
}

AudioOutputOpening SdlAudioOutput::openDevice(std::vector<int> trackChannels, int sampleRate,
                                              const AudioChannelMaskState& mask) {
    AudioOutputOpening opening;
    if (trackChannels.empty() || sampleRate <= 0 ||
        std::any_of(trackChannels.begin(), trackChannels.end(), [](int c) { return c < 1; })) {
        opening.error = "The sound has no channels.";
        return opening;
    }
    if (!startAudioSubsystem(opening.error)) {
        return opening;
    }
    std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput(std::move(trackChannels), sampleRate, mask));
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = outputChannels;
    wanted.samples = 1024;
    wanted.callback = &SdlAudioOutput::callback;
    wanted.userdata = output.get();
    SDL_AudioSpec obtained{};
    // SDL converts when the device wants another format, so the callback always sees `wanted`.
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output->device_ == 0) {
        opening.error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return opening;
    }
    output->framesPerCallback_ = obtained.samples;
    // The callback is sized for what it is asked; a larger ask is served in parts.
    const auto frames = static_cast<std::size_t>(std::max<int>(obtained.samples, 1));
    output->input_.resize(frames * static_cast<std::size_t>(output->totalChannels_));
    opening.output = std::move(output);
    return opening;
}

SdlAudioOutput::~SdlAudioOutput() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudioOutput::setPaused(bool paused) {
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

bool SdlAudioOutput::lost() const {
    return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlAudioOutput::silence() {
    betweenCallbacks([this] { silenced_.store(true, std::memory_order_relaxed); });
    setPaused(true);
}

void SdlAudioOutput::betweenCallbacks(const std::function<void()>& change) {
    SDL_LockAudioDevice(device_);
    change();
    SDL_UnlockAudioDevice(device_);
}

std::int64_t SdlAudioOutput::flush() {
    std::int64_t played = 0;
    betweenCallbacks([this, &played] {
        played = framesPlayed_.load(std::memory_order_acquire);
        ring_.clear();
        framesPlayed_.store(0, std::memory_order_release);
    });
    return played;
}

std::int64_t SdlAudioOutput::keepNext(std::size_t frames) {
    std::int64_t end = 0;
    betweenCallbacks([this, &end, frames] {
        const auto floor = static_cast<std::size_t>(std::max(framesPerCallback_, 1)) * 2;
        end = framesPlayed_.load(std::memory_order_acquire) +
              static_cast<std::int64_t>(ring_.keepFirst(std::max(frames, floor)));
    });
    return end;
}

void SdlAudioOutput::callback(void* self, std::uint8_t* stream, int length) {
    auto* output = static_cast<SdlAudioOutput*>(self);
    const auto frames = static_cast<std::size_t>(std::max(length, 0)) / (sizeof(float) * outputChannels);
    output->render(reinterpret_cast<float*>(stream), frames);
    output->callbacks_.fetch_add(1, std::memory_order_release);
}

void SdlAudioOutput::render(float* out, std::size_t frames) {
    std::fill(out, out + frames * outputChannels, 0.0f);
    if (silenced_.load(std::memory_order_relaxed)) {
        return;
    }
    const auto total = static_cast<std::size_t>(totalChannels_);
    const std::size_t chunk = input_.size() / total;
    const bool liveMute = liveMute_.load(std::memory_order_relaxed);
    for (std::size_t start = 0; start < frames;) {
        const std::size_t got = ring_.read(input_.data(), std::min(chunk, frames - start));
        if (got == 0) {
            break;
        }
        framesPlayed_.fetch_add(static_cast<std::int64_t>(got), std::memory_order_release);
        float* stereo = out + start * outputChannels;
        if (liveMute) {
            mixer_.mix(input_.data(), got, mask_, stereo);
        } else {
            const float share = 1.0F / static_cast<float>(trackChannels_.size());
            std::size_t offset = 0;
            for (const int channels : trackChannels_) {
                const std::size_t right = offset + (channels > 1 ? 1 : 0);
                for (std::size_t k = 0; k < got; ++k) {
                    stereo[k * outputChannels] += share * input_[k * total + offset];
                    stereo[k * outputChannels + 1] += share * input_[k * total + right];
                }
                offset += static_cast<std::size_t>(channels);
            }
        }
        start += got;
    }
}

} // namespace brimvale

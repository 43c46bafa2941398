/*
 * Writes the preview's mute switches as a string of digits, and numbers as decimal text that
 * FfmpegEnvelope.cpp puts into ffmpeg's time arguments.
 */
#include "playback/ChannelMute.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace brimvale {

namespace {

int plannedChannels(int sourceChannels) {
    return std::clamp(sourceChannels, 1, 4);
}

bool isOn(const std::vector<bool>& channelEnabled, int index) {
    const auto i = static_cast<std::size_t>(index);
    return i >= channelEnabled.size() || channelEnabled[i];
}

} // namespace

std::string fixedDecimal(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    // The 64-character buffer bounds the result: a value that does not fit, such as 1e70 with its
    // 71 digits, gives "0" rather than cut-off text.
    return error == std::errc() ? std::string(buffer.data(), end) : std::string("0");
}

std::string channelSignature(const std::vector<bool>& channelEnabled, int sourceChannels) {
    std::string signature;
    for (int i = 0; i < plannedChannels(sourceChannels); ++i) {
        signature += isOn(channelEnabled, i) ? '1' : '0';
    }
    return signature;
}

} // namespace brimvale

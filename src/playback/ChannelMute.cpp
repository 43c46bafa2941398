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
    return error == std::errc() ? std::string(buffer.data(), end) : std::string("0");
}

std::string channelSignature(const std::vector<bool>& channelEnabled, int sourceChannels) {
    std::string signature;
    for (int i = 0; i < plannedChannels(sourceChannels); ++i) {
        signature += isOn(channelEnabled, i) ? '1' : '0';
    }
    return signature;
}

std::optional<std::vector<bool>> proxyLiveSwitches(const std::string& builtSignature,
                                                   const std::vector<bool>& channelEnabled) {
    const std::string now = channelSignature(channelEnabled, static_cast<int>(builtSignature.size()));
    if (now == builtSignature) {
        return std::vector<bool>{true, true};
    }
    if (now.find('1') == std::string::npos) {
        return std::vector<bool>{false, false};
    }
    if (builtSignature == "11") {
        return std::vector<bool>{now[0] == '1', now[1] == '1'};
    }
    return std::nullopt;
}

std::optional<std::string> makePreviewAudioFilter(const std::vector<bool>& channelEnabled,
                                                  int sourceChannels) {
    const int n = plannedChannels(sourceChannels);
    std::vector<int> audible;
    for (int i = 0; i < n; ++i) {
        if (isOn(channelEnabled, i)) {
            audible.push_back(i);
        }
    }
    if (static_cast<int>(audible.size()) == n) {
        return std::nullopt;
    }
    if (audible.empty()) {
        return "volume=0";
    }
    // ffmpeg's pan takes a sum of gain*channel products; a bracketed sum is refused.
    const std::string gain = fixedDecimal(1.0 / static_cast<double>(audible.size()), 4);
    std::string mean;
    for (const int channel : audible) {
        if (!mean.empty()) {
            mean += '+';
        }
        mean += gain + "*c" + std::to_string(channel);
    }
    return "pan=stereo|c0=" + mean + "|c1=" + mean;
}

} // namespace brimvale

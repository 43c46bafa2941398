#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// The preview's channel switches over a sound of `sourceChannels` channels (taken as 1 to 4): "1" for
// an audible channel, "0" for a muted one, e.g. "1011". A switch missing from the list counts as on.
std::string channelSignature(const std::vector<bool>& channelEnabled, int sourceChannels);

// The ffmpeg audio filter that bakes the switches into a proxy: nothing when every channel is on,
// "volume=0" when none is, otherwise both stereo outputs carry the equal-gain mean of the audible
// channels, one product per channel: "pan=stereo|c0=0.5000*c0+0.5000*c2|c1=0.5000*c0+0.5000*c2".
std::optional<std::string> makePreviewAudioFilter(const std::vector<bool>& channelEnabled,
                                                  int sourceChannels);

// The switches for the two channels of a proxy built with the switches of `builtSignature` under which it
// sounds as one built with the switches now set, or nothing when its mix cannot follow them: its channels
// are still apart only when it was built from two channels all on.
std::optional<std::vector<bool>> proxyLiveSwitches(const std::string& builtSignature,
                                                   const std::vector<bool>& channelEnabled);

// A number written with a fixed count of decimals, whatever the process's locale.
std::string fixedDecimal(double value, int decimals);

} // namespace brimvale

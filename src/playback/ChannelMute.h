#pragma once

#include <string>
#include <vector>

namespace brimvale {

// The preview's channel switches over a sound of `sourceChannels` channels (taken as 1 to 4): "1" for
// an audible channel, "0" for a muted one, e.g. "1011". A switch missing from the list counts as on.
std::string channelSignature(const std::vector<bool>& channelEnabled, int sourceChannels);

// A number written with a fixed count of decimals, whatever the process's locale.
std::string fixedDecimal(double value, int decimals);

} // namespace brimvale

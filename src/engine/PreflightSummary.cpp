#include "engine/PreflightSummary.h"

#include <algorithm>

namespace brimvale {

namespace {

std::string lowercased(const std::string& text) {
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return result;
}

} // namespace

DestinationHealthSeverity PreflightSummary::severity() const {
    for (const auto& warning : warnings) {
        const auto text = lowercased(warning);
        if (text.find("read-only") != std::string::npos ||
            text.find("does not have enough free space") != std::string::npos) {
            return DestinationHealthSeverity::blocked;
        }
    }
    if (!warnings.empty() || !cardWarnings.empty()) {
        return DestinationHealthSeverity::warning;
    }
    return DestinationHealthSeverity::ready;
}

} // namespace brimvale

#include "media/MediaToolInput.h"

#include <system_error>

namespace brimvale {

std::string mediaToolPath(const std::filesystem::path& file) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error) {
        absolute = std::filesystem::path("/") / file;
    }
    return absolute.string();
}

std::vector<std::string> localInputArguments(const std::filesystem::path& file) {
    return {"-protocol_whitelist", "file", "-i", mediaToolPath(file)};
}

} // namespace brimvale

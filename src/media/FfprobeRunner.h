#pragma once

#include "media/ToolLocator.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// How an ffprobe child is found and bounded.
struct FfprobeOptions {
    ToolLocator tools;
    // A hung network file or a crafted clip must not hold a report or a catalog scan.
    std::chrono::milliseconds timeout{30000};
    // Asked while the child runs; true stops it and the run gives nothing.
    std::function<bool()> shouldStop;
};

// ffprobe's JSON description of streams and format: "-v error -print_format json -show_streams
// -show_format" and the guarded input.
std::vector<std::string> ffprobeJsonArguments(const std::filesystem::path& file);

// The frames of the first second of the first video stream, only their tags and side data.
std::vector<std::string> ffprobeFrameScanArguments(const std::filesystem::path& file);

// Runs ffprobe with the arguments and parses its standard output, keeping members in document order.
// Nothing when no ffprobe is found, the launch fails, the run times out or is stopped, the exit status
// is not 0, or the output is not JSON.
std::optional<nlohmann::ordered_json> runFfprobe(const std::vector<std::string>& arguments,
                                                 const FfprobeOptions& options);

// Members of ffprobe's output that count only with the expected JSON type.
std::optional<std::string> jsonText(const nlohmann::ordered_json& object, std::string_view key);
std::optional<std::int64_t> jsonInteger(const nlohmann::ordered_json& object, std::string_view key);
// The member when it is an object, else nullptr.
const nlohmann::ordered_json* jsonObject(const nlohmann::ordered_json& object, std::string_view key);
// The member when it is an array whose elements are all objects, else an empty list.
std::vector<const nlohmann::ordered_json*> jsonObjectArray(const nlohmann::ordered_json& object,
                                                           std::string_view key);
// The first element whose "codec_type" is that text, else nullptr.
const nlohmann::ordered_json* firstStreamOfType(const std::vector<const nlohmann::ordered_json*>& streams,
                                                std::string_view codecType);

} // namespace brimvale

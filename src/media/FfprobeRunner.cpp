/*
 * Runs ffprobe as a bounded child process and turns its JSON output into values the callers can
 * use. The argument builders produce a command line, runFfprobe executes it and parses the result,
 * and the small readers then pick members out of that document. A missing member and one of the
 * wrong type look the same to callers: an empty optional, a null pointer or an empty list. The
 * pointers handed out refer into the parsed document, so it must outlive them.
 */
#include "media/FfprobeRunner.h"

#include "media/ChildProcess.h"
#include "media/MediaToolInput.h"

namespace brimvale {

namespace {

// Several hundred kilobytes is a large description; this leaves room for files with many streams.
constexpr std::size_t ffprobeOutputLimit = 64 * 1024 * 1024;
// ffprobe's own objects hold a few dozen members; tags a file carries may hold more.
constexpr std::size_t maximumObjectMembers = 4096;

// The input arguments go after the options, in the order localInputArguments gives them.
std::vector<std::string> withInput(std::vector<std::string> arguments, const std::filesystem::path& file) {
    for (auto& argument : localInputArguments(file)) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace

std::vector<std::string> ffprobeJsonArguments(const std::filesystem::path& file) {
    return withInput({"-v", "error", "-print_format", "json", "-show_streams", "-show_format"}, file);
}

std::vector<std::string> ffprobeFrameScanArguments(const std::filesystem::path& file) {
    return withInput({"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+1", "-show_frames",
                      "-show_entries", "frame=tags,side_data_list", "-print_format", "json"},
                     file);
}

std::optional<nlohmann::ordered_json> runFfprobe(const std::vector<std::string>& arguments,
                                                 const FfprobeOptions& options) {
    // Asked before the tool is located, so a stopped report launches no further children.
    if (options.shouldStop && options.shouldStop()) {
        return std::nullopt;
    }
    const auto ffprobe = options.tools.ffprobePath();
    if (!ffprobe) {
        return std::nullopt;
    }
    ChildProcessOptions run;
    run.timeout = options.timeout;
    run.outputLimit = ffprobeOutputLimit;
    run.shouldCancel = options.shouldStop;
    const auto result = runChildProcess(*ffprobe, arguments, run);
    // Cut-off output is rejected even after a successful exit, since the description would be
    // incomplete.
    if (!result.succeeded() || result.outputTruncated) {
        return std::nullopt;
    }
    // Members are kept in document order, which makes each insertion a search of its object: past a
    // limit, further members of one object are dropped so a crafted file cannot make parsing quadratic.
    std::vector<std::size_t> members;
    const auto keep = [&members](int, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json&) {
        using Event = nlohmann::ordered_json::parse_event_t;
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            members.push_back(0);
            return true;
        case Event::object_end:
        case Event::array_end:
            if (!members.empty()) {
                members.pop_back();
            }
            return true;
        case Event::key:
            // Counts keys of the object on top of the stack: the 4096th returns true and stays,
            // the 4097th returns false and the parser drops that member with its value.
            return members.empty() || ++members.back() <= maximumObjectMembers;
        case Event::value:
            return true;
        }
        return true;
    };
    // The last argument turns exceptions off; malformed text comes back as a discarded value
    // instead, which the next test catches.
    auto parsed = nlohmann::ordered_json::parse(result.standardOutput, keep, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::string> jsonText(const nlohmann::ordered_json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The parser stores non-negative integers as unsigned, so 42 takes the range-checked branch and
// -42 the last line. 9223372036854775808 is one past the signed maximum and gives nothing; 48.0 is
// a floating-point number and gives nothing too.
std::optional<std::int64_t> jsonInteger(const nlohmann::ordered_json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(INT64_MAX)
                   ? std::nullopt
                   : std::optional<std::int64_t>(static_cast<std::int64_t>(value));
    }
    return it->get<std::int64_t>();
}

const nlohmann::ordered_json* jsonObject(const nlohmann::ordered_json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    // Points into the caller's document, so it is valid only while that document lives unchanged.
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::vector<const nlohmann::ordered_json*> jsonObjectArray(const nlohmann::ordered_json& object,
                                                           std::string_view key) {
    std::vector<const nlohmann::ordered_json*> elements;
    if (!object.is_object()) {
        return elements;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return elements;
    }
    for (const auto& element : *it) {
        if (!element.is_object()) {
            // One element of another type voids the whole list, so [{...}, 3] gives no elements
            // instead of a partial list.
            return {};
        }
        elements.push_back(&element);
    }
    return elements;
}

const nlohmann::ordered_json* firstStreamOfType(const std::vector<const nlohmann::ordered_json*>& streams,
                                                std::string_view codecType) {
    for (const auto* stream : streams) {
        // A stream without a textual "codec_type" yields an empty optional, which equals no text,
        // so it is passed over. The pointers in the list must not be null.
        if (jsonText(*stream, "codec_type") == codecType) {
            return stream;
        }
    }
    return nullptr;
}

} // namespace brimvale

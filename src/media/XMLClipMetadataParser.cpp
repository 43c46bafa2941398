/*
 * Collects a few display values from an XML document into a flat map. parse() hands the document
 * to parseXmlEvents, which calls startElement, characters and endElement back on this same object.
 * Attributes and element text both end up in handleMetadataField, where a table maps differing
 * spellings to one key, and setOnce stores the value, so document order decides between
 * candidates. Keys gathered before a failure stay in result_, which is why readXMLClipMetadata
 * returns the map only after a successful parse.
 */
#include "media/XMLClipMetadataParser.h"

#include "media/MediaText.h"

#include <array>
#include <charconv>

namespace brimvale {

namespace {

struct KeyRow {
    std::string_view name;
    std::string_view key;
};

// Names here must be lower case and free of "_" and "-", because handleMetadataField strips both
// before comparing: "Lens_Model-Name" arrives as "lensmodelname" and gives "lensModel".
constexpr std::array<KeyRow, 19> metadataKeys{{
    {"lensmodel", "lensModel"},
    {"lensmodelname", "lensModel"},
    {"lensname", "lensModel"},
    {"focallength", "focalLength"},
    {"lensfocallength", "focalLength"},
    {"aperture", "aperture"},
    {"aperturevalue", "aperture"},
    {"fnumber", "aperture"},
    {"iris", "aperture"},
    {"shutterspeed", "shutter"},
    {"shutter", "shutter"},
    {"iso", "iso"},
    {"isosensitivity", "iso"},
    {"whitebalance", "whiteBalance"},
    {"whitebalancemode", "whiteBalance"},
    {"cameramodelname", "cameraModel"},
    {"cameramodel", "cameraModel"},
    {"device", "cameraModel"},
    {"modelname", "cameraModel"},
}};

} // namespace

XMLClipMetadataParser::XMLClipMetadataParser(std::string document) : document_(std::move(document)) {}

bool XMLClipMetadataParser::parse() {
    return parseXmlEvents(document_, *this);
}

void XMLClipMetadataParser::setOnce(const std::string& key, std::string value) {
    result_.try_emplace(key, std::move(value));
}

void XMLClipMetadataParser::startElement(std::string_view name, const XmlAttributes& attributes) {
    currentElement_ = lowerAscii(name);
    // Text gathered for the parent is dropped when a child starts, so only text since the latest
    // start tag counts.
    currentText_.clear();
    std::map<std::string, std::string> map;
    // Of two attributes that lower-case alike, the first in the document wins.
    for (const auto& [attribute, value] : attributes) {
        map.try_emplace(lowerAscii(attribute), value);
    }
    // These three attributes need converting, so they are read here; none of them is in
    // metadataKeys, and the loop at the end therefore cannot store their raw text.
    if (currentElement_ == "remotecontent") {
        if (const auto it = map.find("duration"); it != map.end()) {
            const auto unit = map.find("durationunit");
            const auto seconds = durationSeconds(
                it->second, unit != map.end() ? std::optional<std::string_view>(unit->second) : std::nullopt);
            if (seconds) {
                setOnce("durationSeconds", secondsText(*seconds));
            }
        }
        if (const auto it = map.find("contenttype");
            it != map.end() && !it->second.empty() && it->second.size() <= maximumMetadataTextBytes) {
            std::string type = it->second;
            // Searching from the start after each removal also catches a prefix formed by joining
            // the remains. "application/mxf" is stored as "MXF".
            for (auto at = type.find("application/"); at != std::string::npos;
                 at = type.find("application/")) {
                type.erase(at, std::string_view("application/").size());
            }
            setOnce("formatText", upperAscii(type));
        }
        if (const auto it = map.find("audiochannels"); it != map.end()) {
            if (const auto count = audioChannelCount(it->second)) {
                setOnce("audioChannels", std::to_string(*count));
            }
        }
    }
    // Walks the original list rather than the map, whose alphabetical order would let "aperture"
    // win over an "iris" written before it.
    for (const auto& [attribute, value] : attributes) {
        handleMetadataField(lowerAscii(attribute), value);
    }
}

void XMLClipMetadataParser::characters(std::string_view text) {
    currentText_ += text;
}

void XMLClipMetadataParser::endElement(std::string_view) {
    // The closing name is not needed: currentElement_ still names the last element started. In
    // <clip><iso>800</iso></clip> the second end tag offers 800 again, and setOnce ignores it.
    if (const auto text = trimmed(currentText_); !text.empty()) {
        handleMetadataField(currentElement_, text);
    }
}

void XMLClipMetadataParser::handleMetadataField(std::string_view name, std::string_view value) {
    std::string key;
    for (const char c : lowerAscii(name)) {
        if (c != '_' && c != '-') {
            key += c;
        }
    }
    const auto text = trimmed(value);
    // The length is measured after trimming, so surrounding blanks do not count towards the limit.
    if (text.empty() || text.size() > maximumMetadataTextBytes) {
        return;
    }
    for (const auto& row : metadataKeys) {
        if (row.name == key) {
            setOnce(std::string(row.key), std::string(text));
            return;
        }
    }
}

std::optional<double> XMLClipMetadataParser::durationSeconds(std::string_view value,
                                                             std::optional<std::string_view> unit) {
    const auto number = parseDecimal(trimmed(value));
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // numbers.
    if (!number || !(*number > 0)) {
        return std::nullopt;
    }
    // Units match as substrings, so 1500 with "Milliseconds" gives 1.5. A missing or unknown unit
    // leaves the number as seconds.
    const std::string u = unit ? lowerAscii(*unit) : std::string();
    if (u.find("millisecond") != std::string::npos) {
        return *number / 1000;
    }
    if (u.find("microsecond") != std::string::npos) {
        return *number / 1000000;
    }
    return number;
}

std::optional<int> XMLClipMetadataParser::audioChannelCount(std::string_view text) {
    const std::string t = lowerAscii(text);
    // The words are tried before digits: "2ch mono" gives 1.
    if (t.find("mono") != std::string::npos) {
        return 1;
    }
    if (t.find("stereo") != std::string::npos) {
        return 2;
    }
    // The first run of digits followed, after optional blanks, by "ch" ("4ch", "8 channels"): a scan that
    // stays linear however long the run, where a backtracking match recursed once per digit.
    const auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    std::size_t at = 0;
    while (at < t.size()) {
        if (!isDigit(t[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < t.size() && isDigit(t[at])) {
            ++at;
        }
        std::size_t next = at;
        while (next < t.size() && isBlank(t[next])) {
            ++next;
        }
        // When no "ch" follows, the scan resumes after the digits: "48 khz 4ch" passes over 48 and
        // gives 4. next is at most t.size(), a position compare accepts.
        if (t.compare(next, 2, "ch") == 0) {
            // Digits too many for an int are no channel count.
            int count = 0;
            const auto [end, error] = std::from_chars(t.data() + start, t.data() + at, count);
            if (error == std::errc() && end == t.data() + at) {
                return count;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string XMLClipMetadataParser::secondsText(double seconds) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Only plain digits get the suffix: 12 becomes "12.0", while "12.5", "1e+30" and "inf" stay as
    // they are.
    if (text.find_first_of(".eE") == std::string::npos &&
        text.find_first_not_of("-0123456789") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::optional<std::map<std::string, std::string>> readXMLClipMetadata(std::string document) {
    XMLClipMetadataParser parser(std::move(document));
    if (!parser.parse()) {
        return std::nullopt;
    }
    return parser.result();
}

} // namespace brimvale

#pragma once

#include "platform/PathText.h"

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimvale::platform {

// A model text of more than one line: our own lines, kept apart from the names in them. A line stays one
// line whatever it holds (the screen escapes every line feed in it), so a name, escaped or forgotten,
// can never add a line; only the breaks between these lines show as line breaks. A plain string
// converts to a single line.
class TextLines {
public:
    TextLines() = default;
    TextLines(std::string line) : lines_{std::move(line)} {}
    TextLines(const char* line) : TextLines(std::string(line)) {}
    TextLines(std::initializer_list<std::string> lines) : lines_(lines) {}

    void push_back(std::string line) { lines_.push_back(std::move(line)); }
    const std::vector<std::string>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }

    friend bool operator==(const TextLines&, const TextLines&) = default;
    // For logs and test messages: the lines one under another, as they would show.
    friend std::ostream& operator<<(std::ostream& out, const TextLines& text) {
        for (std::size_t index = 0; index < text.lines_.size(); ++index) {
            out << (index == 0 ? "" : "\n") << text.lines_[index];
        }
        return out;
    }

private:
    std::vector<std::string> lines_;
};

// The lines as a person reads them: each escaped as displayedName, line feeds too, and put one under
// another by line feeds of our own.
inline std::string displayedLines(const TextLines& text) {
    std::string out;
    for (std::size_t index = 0; index < text.lines().size(); ++index) {
        if (index > 0) {
            out += '\n';
        }
        out += displayedName(text.lines()[index]);
    }
    return out;
}

// The last component of a path as a text shows it.
inline std::string displayedLastPathComponent(const std::filesystem::path& path) {
    return displayedName(lastPathComponent(path));
}

} // namespace brimvale::platform

namespace brimvale {
using platform::displayedLastPathComponent;
using platform::displayedLines;
using platform::TextLines;
} // namespace brimvale

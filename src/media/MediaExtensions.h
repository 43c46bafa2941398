#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace brimvale {

// A set of file name extensions, lower case, without the dot; compared ignoring ASCII case.
class ExtensionSet final {
public:
    ExtensionSet(std::initializer_list<std::string_view> members) : members_(members) {}
    bool contains(std::string_view extension) const;
    const std::vector<std::string_view>& members() const { return members_; }

private:
    std::vector<std::string_view> members_;
};

// A file's extension without its dot, as the sets hold it; empty when it has none.
std::string extensionOf(const std::filesystem::path& file);

// The delivery report's classes.
const ExtensionSet& reportVideoExtensions();
const ExtensionSet& reportAudioExtensions();
const ExtensionSet& reportStillExtensions();

// The source preview of the main window.
const ExtensionSet& sourcePreviewVideoExtensions();
const ExtensionSet& sourcePreviewAudioExtensions();
const ExtensionSet& sourcePreviewPhotoExtensions();

// The media catalog's discovery and kinds.
const ExtensionSet& catalogVideoExtensions();
const ExtensionSet& catalogAudioExtensions();
const ExtensionSet& catalogPhotoExtensions();

} // namespace brimvale

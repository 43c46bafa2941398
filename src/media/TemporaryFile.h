#pragma once

#include <filesystem>
#include <string_view>

namespace brimvale {

// The user's temporary folder (TMPDIR when it names a folder, else /tmp).
std::filesystem::path defaultTemporaryDirectory();

// A file "brimvale-<kind>-<UUID>.<extension>" created empty and exclusively (mode 0600) in a folder, and
// removed when this object ends, whatever happened to it meanwhile.
class TemporaryFile final {
public:
    TemporaryFile(std::string_view kind, std::string_view extension,
                  const std::filesystem::path& directory = defaultTemporaryDirectory());
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // False when the file could not be created; path() is then empty.
    bool isCreated() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace brimvale

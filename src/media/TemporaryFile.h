#pragma once

#include <filesystem>
#include <string_view>

namespace brimvale {

// The user's temporary folder (TMPDIR when it names a folder, else /tmp).
std::filesystem::path defaultTemporaryDirectory();

// A file "brimvale-<kind>-<UUID>.<extension>" created empty and exclusively (mode 0600) in a folder, and
// removed when this object ends, whatever happened to it meanwhile. It is held locked for its life, so that
// a file left by a process that ended before it could remove it is told from one still in use.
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
    // Holds the lock; -1 without a file.
    int lock_ = -1;
};

// Removes the files "brimvale-<kind>-<UUID>.<extension>" of this user in `directory` that no running
// process holds: those left by one that ended while its work was stuck (a card that hangs at Quit).
// Never touches a file named otherwise, nor one that a running process still holds.
void removeAbandonedTemporaryFiles(const std::filesystem::path& directory);

} // namespace brimvale

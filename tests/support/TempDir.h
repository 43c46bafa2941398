/*
 * Gives a test a private folder on disk and helpers that fill it with folders and files. The
 * constructor creates the folder, the helpers return full paths below it, and the destructor
 * deletes the tree, so those paths are good just as long as the object lives.
 */
#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace brimvale::testsupport {

// A fresh folder from mkdtemp, removed with everything in it.
class TempDir final {
public:
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        // mkdtemp overwrites the six X characters in place, so the pattern is a writable string
        // and afterwards holds the real name.
        std::string pattern = (parent / "brimvale-test-XXXXXX").native();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Tests lock folders to provoke errors; open them again so everything can be removed.
        unlock(path_);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             !ignored && it != std::filesystem::end(it); it.increment(ignored)) {
            // A folder is unlocked when the walk reaches it, before the next increment tries to
            // open it. Links are passed over, since permissions would change their target, which
            // may lie outside.
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                unlock(it->path());
            }
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    std::filesystem::path makeFolder(const std::filesystem::path& relative) const {
        std::filesystem::create_directories(path_ / relative);
        return path_ / relative;
    }
    // A file (and its folders) of `size` bytes of `fill`.
    std::filesystem::path makeFile(const std::filesystem::path& relative, std::size_t size = 0,
                                   char fill = 'x') const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(path_ / relative, std::ios::binary) << std::string(size, fill);
        return path_ / relative;
    }

private:
    static void unlock(const std::filesystem::path& folder) {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }

    std::filesystem::path path_;
};

} // namespace brimvale::testsupport

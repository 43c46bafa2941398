#pragma once

#include "platform/OpenedFile.h"
#include "platform/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace brimvale::platform {

// The hidden sibling name a file is written under until complete: ".<name>.brimvale-<12 hex>.part",
// the name part shortened so the whole fits in one file name. The hex part counts on from a random value
// drawn once per thread, so names differ without asking the kernel for randomness per file; `fresh`
// draws a new value first (after a name turned out to be taken).
std::string pendingFileName(std::string_view finalName, bool fresh = false);
// True exactly for names pendingFileName makes, so leftovers of an interrupted run can be told apart.
bool isPendingFileName(std::string_view name);

// An open directory through which destination-side operations go. No operation follows a symbolic
// link in any component, and none reaches outside this directory. Relative paths are "/"-separated,
// with no leading "/" and no ".." component (EINVAL otherwise). Failures throw SystemError carrying
// errno and the full path of the item.
class DirectoryHandle final {
public:
    // A file being written under a temporary sibling name; commit() renames it over the final name.
    // Destroyed without commit, the temporary file is removed. An existing file of the final name is
    // therefore untouched until its replacement is complete.
    class PendingFile final {
    public:
        PendingFile(PendingFile&& other) noexcept;
        PendingFile& operator=(PendingFile&& other) noexcept;
        PendingFile(const PendingFile&) = delete;
        PendingFile& operator=(const PendingFile&) = delete;
        ~PendingFile();

        int fd() const { return file_.get(); }
        // The final path, for messages.
        const std::filesystem::path& path() const { return path_; }
        // Replaces a file or symbolic link of the final name; fails on a directory there.
        void commit();
        // Takes the final name only while nothing has it: false, and the file still pending, when an
        // item of that name exists.
        bool commitUnlessPresent();

    private:
        friend class DirectoryHandle;
        PendingFile(UniqueFd ownedParent, int parent, UniqueFd file, std::string temporaryName,
                    std::string finalName, std::filesystem::path path);
        void discard() noexcept;

        // Empty when the folder's descriptor is borrowed from the handle that created the file.
        UniqueFd ownedParent_;
        int parent_ = -1;
        UniqueFd file_;
        std::string temporaryName_;
        std::string finalName_;
        std::filesystem::path path_;
        bool pending_ = false;
    };

    DirectoryHandle(DirectoryHandle&&) noexcept = default;
    DirectoryHandle& operator=(DirectoryHandle&&) noexcept = default;

    // The directory itself must be a real directory, not a symbolic link.
    static DirectoryHandle open(const std::filesystem::path& absoluteDir);

    // An empty path or "." means this directory.
    DirectoryHandle openDirectory(const std::filesystem::path& relative) const;
    // Creates each missing component; an existing real directory is fine, a link or file in the way
    // fails (ENOTDIR/ELOOP). An empty path or "." does nothing.
    void createDirectories(const std::filesystem::path& relative) const;
    // Does not follow a link at the last component; nullopt when nothing is there.
    std::optional<struct ::statx> statItem(const std::filesystem::path& relative) const;
    // A regular file only.
    UniqueFd openForReading(const std::filesystem::path& relative) const;
    // A regular file only, with its status, opened without blocking and never meant for reading: for
    // changing its attributes. A FIFO or device put in its place is refused without waiting.
    OpenedFile openForAttributes(const std::filesystem::path& relative) const;
    // The parent directory must exist. The temporary file is created with mode 0644.
    PendingFile createPendingFile(const std::filesystem::path& relative) const;
    // A file directly in this folder, whose final name the caller has already examined (or will take
    // with commitUnlessPresent). It borrows this handle's descriptor: the handle must outlive it.
    PendingFile createPendingFileNamed(const std::string& name) const;
    // A directory must be empty; a link is removed itself.
    void removeItem(const std::filesystem::path& relative) const;
    // Removes the files and links directly in that directory whose names are pending names (left by
    // an interrupted run); directories are left. Returns how many were removed.
    std::size_t removePendingFiles(const std::filesystem::path& relative) const;
    // The link text, or nullopt when the item is not a symbolic link (or is missing).
    std::optional<std::string> readLink(const std::filesystem::path& relative) const;
    // Replaces a link or file of that name; fails on a directory.
    void createSymbolicLink(const std::filesystem::path& relative, const std::string& target) const;
    // Flushes the whole filesystem this directory lives on.
    void syncFilesystem() const;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }

private:
    static PendingFile createPending(UniqueFd ownedParent, int parent, std::string name,
                                     const std::filesystem::path& fullPath);
    DirectoryHandle(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    UniqueFd fd_;
    std::filesystem::path path_;
};

namespace detail {
// Makes path resolution use the component-by-component walk, as on kernels without openat2.
void setOpenat2Disabled(bool disabled);
} // namespace detail

} // namespace brimvale::platform

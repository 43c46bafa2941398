/*
 * Checks openSourceFile, which gives a descriptor for regular files only, and the two calls that
 * describe a file, by path or by descriptor. Another kind of file is refused with a cocoa-domain
 * SystemError that names the kind, while a missing file is a posix-domain error carrying ENOENT.
 * statNoFollow describes a link itself, and its result for a regular file must agree with
 * fileStatus on the opened one.
 */
#include "platform/SourceFile.h"

#include "platform/FileCopy.h"
#include "platform/SystemError.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace brimvale::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// A bound Unix socket on disk.
UniqueFd bindSocket(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy adds no terminator when it fills the buffer; holding back the last byte of the
    // zeroed address keeps the path terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // A failed socket call skips bind, so errno still belongs to the call that failed.
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throwPosixError(errno, path);
    }
    return fd;
}

TEST(SourceFile, RefusesEverythingButARegularFileWithoutHanging) {
    TempDir directory;
    // A blocking open of a FIFO for reading waits for a writer, and none ever comes here, so such
    // an open would hang the test.
    ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0644), 0);
    const UniqueFd socket = bindSocket(directory / "sock");
    testsupport::writeFile(directory / "real.mov", "data");
    // The relative target resolves beside the link, so this one leads to a real regular file and
    // is refused all the same. The dangling one gets the same error, not ENOENT, which shows that
    // links are not followed.
    fs::create_symlink("real.mov", directory / "link.mov");
    fs::create_symlink("missing.mov", directory / "dangling.mov");
    fs::create_directory(directory / "DCIM");

    struct Case {
        fs::path path;
        std::string description;
    };
    // Each text starts with the last component of the path, so /dev/null is reported as "null".
    const Case cases[] = {
        {directory / "pipe", "pipe is a FIFO, not a regular file"},
        {directory / "sock", "sock is a socket, not a regular file"},
        {directory / "link.mov", "link.mov is a symbolic link, not a regular file"},
        {directory / "dangling.mov", "dangling.mov is a symbolic link, not a regular file"},
        {directory / "DCIM", "DCIM is a directory, not a regular file"},
        {"/dev/null", "null is a device, not a regular file"},
    };
    for (const auto& [path, description] : cases) {
        SCOPED_TRACE(path);
        try {
            openSourceFile(path);
            // Records the failure without leaving the loop, so the remaining kinds are still
            // tried.
            ADD_FAILURE() << "opened";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.domain, ErrorDomain::cocoa);
            EXPECT_EQ(error.code, cocoa::fileReadUnknown);
            EXPECT_EQ(error.description, description);
            EXPECT_EQ(error.filePath, path);
        }
    }
}

TEST(SourceFile, MissingFileIsAPosixError) {
    TempDir directory;
    try {
        openSourceFile(directory / "gone.mov");
        ADD_FAILURE() << "opened";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.domain, ErrorDomain::posix);
        EXPECT_EQ(error.code, ENOENT);
        EXPECT_EQ(error.filePath, directory / "gone.mov");
    }
}

TEST(SourceFile, OpensARegularFileForBlockingReads) {
    TempDir directory;
    testsupport::writeFile(directory / "clip.mov", "0123456789");
    const UniqueFd fd = openSourceFile(directory / "clip.mov");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // The open must not wait on a FIFO, yet the descriptor handed out has to be in blocking mode.
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    // Close-on-exec is a flag of the descriptor, read with F_GETFD; F_GETFL does not show it.
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    char buffer[32];
    // Asks for 32 bytes of a 10-byte file: reaching the end gives a short count, not an error.
    EXPECT_EQ(readUpTo(fd.get(), buffer, sizeof buffer), 10u);
}

TEST(SourceFile, StatusWithoutFollowingLinks) {
    TempDir directory;
    testsupport::writeFile(directory / "clip.mov", "12345");
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'650'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (directory / "clip.mov").c_str(), times, 0), 0);
    fs::create_symlink("clip.mov", directory / "link");
    fs::create_directory(directory / "DCIM");

    const auto file = statNoFollow(directory / "clip.mov");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->isRegular);
    EXPECT_FALSE(file->isDirectory || file->isSymlink);
    EXPECT_EQ(file->size, 5);
    EXPECT_EQ(file->modifiedAt,
              FileTime(std::chrono::seconds(1'650'000'000) + std::chrono::nanoseconds(987'654'321)));

    const auto link = statNoFollow(directory / "link");
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isRegular);
    // A different inode shows that the link was described and not its target.
    EXPECT_NE(link->inode, file->inode);

    const auto folder = statNoFollow(directory / "DCIM");
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->isDirectory);

    EXPECT_FALSE(statNoFollow(directory / "missing").has_value());
    // Only a missing file gives an empty result. Here a regular file stands where a folder is
    // needed, which fails with ENOTDIR and throws.
    EXPECT_THROW(statNoFollow(directory / "clip.mov" / "below"), SystemError);

    const UniqueFd fd = openSourceFile(directory / "clip.mov");
    const FileStatus opened = fileStatus(fd.get());
    // Device and inode together identify a file, so equal pairs show that the path and the
    // descriptor mean the same one.
    EXPECT_EQ(opened.inode, file->inode);
    EXPECT_EQ(opened.device, file->device);
    EXPECT_EQ(opened.modifiedAt, file->modifiedAt);
    EXPECT_EQ(opened.mode, file->mode);
}

} // namespace
} // namespace brimvale::platform

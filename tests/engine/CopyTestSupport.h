#pragma once

#include "engine/CopyIssue.h"
#include "engine/FileCopier.h"
#include "engine/ManifestReader.h"
#include "engine/SecureCopyEngine.h"
#include "platform/Digest.h"
#include "platform/DirectoryHandle.h"
#include "platform/FileTime.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace brimvale::copytest {

using ScratchDirectory = testsupport::TempDir;
using testsupport::coreutilsDigest;
using testsupport::patternBytes;
using testsupport::ProgramResult;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::writeFile;

// The first lines of an MD5 manifest.
inline const std::string md5ManifestHeader =
    "# Brimvale Checksum Manifest\n# algorithm: md5\n# format: <checksum>  <relative-path>\n";

// The copier's chunk, in bytes.
inline constexpr std::size_t chunk = static_cast<std::size_t>(FileCopier::chunkSize);

// The time a file carries, to the nanosecond.
inline platform::FileTime modificationTime(const std::filesystem::path& path) {
    struct ::stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return platform::FileTime(std::chrono::seconds(status.st_mtim.tv_sec) +
                              std::chrono::nanoseconds(status.st_mtim.tv_nsec));
}

inline std::string digestHex(platform::DigestAlgorithm algorithm, const std::string& bytes) {
    platform::Digest digest(algorithm);
    digest.update(bytes.data(), bytes.size());
    return digest.finishHex();
}

// Every record of the manifest `name` in `folder`, in order.
inline std::vector<ManifestRecord> readAllRecords(const platform::DirectoryHandle& folder,
                                                  const std::filesystem::path& name) {
    ManifestReader reader(folder, name);
    std::vector<ManifestRecord> records;
    while (auto record = reader.nextRecord()) {
        records.push_back(*record);
    }
    return records;
}

// A request as a queued job makes it: job folder "JOB", text report on.
inline CopyRequest jobRequest(const std::filesystem::path& source,
                              const std::filesystem::path& destinationRoot, ChecksumMode mode) {
    CopyRequest request;
    request.sourceRoot = source;
    request.destinationRoot = destinationRoot;
    request.folderName = "JOB";
    request.checksumMode = mode;
    request.writeTextReport = true;
    return request;
}

// The issue card of a run that must fail; a test failure and nullopt when the run succeeds.
inline std::optional<CopyIssue> failedRunIssue(const CopyRequest& request) {
    SecureCopyEngine engine;
    try {
        engine.copyAndVerify(request);
    } catch (const CopyError& error) {
        return CopyIssue::describe(error, request.sourceRoot, request.destinationRoot);
    }
    ADD_FAILURE() << "the run succeeded";
    return std::nullopt;
}

// Whether `holds` comes true within a generous limit that only a hang reaches.
inline bool eventually(const std::function<bool()>& holds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::size_t threadCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Whether no thread was added since `before` threads were counted. Threads an earlier test left to end by
// themselves may end meanwhile, so a lower count adds none either.
inline bool noThreadAdded(std::size_t before) {
    return threadCount() <= before;
}

using testsupport::openDescriptorCount;

} // namespace brimvale::copytest

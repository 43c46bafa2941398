#include "engine/SecureCopyEngine.h"

#include "engine/CaseClash.h"
#include "engine/ChecksumVerifier.h"
#include "engine/CopyRunController.h"
#include "engine/FileCopier.h"
#include "engine/ImportedChecksumSidecar.h"
#include "engine/ManifestQueue.h"
#include "engine/ManifestWriter.h"
#include "engine/NameSizeVerifier.h"
#include "engine/PdfReportWriter.h"
#include "engine/SourceChangeDetector.h"
#include "engine/SourceEnumerator.h"
#include "engine/SourceList.h"
#include "engine/TextReportWriter.h"
#include "engine/TimeStamper.h"
#include "platform/DirectoryHandle.h"
#include "platform/DriveClaim.h"
#include "platform/FileCopy.h"
#include "platform/Interrupted.h"
#include "platform/PathText.h"
#include "platform/SourceFile.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fnmatch.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace brimvale {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view pdfReportFileName = "_BRIMVALE_COPY_REPORT.pdf";

// Names this run writes at the top of its job folder; a source holding them is an earlier job folder.
constexpr std::array<const char*, 2> ownFileNamePatterns = {"_BRIMVALE_*_MANIFEST.*",
                                                            "_BRIMVALE_COPY_REPORT.*"};

// White space and line breaks trimmed from folder names, as UTF-8 sequences.
constexpr std::array<std::string_view, 25> trimmedSpaces = {" ",
                                                            "\t",
                                                            "\n",
                                                            "\v",
                                                            "\f",
                                                            "\r",
                                                            "\xc2\x85",
                                                            "\xc2\xa0",
                                                            "\xe1\x9a\x80",
                                                            "\xe2\x80\x80",
                                                            "\xe2\x80\x81",
                                                            "\xe2\x80\x82",
                                                            "\xe2\x80\x83",
                                                            "\xe2\x80\x84",
                                                            "\xe2\x80\x85",
                                                            "\xe2\x80\x86",
                                                            "\xe2\x80\x87",
                                                            "\xe2\x80\x88",
                                                            "\xe2\x80\x89",
                                                            "\xe2\x80\x8a",
                                                            "\xe2\x80\xa8",
                                                            "\xe2\x80\xa9",
                                                            "\xe2\x80\xaf",
                                                            "\xe2\x81\x9f",
                                                            "\xe3\x80\x80"};

std::string_view trimmed(std::string_view text) {
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        for (std::string_view space : trimmedSpaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return text;
}

platform::DigestAlgorithm digestAlgorithm(ChecksumMode mode) {
    return mode == ChecksumMode::sha256 ? platform::DigestAlgorithm::sha256 : platform::DigestAlgorithm::md5;
}

bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const fs::path& path) {
    struct ::stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

FileIdentity identityOf(const struct ::statx& status) {
    return {makedev(status.stx_dev_major, status.stx_dev_minor), static_cast<ino_t>(status.stx_ino)};
}

bool isLexicallyWithin(const fs::path& item, const fs::path& folder) {
    auto itemPart = item.begin();
    for (auto folderPart = folder.begin(); folderPart != folder.end(); ++folderPart, ++itemPart) {
        if (folderPart->empty()) {
            continue;
        }
        if (itemPart == item.end() || *itemPart != *folderPart) {
            return false;
        }
    }
    return true;
}

// `item` is `folder` or lies inside it; each is looked at as the drive of its side, when given.
bool sameOrDescendant(const fs::path& item, std::optional<platform::DriveSide> itemSide,
                      const fs::path& folder, std::optional<platform::DriveSide> folderSide) {
    using Use = platform::DriveClaim::Use;
    std::error_code error;
    const std::optional<FileIdentity> folderIdentity = [&] {
        std::optional<Use> onFolder;
        if (folderSide) {
            onFolder.emplace(*folderSide);
        }
        return identityOf(folder);
    }();
    // The folders above the item are looked at as the item's drive: above its mount they are the
    // system's own disks.
    std::optional<Use> onItem;
    if (itemSide) {
        onItem.emplace(*itemSide);
    }
    const fs::path itemPath = fs::weakly_canonical(fs::absolute(item), error);
    if (error) {
        return false;
    }
    if (!folderIdentity) {
        onItem.reset();
        std::optional<Use> onFolder;
        if (folderSide) {
            onFolder.emplace(*folderSide);
        }
        const fs::path folderPath = fs::weakly_canonical(fs::absolute(folder), error);
        return !error && isLexicallyWithin(itemPath, folderPath);
    }
    for (fs::path current = itemPath;; current = current.parent_path()) {
        if (const auto identity = identityOf(current); identity && *identity == *folderIdentity) {
            return true;
        }
        if (current == current.parent_path()) {
            return false;
        }
    }
}

CopyError fileError(int code, std::string description, const fs::path& path) {
    return platform::SystemError{platform::ErrorDomain::posix, code, std::move(description), path, nullptr};
}

CopyError claimedFileError(const SourceEntry& entry, const fs::path& destination) {
    return fileError(
        EEXIST,
        displayedName(entry.relativePath) +
            " would land on a file this copy already wrote under another name: the destination "
            "does not tell apart names that differ only in letter case. Choose a destination that "
            "does.",
        destination);
}

// The manifest is written under a temporary name and takes its real name only once complete, so an
// interrupted run never leaves a partial manifest under the name that tools read.
class PendingManifest final {
public:
    PendingManifest(const platform::DirectoryHandle& jobFolder, fs::path finalName)
        : jobFolder_(jobFolder), finalName_(std::move(finalName)),
          temporaryName_(platform::pendingFileName(finalName_.native())) {
        writer_.emplace(jobFolder_, temporaryName_);
    }
    PendingManifest(const PendingManifest&) = delete;
    PendingManifest& operator=(const PendingManifest&) = delete;
    ~PendingManifest() {
        writer_.reset();
        if (!renamed_) {
            try {
                jobFolder_.removeItem(temporaryName_);
            } catch (...) {
                // Best effort: the run is already failing for its own reason.
            }
        }
    }

    ManifestWriter& writer() { return *writer_; }

    void complete() {
        writer_->close();
        writer_.reset();
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        platform::checkPosix(platform::retryInterrupted([&] {
                                 return ::renameat(jobFolder_.fd(), temporaryName_.c_str(), jobFolder_.fd(),
                                                   finalName_.c_str());
                             }),
                             jobFolder_.path() / finalName_);
        renamed_ = true;
    }

private:
    const platform::DirectoryHandle& jobFolder_;
    fs::path finalName_;
    fs::path temporaryName_;
    std::optional<ManifestWriter> writer_;
    bool renamed_ = false;
};

class CopyRun final {
public:
    CopyRun(const CopyRequest& request, const SecureCopyEngine::Options& options,
            std::vector<std::string>& skippedMissingFiles, std::optional<fs::path>& createdJobFolder)
        : request_(request), options_(options), control_(request.control),
          skippedMissingFiles_(skippedMissingFiles), createdJobFolder_(createdJobFolder),
          entries_(request.sourceRoot) {}

    CopyResult execute();

private:
    void checkpoint() {
        if (control_) {
            control_->checkpoint(true);
        }
    }
    void checkSource() const;
    void enumerateSource();
    void refuseUnrepresentableSource() const;
    void checkContainment() const;
    void refuseCaseClashes(const platform::DirectoryHandle& jobFolder);
    void refuseOtherSpelling(const SourceEntry& entry, const fs::path& destination);
    platform::DirectoryHandle openJobFolder();
    void removeEarlierReports(const platform::DirectoryHandle& jobFolder) const;
    void enterFolder(const platform::DirectoryHandle& jobFolder, const std::string& folder);
    void copyEntries(FileCopier& copier, const platform::DirectoryHandle& jobFolder, ManifestQueue* manifest);
    void copyEntry(std::size_t index, const SourceEntry& entry, FileCopier& copier,
                   const platform::DirectoryHandle& jobFolder, ManifestQueue* manifest);
    // Refuses to put `entry` where a file this run already wrote or kept stands (another spelling of a
    // name on a destination that ignores letter case).
    void landedOnClaimedFile(const SourceEntry& entry, const fs::path& destination,
                             const struct ::statx& existing) const;
    [[noreturn]] void failCopyStep(const SourceEntry& entry, const fs::path& destination,
                                   const CopyError& error);
    bool shouldSkipVanished(const SourceEntry& entry, const CopyError& error) const;
    void reportCopy(std::string message, std::int64_t bytes, std::int64_t completedFiles) {
        emitProgress(progressState_, CopyPhase::copying,
                     copyShareFraction(bytes, totalBytes_, completedFiles, fileCount_, weights_.copy),
                     std::move(message), false, bytes, totalBytes_, request_.progress);
    }

    const CopyRequest& request_;
    const SecureCopyEngine::Options& options_;
    CopyRunController* const control_;
    std::vector<std::string>& skippedMissingFiles_;
    std::optional<fs::path>& createdJobFolder_;

    // The walk before copying; an item is marked once this run has copied, reused or linked it.
    SourceList entries_;
    std::int64_t fileCount_ = 0;
    std::int64_t totalBytes_ = 0;
    DestinationFolderResolution resolution_;
    ChecksumMode effectiveMode_ = ChecksumMode::none;
    std::optional<ImportedChecksumSidecar> imported_;
    ProgressWeights weights_;
    ProgressEmissionState progressState_;
    std::int64_t runningBytes_ = 0;
    std::int64_t committedBytes_ = 0;
    std::int64_t copiedCount_ = 0;
    // What the copied and kept files hold on the destination.
    std::int64_t bytesCopied_ = 0;
    std::int64_t reusedCount_ = 0;
    // Relative paths of the manifest records, in the order written.
    std::vector<std::string> manifestPaths_;
    // Destination files this run wrote or kept: one of them met again under another name means two
    // source names land on one file (a destination that ignores letter case).
    std::set<FileIdentity> claimedFiles_;
    // The entry being copied, for the copier's question about an item under its final name.
    const SourceEntry* copying_ = nullptr;
    // Folders of the job folder already made by this run, so each is created once, not once per file.
    std::unordered_set<std::string> createdFolders_;
    // The job folder ignores letter case (known only where it matters: clashing source names or a
    // resumed folder).
    bool foldsCase_ = false;
    // Names stored in the resumed job folder's folders when this run first met them, by folder.
    std::unordered_map<std::string, std::unordered_set<std::string>> storedNames_;
    // Folders of a resumed job folder already rid of an earlier run's temporary files.
    std::unordered_set<std::string> cleanedFolders_;
};

void CopyRun::checkSource() const {
    const platform::DriveClaim::Use onSource(platform::DriveSide::source);
    std::error_code error;
    const auto status = fs::status(request_.sourceRoot, error);
    if (error || !fs::exists(status)) {
        throw CopyError(SecureCopyError::sourceMissing(request_.sourceRoot));
    }
    if (!fs::is_directory(status)) {
        throw CopyError(SecureCopyError::sourceIsNotDirectory(request_.sourceRoot));
    }
}

void CopyRun::enumerateSource() {
    enumerateSourceEntries(request_.sourceRoot, control_, request_.missingSourceFilePolicy,
                           [this](const SourceEntry& entry) { entries_.add(entry); });
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        if (entries_.isFile(index)) {
            ++fileCount_;
            totalBytes_ += entries_.fileSize(index);
        }
    }
}

void CopyRun::refuseUnrepresentableSource() const {
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const SourceEntry entry = entries_.entry(index);
        if (entry.relativePath.find('/') != std::string::npos) {
            continue;
        }
        for (const char* pattern : ownFileNamePatterns) {
            if (::fnmatch(pattern, entry.relativePath.c_str(), FNM_CASEFOLD) == 0) {
                const std::string text = "The source folder holds " + displayedName(entry.relativePath) +
                                         ", a file Brimvale writes into its job folders, so the source looks "
                                         "like an earlier job folder. Choose its parent folder (the folder "
                                         "that contains it) as the source instead.";
                throw CopyError(fileError(EEXIST, text, entry.url));
            }
        }
    }
}

// On a destination that ignores letter case, source names differing only in case would end as one
// file, the last copy replacing the first: refuse before anything is copied.
void CopyRun::refuseCaseClashes(const platform::DirectoryHandle& jobFolder) {
    const auto clashes = caseClashes(entries_);
    if (clashes.empty() && !resolution_.didResume) {
        return;
    }
    foldsCase_ = foldsLetterCase(jobFolder);
    if (clashes.empty() || !foldsCase_) {
        return;
    }
    constexpr std::size_t shownGroups = 10;
    std::string names;
    for (std::size_t group = 0; group < clashes.size() && group < shownGroups; ++group) {
        names += group == 0 ? "" : "; ";
        for (std::size_t member = 0; member < clashes[group].size(); ++member) {
            names += member == 0 ? "" : member + 1 == clashes[group].size() ? " and " : ", ";
            names += displayedName(clashes[group][member]);
        }
    }
    if (clashes.size() > shownGroups) {
        names += "; and " + std::to_string(clashes.size() - shownGroups) + " more";
    }
    throw CopyError(fileError(EEXIST,
                              "The destination does not tell apart names that differ only in letter case, "
                              "so these source items would end as one: " +
                                  names +
                                  ". Rename them on the source or choose a destination that tells them "
                                  "apart, then use Retry.",
                              request_.sourceRoot / clashes.front().front()));
}

// A resumed job folder on a destination that ignores letter case may hold an earlier run's file under
// another spelling of this entry's name: copying would replace it, so the run stops instead.
void CopyRun::refuseOtherSpelling(const SourceEntry& entry, const fs::path& destination) {
    const fs::path relative = entry.relativePath;
    const std::string folder = relative.parent_path().native();
    auto stored = storedNames_.find(folder);
    if (stored == storedNames_.end()) {
        std::unordered_set<std::string> names;
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        std::error_code error;
        for (const auto& item : fs::directory_iterator(destination.parent_path(), error)) {
            names.insert(item.path().filename().native());
        }
        stored = storedNames_.emplace(folder, std::move(names)).first;
    }
    const std::string name = relative.filename().native();
    if (stored->second.contains(name)) {
        return;
    }
    const std::string folded = caseFolded(name);
    for (const std::string& other : stored->second) {
        if (caseFolded(other) == folded) {
            throw CopyError::operationFailure(
                "Copy file", entry.url, destination,
                fileError(EEXIST,
                          displayedName(entry.relativePath) + " would replace " +
                              displayedName((relative.parent_path() / other).native()) +
                              ", which an earlier copy left in this job folder: the destination does not "
                              "tell apart names that differ only in letter case. Choose a new job folder "
                              "or a destination that tells them apart.",
                          destination));
        }
    }
}

void CopyRun::checkContainment() const {
    using platform::DriveSide;
    const fs::path& job = resolution_.url;
    if (sameOrDescendant(job, DriveSide::destination, request_.sourceRoot, DriveSide::source)) {
        throw CopyError(SecureCopyError::destinationInsideSource(request_.sourceRoot, job));
    }
    const bool jobExists = [&] {
        const platform::DriveClaim::Use onDestination(DriveSide::destination);
        return itemExists(job);
    }();
    if (jobExists && sameOrDescendant(request_.sourceRoot, DriveSide::source, job, DriveSide::destination)) {
        throw CopyError(SecureCopyError::sourceInsideDestination(request_.sourceRoot, job));
    }
}

platform::DirectoryHandle CopyRun::openJobFolder() {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    fs::create_directories(request_.destinationRoot);
    // The destination root is the user's choice and may be reached through links; below it nothing is.
    const auto root = platform::DirectoryHandle::open(fs::canonical(request_.destinationRoot));
    if (!resolution_.didResume) {
        // A new folder is claimed with an exclusive mkdir: another run that also found the name free
        // must never share it, so on a clash the next free name is taken.
        for (int attempt = 0;; ++attempt) {
            const std::string name = resolution_.url.filename().string();
            if (platform::retryInterrupted([&] { return ::mkdirat(root.fd(), name.c_str(), 0777); }) == 0) {
                createdJobFolder_ = resolution_.url;
                if (request_.jobFolderCreated) {
                    request_.jobFolderCreated(resolution_.url);
                }
                break;
            }
            if (errno != EEXIST || attempt >= 1000) {
                platform::throwPosixError(errno, resolution_.url);
            }
            resolution_ =
                SecureCopyEngine::makeDestinationFolder(request_.destinationRoot, request_.folderName, false);
            checkContainment();
        }
        return root.openDirectory(resolution_.url.filename());
    }
    const fs::path& job = resolution_.url;
    std::error_code error;
    const auto status = fs::symlink_status(job, error);
    if (!error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory) {
        throw CopyError(
            fileError(ENOTDIR,
                      "The job folder " + displayedName(job.native()) +
                          " exists but is not a real folder (it is a link or a file). Choose another "
                          "folder name.",
                      job));
    }
    root.createDirectories(job.filename());
    return root.openDirectory(job.filename());
}

// Whatever mode this run ends in, an earlier run's manifest or report would otherwise stand beside this
// run's as if it described it.
void CopyRun::removeEarlierReports(const platform::DirectoryHandle& jobFolder) const {
    for (const fs::path& name :
         {fs::path(textReportFileName), fs::path(pdfReportFileName), *manifestFileName(ChecksumMode::md5),
          *manifestFileName(ChecksumMode::sha256)}) {
        if (jobFolder.statItem(name)) {
            jobFolder.removeItem(name);
        }
    }
}

// A resumed job folder may hold the temporary files of a run that lost its drive before it could remove
// them. Each folder is cleared once, before this run writes into it, so a source file of such a name
// still arrives.
void CopyRun::enterFolder(const platform::DirectoryHandle& jobFolder, const std::string& folder) {
    if (!createdFolders_.contains(folder)) {
        jobFolder.createDirectories(folder);
        createdFolders_.insert(folder);
    }
    if (!resolution_.didResume || !cleanedFolders_.insert(folder).second) {
        return;
    }
    try {
        jobFolder.removePendingFiles(folder);
    } catch (const platform::SystemError&) {
        // Only clutter is at stake; a real fault of the destination surfaces at the next write.
    }
}

bool CopyRun::shouldSkipVanished(const SourceEntry& entry, const CopyError& error) const {
    if (request_.missingSourceFilePolicy != MissingSourceFilePolicy::skipMissing ||
        !isMissingFileError(error)) {
        return false;
    }
    // Only the source item itself being gone is a vanished file; a missing item on the destination side
    // is a failed copy.
    try {
        return !platform::statNoFollow(entry.url).has_value();
    } catch (...) {
        return false;
    }
}

void CopyRun::failCopyStep(const SourceEntry& entry, const fs::path& destination, const CopyError& error) {
    if (error.isCancelled()) {
        throw error;
    }
    if (control_) {
        if (const auto volume = control_->unavailableVolume()) {
            throw CopyError(SecureCopyError::driveDisconnected(volume->url));
        }
    }
    if (sourceEntryChanged(entry)) {
        throw CopyError(SecureCopyError::sourceChanged(entry.relativePath));
    }
    throw CopyError::operationFailure("Copy file", entry.url, destination, error);
}

void CopyRun::landedOnClaimedFile(const SourceEntry& entry, const fs::path& destination,
                                  const struct ::statx& existing) const {
    if (claimedFiles_.contains(identityOf(existing))) {
        throw CopyError::operationFailure("Copy file", entry.url, destination,
                                          claimedFileError(entry, destination));
    }
}

void CopyRun::copyEntry(std::size_t index, const SourceEntry& entry, FileCopier& copier,
                        const platform::DirectoryHandle& jobFolder, ManifestQueue* manifest) {
    const fs::path relative = entry.relativePath;
    const fs::path destination = resolution_.url / relative;
    if (relative.has_parent_path()) {
        enterFolder(jobFolder, relative.parent_path().native());
    }
    if (foldsCase_ && resolution_.didResume) {
        refuseOtherSpelling(entry, destination);
    }
    // A new job folder holds only what this run wrote: a file met under a name being written is found when
    // that copy takes its name (the copier asks landedOnClaimedFile). A resumed one is looked at first.
    std::optional<struct ::statx> existing;
    if (resolution_.didResume) {
        existing = copier.statDestination(relative);
        if (existing) {
            landedOnClaimedFile(entry, destination, *existing);
        }
    }

    const std::int64_t i = copiedCount_ + 1;
    const std::int64_t n = std::max<std::int64_t>(fileCount_, 1);
    const std::string counter = std::to_string(i) + "/" + std::to_string(n);
    std::optional<std::string> checksum;
    // A small file's bytes, hashed on the manifest's pool while the next files copy.
    std::optional<std::vector<std::byte>> contents;
    std::string reusedSourceChecksum;
    bool reused = false;
    copying_ = &entry;
    try {
        if (entry.isSymbolicLink) {
            copier.copySymbolicLink(entry.url, relative, control_);
            runningBytes_ += entry.fileSize;
            committedBytes_ += entry.fileSize;
            reportCopy("Copying link " + counter + " files: " + displayedName(entry.relativePath),
                       committedBytes_, copiedCount_);
        } else if (resolution_.didResume && request_.reuseMatchingFiles &&
                   copier.shouldReuseExistingDestinationFile(entry, relative, existing, effectiveMode_,
                                                             control_, &reusedSourceChecksum)) {
            reused = true;
            if (effectiveMode_ != ChecksumMode::none) {
                // Kept by its checksum: an interrupted run may have left it without the source's time.
                copier.stampKeptFileWhenDurable(entry.url, relative, *existing, control_);
            }
            runningBytes_ += entry.fileSize;
            committedBytes_ += entry.fileSize;
            ++reusedCount_;
            if (imported_) {
                checksum = imported_->checksum(entry.relativePath);
            }
            if (!checksum && effectiveMode_ != ChecksumMode::none) {
                // The reuse test has just hashed the source; hashing it a second time would only repeat it.
                checksum = !reusedSourceChecksum.empty()
                               ? reusedSourceChecksum
                               : copier.hashHex(entry.url, control_, digestAlgorithm(effectiveMode_));
            }
            reportCopy("Resuming: reused existing file " + counter + ": " + displayedName(entry.relativePath),
                       committedBytes_, copiedCount_);
        } else if (effectiveMode_ != ChecksumMode::none) {
            const auto onChunk = [&](std::int64_t bytes) {
                runningBytes_ += bytes;
                reportCopy("Copying " + counter + " files: " + displayedName(entry.relativePath),
                           runningBytes_, copiedCount_);
            };
            if (imported_) {
                checksum = imported_->checksum(entry.relativePath);
            }
            if (checksum) {
                copier.copyFileChunked(entry.url, relative, control_, onChunk);
            } else {
                auto copied = copier.copyFileKeepingContents(entry.url, relative, effectiveMode_,
                                                             manifest ? ManifestQueue::maxContentsSize : -1,
                                                             control_, onChunk);
                contents = std::move(copied.contents);
                if (!contents) {
                    checksum = std::move(copied.checksum);
                }
            }
        } else {
            copier.copyFileFast(entry.url, relative, control_);
            runningBytes_ += entry.fileSize;
            committedBytes_ += entry.fileSize;
            reportCopy("Copying " + counter + " files: " + displayedName(entry.relativePath), committedBytes_,
                       copiedCount_);
        }
    } catch (...) {
        const CopyError error = CopyError::fromCurrentException();
        if (shouldSkipVanished(entry, error)) {
            skippedMissingFiles_.push_back(entry.relativePath);
            committedBytes_ = runningBytes_;
            reportCopy("Skipped vanished file: " + displayedName(entry.relativePath), committedBytes_,
                       copiedCount_);
            return;
        }
        failCopyStep(entry, destination, error);
    }

    if (entry.isSymbolicLink) {
        if (const auto written = jobFolder.statItem(relative)) {
            claimedFiles_.insert(identityOf(*written));
        }
        bytesCopied_ += entry.fileSize;
    } else if (reused) {
        claimedFiles_.insert(identityOf(*existing));
        bytesCopied_ += static_cast<std::int64_t>(existing->stx_size);
    } else if (const auto& written = copier.lastWrittenFile()) {
        claimedFiles_.insert(FileIdentity{written->device, written->inode});
        bytesCopied_ += written->size;
    }
    if (manifest && contents) {
        manifest->addHashing(entry.relativePath, std::move(*contents));
    } else if (manifest && checksum) {
        manifest->add(entry.relativePath, std::move(*checksum));
    }
    ++copiedCount_;
    entries_.mark(index);
    committedBytes_ = runningBytes_;
    reportCopy("Copied " + std::to_string(copiedCount_) + "/" + std::to_string(n) + " files", committedBytes_,
               copiedCount_);
}

void CopyRun::copyEntries(FileCopier& copier, const platform::DirectoryHandle& jobFolder,
                          ManifestQueue* manifest) {
    // Small files are read ahead a few files in advance, so their reads overlap on the medium instead of
    // waiting one after another; large files read ahead on their own. They are asked for in batches, so
    // the opening thread wakes once for many files.
    constexpr std::size_t prefetchDistance = 32;
    constexpr std::int64_t prefetchMaxSize = 4 * 1024 * 1024;
    std::size_t prefetched = 0;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const bool refill = prefetched <= index + prefetchDistance / 2;
        for (; refill && prefetched < entries_.size() && prefetched <= index + prefetchDistance;
             ++prefetched) {
            if (!entries_.isDirectory(prefetched) && !entries_.isSymbolicLink(prefetched) &&
                entries_.fileSize(prefetched) > 0 && entries_.fileSize(prefetched) <= prefetchMaxSize) {
                copier.openAhead(request_.sourceRoot / entries_.relativePath(prefetched));
            }
        }
        checkpoint();
        if (!entries_.isFile(index)) {
            enterFolder(jobFolder, entries_.relativePath(index));
            continue;
        }
        copyEntry(index, entries_.entry(index), copier, jobFolder, manifest);
    }
}

CopyResult CopyRun::execute() {
    checkpoint();
    checkSource();
    if (request_.writePDFReport && !options_.pdfReportWriter) {
        throw CopyError(platform::SystemError{platform::ErrorDomain::cocoa, cocoa::fileWriteUnknown,
                                              "The PDF report was asked for, but this copy has no PDF report "
                                              "writer. Turn the PDF report off for "
                                              "this job, then use Retry.",
                                              std::nullopt, nullptr});
    }
    const auto startedAt = std::chrono::system_clock::now();
    enumerateSource();
    refuseUnrepresentableSource();
    checkpoint();

    resolution_ = SecureCopyEngine::makeDestinationFolder(request_.destinationRoot, request_.folderName,
                                                          request_.resumeExistingDestination);
    checkContainment();
    const platform::DirectoryHandle jobFolder = openJobFolder();
    refuseCaseClashes(jobFolder);
    if (resolution_.didResume) {
        removeEarlierReports(jobFolder);
    }
    // Before this run's own manifest is begun under a temporary name there.
    enterFolder(jobFolder, "");

    {
        const platform::DriveClaim::Use onSource(platform::DriveSide::source);
        imported_ = importedChecksumSidecar(entries_, request_.checksumMode);
    }
    effectiveMode_ = imported_ ? imported_->mode : request_.checksumMode;
    const auto manifestName = manifestFileName(effectiveMode_);
    const bool byChecksum = manifestName.has_value();
    const std::optional<fs::path> manifestURL =
        byChecksum ? std::optional(resolution_.url / *manifestName) : std::nullopt;
    const std::optional<fs::path> reportURL =
        request_.writeTextReport ? std::optional(resolution_.url / textReportFileName) : std::nullopt;
    const std::optional<fs::path> pdfReportURL =
        request_.writePDFReport ? std::optional(resolution_.url / pdfReportFileName) : std::nullopt;

    weights_ =
        byChecksum ? ProgressWeights::checksumVerification() : ProgressWeights::nameAndSizeVerification();

    FileCopier copier(jobFolder);
    copier.setExistingItemCheck([this](const struct ::statx& existing) {
        // Thrown as the file's own error: the copy step names the operation around it.
        if (copying_ && claimedFiles_.contains(identityOf(existing))) {
            throw claimedFileError(*copying_, resolution_.url / copying_->relativePath);
        }
    });
    {
        std::optional<PendingManifest> manifest;
        std::optional<ManifestQueue> records;
        if (byChecksum) {
            manifest.emplace(jobFolder, *manifestName);
            manifest->writer().writeHeader(effectiveMode_);
            records.emplace(manifest->writer(), digestAlgorithm(effectiveMode_), manifestPaths_);
        }
        copier.setDeferTimesUntilDurable(true);
        if (resolution_.didResume && request_.reuseMatchingFiles && effectiveMode_ == ChecksumMode::none) {
            copier.learnTimePrecision();
        }
        if (resolution_.didResume) {
            // A stopped run does not wait for the flush that stamps what it finished.
            TimeStamper::waitForStampsIn(jobFolder, control_);
        }
        try {
            copyEntries(copier, jobFolder, records ? &*records : nullptr);
            if (records) {
                records->flush();
            }
            copier.stampDeferredFiles(control_);
        } catch (...) {
            // What a failed or stopped run finished keeps its source's times once flushed, so a resume
            // of any mode finds it as a copy; a stop does not wait for that flush.
            copier.stampDeferredFilesAfterFailure(control_);
            throw;
        }
        records.reset();
        if (manifest) {
            manifest->complete();
        }
    }
    // Verification must read what reached the medium, not what the page cache still holds.
    jobFolder.syncFilesystem();

    std::int64_t verifiedCount = 0;
    std::vector<std::string> sampleFiles;
    if (byChecksum) {
        ChecksumVerificationRequest verification;
        verification.jobFolder = &jobFolder;
        verification.copier = &copier;
        verification.manifestName = *manifestName;
        verification.sourceRoot = request_.sourceRoot;
        verification.mode = effectiveMode_;
        verification.fileCount = fileCount_;
        verification.totalBytes = totalBytes_;
        verification.bytesProcessed = committedBytes_;
        verification.weights = weights_;
        verification.writtenPaths = &manifestPaths_;
        verification.control = control_;
        verification.progressState = &progressState_;
        verification.progress = request_.progress;
        verification.beforeVerifyingFile = options_.beforeVerifyingFile;
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        auto verified = verifyManifestChecksums(verification);
        verifiedCount = verified.verifiedFileCount;
        sampleFiles = std::move(verified.sampleFiles);
    } else {
        emitProgress(progressState_, CopyPhase::copying, weights_.copy,
                     "Copy complete. Verifying file names and sizes…", true, committedBytes_, totalBytes_,
                     request_.progress);
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        verifiedCount = verifyCopiedEntriesByNameAndSize(entries_, jobFolder, copiedCount_, control_,
                                                         progressState_, weights_.copy, weights_.verify,
                                                         committedBytes_, totalBytes_, request_.progress);
        emitProgress(progressState_, CopyPhase::verifying, 1.0,
                     "Name/size verification complete (checksum off).", true, committedBytes_, totalBytes_,
                     request_.progress);
    }

    auto sourceChanges = detectSourceChanges(entries_, control_);

    ReportMeta meta;
    meta.sourceRoot = request_.sourceRoot;
    meta.destinationFolder = resolution_.url;
    meta.manifestURL = manifestURL;
    meta.verifiedFileCount = verifiedCount;
    meta.totalBytes = totalBytes_;
    meta.checksumMode = effectiveMode_;
    meta.verificationPerformed = true;
    meta.skippedMissingFileCount = static_cast<std::int64_t>(skippedMissingFiles_.size());
    meta.startedAt = startedAt;
    meta.finishedAt = std::chrono::system_clock::now();
    meta.sourceChanges = sourceChanges;

    if (reportURL) {
        writeCopyReport(meta, jobFolder, sampleFiles, skippedMissingFiles_);
    }
    if (pdfReportURL) {
        emitProgress(progressState_, CopyPhase::verifying, 1.0,
                     "Generating PDF report metadata and thumbnails...", true, committedBytes_, totalBytes_,
                     request_.progress);
        const PdfReportSwitches switches{request_.retrieveCameraMetadataForPDFReport,
                                         request_.retrieveTimecodeForPDFReport,
                                         request_.generateThumbnailsForPDFReport};
        // The report may run media tools for minutes: a stop must reach them, not wait for the end.
        CopyRunController* const control = control_;
        const auto document = [&] {
            // It reads the source's media.
            const platform::DriveClaim::Use onSource(platform::DriveSide::source);
            return options_.pdfReportWriter->renderPDFReport(
                meta, switches, [control] { return control && control->isStopRequested(); });
        }();
        if (!document) {
            throw CopyError(SecureCopyError::cancelled());
        }
        writeJobFolderFile(jobFolder, pdfReportFileName, *document);
    }
    // The reports were written and every final name given after the last flush: without this, a power
    // cut soon after success can leave only their temporary files.
    jobFolder.syncFilesystem();
    {
        const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
        platform::checkPosix(::fsync(jobFolder.fd()), jobFolder.path());
    }
    checkpoint();

    CopyResult result;
    result.destinationFolderURL = resolution_.url;
    result.verifiedFileCount = verifiedCount;
    result.totalBytesCopied = bytesCopied_;
    result.checksumMode = effectiveMode_;
    result.verificationPerformed = true;
    result.skippedMissingFileCount = meta.skippedMissingFileCount;
    result.manifestURL = manifestURL;
    result.reportURL = reportURL;
    result.pdfReportURL = pdfReportURL;
    result.resumedExistingDestination = resolution_.didResume;
    result.skippedExistingFileCount = reusedCount_;
    if (imported_) {
        result.importedChecksumSidecarURL = imported_->url;
    }
    result.sourceChanges = std::move(sourceChanges);
    result.copiedFileCount = copiedCount_;
    result.skippedMissingFiles = skippedMissingFiles_;
    return result;
}

} // namespace

CopyResult SecureCopyEngine::copyAndVerify(const CopyRequest& request) {
    skippedMissingFiles_.clear();
    createdJobFolder_.reset();
    try {
        CopyRun run(request, options_, skippedMissingFiles_, createdJobFolder_);
        return run.execute();
    } catch (...) {
        throw CopyError::fromCurrentException();
    }
}

std::string SecureCopyEngine::sanitizedFolderName(const std::string& requestedName) {
    std::string name(trimmed(requestedName));
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ':', '_');
    // "." and ".." would name the destination root itself or the folder above it.
    if (name.empty() || name == "." || name == "..") {
        return "OFFLOAD";
    }
    return std::string(utf8Prefix(name, NAME_MAX));
}

DestinationFolderResolution SecureCopyEngine::makeDestinationFolder(const fs::path& base,
                                                                    const std::string& requestedName,
                                                                    bool resumeExistingDestination) {
    return makeDestinationFolder(base, requestedName, resumeExistingDestination,
                                 std::chrono::system_clock::now());
}

DestinationFolderResolution
SecureCopyEngine::makeDestinationFolder(const fs::path& base, const std::string& requestedName,
                                        bool resumeExistingDestination,
                                        std::chrono::system_clock::time_point now) {
    const platform::DriveClaim::Use onDestination(platform::DriveSide::destination);
    const std::string name = sanitizedFolderName(requestedName);
    const fs::path candidate = base / name;
    if (!itemExists(candidate)) {
        return {candidate, false};
    }
    if (resumeExistingDestination) {
        return {candidate, true};
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    // The name gives way to the stamp and a counter, so every candidate stays one valid file name.
    const auto candidateName = [&](const std::string& tail) {
        return std::string(utf8Prefix(name, NAME_MAX - tail.size())) + tail;
    };
    const std::string stamped = std::string("_") + stamp;
    fs::path path = base / candidateName(stamped);
    for (int suffix = 2; itemExists(path); ++suffix) {
        path = base / candidateName(stamped + "_" + std::to_string(suffix));
    }
    return {path, false};
}

bool SecureCopyEngine::isSameOrDescendant(const fs::path& item, const fs::path& folder) {
    return sameOrDescendant(item, std::nullopt, folder, std::nullopt);
}

} // namespace brimvale

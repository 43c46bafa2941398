/*
 * Finds the folders mounted directly under the mount roots and reports when the mount table
 * changes. A change wakes the notifier, which drains the table and restarts the debounce timer;
 * its timeout is passed on as mountsChanged. That notice carries no list: each lookup reads the
 * table afresh and filters it, independently of the descriptor held for watching.
 */
#include "model/MountedSourceMonitor.h"

#include "platform/VolumeProbe.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {

namespace {

// Returns a copy, since a later getpwuid call may overwrite the record it points to.
std::string userName() {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
        return user;
    }
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return {};
}

bool isLocalFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A stat on such a mount can hang when its server or helper process does not answer. The prefix
// also covers types such as fuseblk and fuse.sshfs.
bool mayBlock(const platform::MountEntry& mount) {
    return platform::isNetworkFilesystem(mount.fsType) || mount.fsType.starts_with("fuse");
}

} // namespace

std::vector<std::filesystem::path> userMediaFolders() {
    std::vector<std::filesystem::path> folders;
    // The name becomes a single path component; a slash or ".." would lead out of the media
    // folder, as /media/.. is the root directory.
    if (const std::string user = userName();
        !user.empty() && user.find('/') == std::string::npos && user != "." && user != "..") {
        folders.push_back(std::filesystem::path("/media") / user);
        folders.push_back(std::filesystem::path("/run/media") / user);
    }
    return folders;
}

std::vector<std::filesystem::path> defaultMountRoots() {
    std::vector<std::filesystem::path> roots = userMediaFolders();
    roots.emplace_back("/media");
    roots.emplace_back("/mnt");
    return roots;
}

std::vector<std::filesystem::path>
MountedSourceMonitor::mountedSources(const std::vector<platform::MountEntry>& mounts,
                                     const std::vector<std::filesystem::path>& mountRoots) {
    std::vector<std::filesystem::path> sources;
    for (const platform::MountEntry& mount : mounts) {
        // Normalizing works on the text alone and touches no drive. The root directory has an
        // empty filename and is dropped below.
        const std::filesystem::path point = mount.mountPoint.lexically_normal();
        const std::string name = point.filename().native();
        if (name.empty() || name.starts_with('.')) {
            continue;
        }
        const std::filesystem::path parent = point.parent_path();
        // Only direct children count: /media/ann/CARD needs /media/ann among the roots, as /media
        // alone does not match it. A root must be given without a trailing slash, or it never
        // equals a parent path.
        const bool insideRoot = std::any_of(mountRoots.begin(), mountRoots.end(), [&](const auto& root) {
            return root.lexically_normal() == parent;
        });
        // Mounts stacked on one point appear several times in the table but are listed once, at
        // their first position.
        if (!insideRoot || std::find(sources.begin(), sources.end(), point) != sources.end()) {
            continue;
        }
        // Mounts that may block are listed without being checked, so that a dead server cannot
        // stall the listing.
        if (!mayBlock(mount) && !isLocalFolder(point)) {
            continue;
        }
        sources.push_back(point);
    }
    return sources;
}

MountedSourceMonitor::MountedSourceMonitor(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(options_.debounce);
    connect(debounce_, &QTimer::timeout, this, &MountedSourceMonitor::mountsChanged);

    fd_.reset(::open(options_.mountInfoFile.c_str(), O_RDONLY | O_CLOEXEC));
    // Without the table no change is ever reported, but the sources can still be asked for.
    if (!fd_) {
        return;
    }
    drainTable();
    // The kernel flags the mount table file with POLLPRI whenever the table changes.
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Exception, this);
    // Draining comes first, or the notifier would keep firing while the timer runs. Starting a
    // running timer restarts it, so a burst of mounts ends in one notice after the last.
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        drainTable();
        debounce_->start();
    });
}

// As a child object the notifier would otherwise be deleted by the QObject base, after the members
// and thus the descriptor are gone.
MountedSourceMonitor::~MountedSourceMonitor() {
    // The notifier must go before the descriptor it watches.
    delete notifier_;
    notifier_ = nullptr;
}

std::vector<std::filesystem::path> MountedSourceMonitor::mountedSources() const {
    return sourceReader()();
}

// The returned function holds its own copies and no pointer to the monitor, so it may outlive it
// or run on another thread.
std::function<std::vector<std::filesystem::path>()> MountedSourceMonitor::sourceReader() const {
    return [file = options_.mountInfoFile, roots = options_.mountRoots] {
        return mountedSources(platform::readMountTable(file), roots);
    };
}

void MountedSourceMonitor::drainTable() {
    // Reading the table through to its end acknowledges the change, so the notifier quietens.
    if (::lseek(fd_.get(), 0, SEEK_SET) < 0) {
        return;
    }
    char buffer[8192];
    for (;;) {
        // The bytes are thrown away; an interrupted read is retried, while the end of the file or
        // another error stops the loop.
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got > 0) {
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
}

} // namespace brimvale

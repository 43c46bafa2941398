/*
 * Compares files and folders by the device and inode numbers that stat reports after following
 * links. The containment test resolves the inner path once, then climbs from parent to parent
 * until one has the outer folder's identity or the root is passed; the sameness test compares two
 * identities directly.
 */
#include "model/PathOverlap.h"

#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace brimvale {

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    // The inner path may end in names that do not exist yet. weakly_canonical resolves the part
    // that exists and keeps the rest, so parent_path then climbs real folders rather than the
    // spelling of a link.
    std::filesystem::path result =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path.lexically_normal() : result;
}

} // namespace

bool isSameOrInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const std::optional<FileIdentity> outerIdentity = identityOf(outer);
    if (!outerIdentity) {
        return false;
    }
    // Climb from the inner item to the root; meeting the outer folder on the way means containment.
    std::filesystem::path current = resolved(inner);
    for (;;) {
        if (identityOf(current) == outerIdentity) {
            return true;
        }
        std::filesystem::path parent = current.parent_path();
        if (parent == current || parent.empty()) {
            return false;
        }
        current = std::move(parent);
    }
}

bool isSameItem(const std::filesystem::path& first, const std::filesystem::path& second) {
    const std::optional<FileIdentity> identity = identityOf(first);
    // Two missing items both lack an identity, so the first is tested for presence before they are
    // compared.
    return identity && identity == identityOf(second);
}

} // namespace brimvale

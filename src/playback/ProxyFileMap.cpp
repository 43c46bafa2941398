/*
 * Owns each file through a unique pointer, so replacing or clearing an entry deletes it; null
 * files are never stored, so find() can dereference without a check.
 */
#include "playback/ProxyFileMap.h"

namespace brimvale {

void ProxyFileMap::keep(const std::string& key, std::unique_ptr<TemporaryFile> file) {
    if (file) {
        files_[key] = std::move(file);
    }
}

std::optional<std::filesystem::path> ProxyFileMap::find(const std::string& key) const {
    const auto it = files_.find(key);
    if (it == files_.end()) {
        return std::nullopt;
    }
    return it->second->path();
}

void ProxyFileMap::clear() {
    files_.clear();
}

} // namespace brimvale

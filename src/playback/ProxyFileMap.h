#pragma once

#include "media/TemporaryFile.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brimvale {

// The proxy files a preview has built and still owns, by segment key. Every file it lets go of is
// deleted: the one a later build of the same key replaces, and all of them when it is cleared or ends.
class ProxyFileMap final {
public:
    // Keeps the file under the key; one kept there before is deleted.
    void keep(const std::string& key, std::unique_ptr<TemporaryFile> file);
    std::optional<std::filesystem::path> find(const std::string& key) const;
    void clear();
    std::size_t size() const { return files_.size(); }

private:
    std::map<std::string, std::unique_ptr<TemporaryFile>> files_;
};

} // namespace brimvale

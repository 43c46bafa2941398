#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSettings;
class QString;

namespace brimvale {

// The user's preferences under the keys "Brimvale.preferences.<name>", in the user's settings or in a
// given settings file.
class PreferencesStore final {
public:
    // The user's own settings (XDG config folder).
    PreferencesStore();
    // A settings file of its own (tests use one in a temporary folder).
    explicit PreferencesStore(const std::filesystem::path& settingsFile);
    ~PreferencesStore();

    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    static QString key(std::string_view name);

    bool contains(std::string_view name) const;
    // The stored text; absent when nothing or something other than a text is stored.
    std::optional<std::string> text(std::string_view name) const;
    // Any stored value read as a boolean; absent when nothing is stored.
    std::optional<bool> boolean(std::string_view name) const;
    // The stored list of texts; absent when nothing or something other than texts is stored.
    std::optional<std::vector<std::string>> textList(std::string_view name) const;

    void setText(std::string_view name, std::string_view value);
    void setBoolean(std::string_view name, bool value);
    void setTextList(std::string_view name, const std::vector<std::string>& values);

    // Writes pending changes to the file now.
    void sync();
    std::filesystem::path fileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace brimvale

/*
 * Keeps preferences in a QSettings object in INI format, with each name passed through key() to
 * get its full key. Readers look at the type of the stored QVariant to tell a missing entry from a
 * usable one, because an INI file does not keep every type as it was written. Setters change the
 * QSettings object, and sync() pushes the changes to the file.
 */
#include "model/PreferencesStore.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace brimvale {

namespace {

QString fromUtf8(std::string_view text) {
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

PreferencesStore::PreferencesStore()
    : settings_(
          std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Brimvale", "Brimvale")) {}

PreferencesStore::PreferencesStore(const std::filesystem::path& settingsFile)
    : settings_(
          std::make_unique<QSettings>(QString::fromStdString(settingsFile.string()), QSettings::IniFormat)) {}

PreferencesStore::~PreferencesStore() = default;

QString PreferencesStore::key(std::string_view name) {
    return QStringLiteral("Brimvale.preferences.") + fromUtf8(name);
}

bool PreferencesStore::contains(std::string_view name) const {
    return settings_->contains(key(name));
}

std::optional<std::string> PreferencesStore::text(std::string_view name) const {
    const QVariant value = settings_->value(key(name));
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

std::optional<bool> PreferencesStore::boolean(std::string_view name) const {
    const QVariant value = settings_->value(key(name));
    // An INI file holds a boolean as text, so the type is not checked here. toBool reads "false",
    // "0" and an empty text as false and other texts as true.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toBool();
}

std::optional<std::vector<std::string>> PreferencesStore::textList(std::string_view name) const {
    const QVariant value = settings_->value(key(name));
    QStringList list;
    if (value.typeId() == QMetaType::QStringList) {
        list = value.toStringList();
    } else if (value.typeId() == QMetaType::QString) {
        // A settings file keeps a list of one text as that text alone.
        list = QStringList{value.toString()};
    } else if (settings_->contains(key(name)) && !value.isValid()) {
        // An empty list is written as an invalid value.
        return std::vector<std::string>{};
    } else {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list) {
        texts.push_back(item.toStdString());
    }
    return texts;
}

void PreferencesStore::setText(std::string_view name, std::string_view value) {
    settings_->setValue(key(name), fromUtf8(value));
}

void PreferencesStore::setBoolean(std::string_view name, bool value) {
    settings_->setValue(key(name), value);
}

void PreferencesStore::setTextList(std::string_view name, const std::vector<std::string>& values) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const std::string& item : values) {
        list.push_back(fromUtf8(item));
    }
    // The form in the file depends on the length: lists of no or one item do not come back as a
    // list type. textList() turns both forms back into a vector, so a change here must be matched
    // there.
    settings_->setValue(key(name), list);
}

void PreferencesStore::sync() {
    settings_->sync();
}

std::filesystem::path PreferencesStore::fileName() const {
    return settings_->fileName().toStdString();
}

} // namespace brimvale

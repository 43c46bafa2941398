/*
 * Opens files with their default application and shows items in the file manager over the session
 * bus. revealItems sends one ShowItems call for all items; with no bus, or when the call fails, it
 * opens each containing folder through QDesktopServices instead. Only when that fails too does the
 * caller's `failed` run.
 */
#include "platform/desktop/DBusDesktopServices.h"

#include "platform/TerminationSignalSet.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QMetaObject>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace brimvale::platform {

namespace {

// Built by QUrl rather than by gluing text, so "#", "?" and "%" in names stay part of the path.
QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.native())));
}

// The opener runs as a program started from this thread, whose mask it inherits.
bool openUrl(const QUrl& url) {
    const TerminationSignalsUnblocked unblocked;
    return QDesktopServices::openUrl(url);
}

} // namespace

DBusDesktopServices::DBusDesktopServices(std::optional<QString> busAddress, QObject* parent)
    : QObject(parent), bus_(QDBusConnection::SessionBus, std::move(busAddress)) {}

bool DBusDesktopServices::openFile(const std::filesystem::path& file) {
    if (!file.is_absolute()) {
        return false;
    }
    return openUrl(fileUrl(file));
}

void DBusDesktopServices::revealItems(const std::vector<std::filesystem::path>& items,
                                      std::function<void()> failed) {
    if (items.empty()) {
        return;
    }
    // `failed` runs from the event loop, never inside the caller's own call.
    const auto fallBack = [this, items, failed = std::move(failed)] {
        if (!openContainingFolders(items) && failed) {
            QMetaObject::invokeMethod(this, failed, Qt::QueuedConnection);
        }
    };
    QDBusConnection& connection = bus_.get();
    if (!connection.isConnected()) {
        fallBack();
        return;
    }
    QStringList uris;
    for (const auto& item : items) {
        uris << QString::fromUtf8(fileUrl(item).toEncoded());
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The empty second argument is the startup id, which the method requires even when there is
    // none.
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, serviceReplyTimeoutMs), this);
    ++pending_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, fallBack](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                --pending_;
                // Covers a timeout and a desktop without such a file manager service as well as an
                // error it returns.
                if (finished->isError()) {
                    fallBack();
                }
            });
}

bool DBusDesktopServices::openContainingFolders(const std::vector<std::filesystem::path>& items) {
    bool opened = true;
    std::vector<std::filesystem::path> folders;
    for (const auto& item : items) {
        std::filesystem::path folder = item.lexically_normal();
        // A trailing slash leaves no file name, so "/a/b/" is first cut to "/a/b". The next step
        // then gives "/a", as it does for "/a/b".
        if (!folder.has_filename()) {
            folder = folder.parent_path();
        }
        folder = folder.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
            // openUrl stands first so that the remaining folders are still opened after one has
            // failed.
            opened = openUrl(fileUrl(folder)) && opened;
        }
    }
    return opened;
}

} // namespace brimvale::platform

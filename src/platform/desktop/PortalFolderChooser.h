#pragma once

#include "platform/desktop/BusConnection.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <optional>

namespace brimvale::platform {

// The desktop's own folder chooser, shown by the XDG desktop portal (org.freedesktop.portal.FileChooser)
// in the portal's process: nothing it reads of a drive can hold up this process. Asked without waiting;
// the answer comes with the portal's Response signal.
class PortalFolderChooser final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        chosen,
        cancelled,
        // No portal answered the call, or it has no file chooser: another chooser must be shown.
        unavailable,
    };
    struct Request {
        // The window the chooser belongs to, in the portal's form ("x11:<hex id>"); empty when unknown.
        QString parentWindow;
        QString title;
        QString acceptLabel;
        std::filesystem::path currentFolder;
    };
    using Finished = std::function<void(Outcome, std::filesystem::path)>;

    // `address`: the session bus at that address instead of the user's.
    explicit PortalFolderChooser(std::optional<QString> address = std::nullopt, QObject* parent = nullptr);
    // Closes a chooser still open; its `finished` is not called.
    ~PortalFolderChooser() override;

    // Opens the chooser; `finished` follows once, on this thread, never before this returns.
    void open(const Request& request, Finished finished);

private slots:
    void response(uint code, const QVariantMap& results);

private:
    void listenAt(const QString& handle);
    void stopListening();
    void finish(Outcome outcome, std::filesystem::path folder = {});

    BusConnection bus_;
    QString handle_;
    Finished finished_;
};

} // namespace brimvale::platform

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;

namespace brimvale {

// One Brimvale per user session. The first process owns a well-known name on the session bus, or,
// where there is no bus, a local socket in the user's private runtime folder; a later launch asks it
// to show its window and then ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Empty: the session bus.
        QString busAddress;
        // Empty: the user's runtime folder (XDG_RUNTIME_DIR).
        QString runtimeFolder;
    };

    explicit SingleInstance(Options options = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one instance (also when neither the bus nor a private folder can be
    // used, so the application still starts); false when another instance was found and asked to show
    // its window.
    bool claim();
    // Gives the claim up, so that a launch from now on starts an instance of its own: called as soon as
    // quitting begins, since a call stuck on a drive may keep this process alive a while after that.
    void release();

    static constexpr const char* busName = "com.mirel.Brimvale";
    static constexpr const char* objectPath = "/com/mirel/Brimvale";

signals:
    // Another launch asked this instance to show its window.
    void activationRequested();

private:
    bool claimOnBus(QDBusConnection& bus);
    bool claimSocket(const QString& folder);

    Options options_;
    std::optional<QDBusConnection> bus_;
    QString busConnectionName_;
    QObject* busTarget_ = nullptr;
    QLocalServer* server_ = nullptr;
};

} // namespace brimvale

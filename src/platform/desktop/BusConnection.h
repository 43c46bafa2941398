#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace brimvale::platform {

// How long a call waits for a desktop service, which the bus may start on demand (a file manager takes a
// while).
inline constexpr int serviceReplyTimeoutMs = 10000;

// A private connection to the system or session bus, or to a bus at a given address. It connects
// on first use and again after the bus was lost, so a bus that appears later is found; it never
// blocks beyond connecting to a local socket.
class BusConnection final {
public:
    BusConnection(QDBusConnection::BusType type, std::optional<QString> address);
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;
    ~BusConnection();

    // The connection, connected when the bus can be reached; check isConnected() before use.
    QDBusConnection& get();

private:
    void drop();

    QDBusConnection::BusType type_;
    std::optional<QString> address_;
    std::optional<QDBusConnection> connection_;
    QString name_;
};

} // namespace brimvale::platform

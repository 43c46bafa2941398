#pragma once

#include "support/EventLoop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <list>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brimvale::testsupport {

// A bus address where no bus listens.
inline const QString noBusAddress = QStringLiteral("unix:path=/nonexistent/brimvale-no-bus");

// One recorded method call of a python-dbusmock object.
struct MockCall {
    QString method;
    QVariantList arguments; // complex values stay QDBusArgument; see argumentAs
};

// What a private bus may start on demand, and the environment it starts it with.
struct BusSetup {
    std::vector<std::filesystem::path> serviceDirectories;
    std::vector<std::pair<QString, QString>> environment;
};

// A private dbus-daemon with python-dbusmock services on it. The bus plays the system bus and the
// session bus alike, since only its address matters. Every process is stopped and reaped when it
// goes.
class PrivateBus final {
public:
    explicit PrivateBus(const BusSetup& setup = {}) {
        // Our own configuration: no service of this machine is started on demand unless asked for.
        std::string pattern = (std::filesystem::temp_directory_path() / "brimvale-bus-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern;
        std::string directories;
        for (const auto& directory : setup.serviceDirectories) {
            directories += "<servicedir>" + directory.string() + "</servicedir>";
        }
        const std::filesystem::path config = folder_ / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder_ / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy>"
               // A service started on demand may take long on a loaded machine; only a hang reaches this.
               "<limit name=\"service_start_timeout\">600000</limit>"
            << directories << "</busconfig>\n";
        // Services started on demand inherit the daemon's environment, and find this bus as their session.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QString::fromStdString("unix:path=" + (folder_ / "bus").string()));
        for (const auto& [name, value] : setup.environment) {
            environment.insert(name, value);
        }
        daemon_.setProcessEnvironment(environment);
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + QString::fromStdString(config.string()),
                              "--nofork", "--nopidfile", "--print-address=1"});
        daemon_.start();
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
        if (!address_.isEmpty()) {
            static int counter = 0;
            connectionName_ = QStringLiteral("brimvale-test-bus-%1").arg(++counter);
            connection_.emplace(QDBusConnection::connectToBus(address_, connectionName_));
        }
    }
    ~PrivateBus() {
        connection_.reset();
        if (!connectionName_.isEmpty()) {
            QDBusConnection::disconnectFromBus(connectionName_);
        }
        for (QProcess& mock : mocks_) {
            stop(mock);
        }
        stop(daemon_);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return connection_ && connection_->isConnected(); }
    const QString& address() const { return address_; }
    QDBusConnection& connection() { return *connection_; }

    // Starts `python3 -m dbusmock <arguments>` and waits until it owns `busName`.
    bool startMock(const QString& busName, const QStringList& arguments) {
        QProcess& mock = mocks_.emplace_back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        mock.setProcessEnvironment(environment);
        mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock.setStandardOutputFile(QProcess::nullDevice());
        mock.setProgram(QStringLiteral("/usr/bin/python3"));
        mock.setArguments(QStringList{"-m", "dbusmock"} + arguments);
        mock.start();
        return processEventsUntil(
            [&] { return connection_->interface()->isServiceRegistered(busName).value(); },
            std::chrono::seconds(30));
    }

    // Kills every mock service at once, as a crash would, and waits for each to end.
    void killMocks() {
        for (QProcess& mock : mocks_) {
            if (mock.state() != QProcess::NotRunning) {
                mock.kill();
                mock.waitForFinished(3000);
            }
        }
    }

    // Calls a method and returns the reply (an error reply on failure).
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return connection_->call(message, QDBus::Block, 10000);
    }

    // Gives a dbusmock object one more method (python `code` as its body); returns the reply.
    QDBusMessage addMockMethod(const QString& service, const QString& path, const QString& method,
                               const QString& inSignature, const QString& outSignature, const QString& code) {
        return call(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"),
                    {QString(), method, inSignature, outSignature, code});
    }

    // The calls a dbusmock object recorded, oldest first.
    std::vector<MockCall> mockCalls(const QString& service, const QString& path) {
        std::vector<MockCall> calls;
        const QDBusMessage reply =
            call(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return calls;
        }
        const auto list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            MockCall entry;
            qulonglong timestamp = 0;
            list.beginStructure();
            list >> timestamp >> entry.method >> entry.arguments;
            list.endStructure();
            calls.push_back(std::move(entry));
        }
        list.endArray();
        return calls;
    }

private:
    static void stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }

    std::filesystem::path folder_;
    QProcess daemon_;
    std::list<QProcess> mocks_;
    QString address_;
    QString connectionName_;
    std::optional<QDBusConnection> connection_;
};

// A complex value of a recorded call, such as a string list or a dictionary.
template <typename T> T argumentAs(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        T result;
        value.value<QDBusArgument>() >> result;
        return result;
    }
    return value.value<T>();
}

// A private bus for the cases that want one; the others get the address that no bus answers.
class OptionalBus final {
public:
    explicit OptionalBus(bool wanted) {
        if (wanted) {
            bus_.emplace();
        }
    }
    // False only when a wanted bus did not start.
    bool isReady() const { return !bus_ || bus_->isRunning(); }
    QString address() const { return bus_ ? bus_->address() : noBusAddress; }
    explicit operator bool() const { return bus_.has_value(); }
    PrivateBus* operator->() { return &*bus_; }
    PrivateBus& operator*() { return *bus_; }

private:
    std::optional<PrivateBus> bus_;
};

// One sleep inhibitor a dbusmock logind holds: what, who, why, mode.
using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;

// The inhibitors a dbusmock logind on the bus holds now; a failed call fails the test.
inline std::vector<Inhibitor> logindInhibitors(PrivateBus& bus) {
    std::vector<Inhibitor> result;
    const QDBusMessage reply =
        bus.call(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << reply.errorMessage().toStdString();
        return result;
    }
    const auto list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        result.emplace_back(what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString());
    }
    list.endArray();
    return result;
}

} // namespace brimvale::testsupport

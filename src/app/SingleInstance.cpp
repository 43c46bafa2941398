/*
 * Decides at launch whether this process becomes the running instance or hands over to one that
 * already is. The session bus is tried first, by claiming a well-known name; a local socket in the
 * user's runtime folder is used only when there is no bus connection. A launch that finds another
 * instance asks it to activate, and claim() returns false. In the instance that stays, both routes
 * end in the same activationRequested signal. release() gives up whichever claim was made.
 */
#include "app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QVariantMap>
#include <sys/stat.h>
#include <unistd.h>

namespace brimvale {

namespace {

// One limit for every wait below, each counted on its own, so a launch can take longer than this
// in total.
constexpr int callTimeoutMs = 5000;
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");
const QByteArray activateLine = QByteArrayLiteral("activate\n");

// The desktop's standard activation interface, on the instance's object.
class ActivationTarget final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ActivationTarget(SingleInstance* instance) : QObject(instance), instance_(instance) {}

public slots:
    // The platform data in the argument is ignored; any call simply asks the instance to come
    // forward.
    Q_SCRIPTABLE void Activate(const QVariantMap&) { emit instance_->activationRequested(); }

private:
    SingleInstance* instance_;
};

// Only a folder of this user that no one else may enter keeps the socket private.
bool isPrivateFolder(const QString& folder) {
    struct stat status {};
    // The mask covers all group and other bits: mode 0700 leaves 0 and passes, while 0750 leaves
    // 050 and fails.
    return ::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

SingleInstance::SingleInstance(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

SingleInstance::~SingleInstance() {
    release();
    // The name is set only for a connection opened to an explicit address. The shared session bus
    // connection is not this object's to close.
    if (!busConnectionName_.isEmpty()) {
        QDBusConnection::disconnectFromBus(busConnectionName_);
    }
}

void SingleInstance::release() {
    if (bus_) {
        bus_->unregisterObject(QString::fromLatin1(objectPath));
        // The target is set only while this process holds the bus name, so a launch that lost the
        // claim does not try to give the name up. The target object itself is a child of this one
        // and is deleted with it.
        if (busTarget_ != nullptr) {
            bus_->interface()->unregisterService(QString::fromLatin1(busName));
            busTarget_ = nullptr;
        }
        bus_.reset();
    }
    if (server_ != nullptr) {
        // Closing removes the socket file: the next launch finds no instance to ask.
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

bool SingleInstance::claim() {
    if (options_.busAddress.isEmpty()) {
        bus_.emplace(QDBusConnection::sessionBus());
    } else {
        // The object's address makes the connection name distinct, so several instances within one
        // process do not share a connection.
        busConnectionName_ = QStringLiteral("brimvale-instance-%1").arg(reinterpret_cast<quintptr>(this));
        bus_.emplace(QDBusConnection::connectToBus(options_.busAddress, busConnectionName_));
    }
    if (bus_->isConnected()) {
        return claimOnBus(*bus_);
    }
    bus_.reset();
    const QString folder = options_.runtimeFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                               : options_.runtimeFolder;
    if (folder.isEmpty() || !isPrivateFolder(folder)) {
        qWarning("Brimvale: no private runtime folder; starting without the one-instance check");
        // True means "go on starting": without a place to check, a second running copy is accepted
        // rather than refusing to launch.
        return true;
    }
    return claimSocket(folder);
}

bool SingleInstance::claimOnBus(QDBusConnection& bus) {
    const QString name = QString::fromLatin1(busName);
    const QString path = QString::fromLatin1(objectPath);
    busTarget_ = new ActivationTarget(this);
    // The object is registered before the name is requested, so a launch that sees the name taken
    // finds something to call.
    bus.registerObject(path, busTarget_, QDBusConnection::ExportScriptableSlots);
    // Without queueing, a taken name is reported at once instead of being handed to this process
    // later; refusing replacement keeps another launch from taking it over.
    const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return true;
    }
    bus.unregisterObject(path);
    delete busTarget_;
    busTarget_ = nullptr;
    QDBusMessage activate =
        QDBusMessage::createMethodCall(name, path, applicationInterface, QStringLiteral("Activate"));
    activate << QVariantMap();
    // The call blocks so that the request is delivered before this process goes on to exit. Even
    // an error leads to false, because the name still belongs to someone else.
    const QDBusMessage answer = bus.call(activate, QDBus::Block, callTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qWarning("Brimvale: the running instance did not answer: %s", qPrintable(answer.errorMessage()));
    }
    return false;
}

bool SingleInstance::claimSocket(const QString& folder) {
    const QString socketPath = QDir(folder).filePath(QStringLiteral("brimvale.socket"));
    // Two launches at once must not both find no instance and both listen.
    QLockFile lock(QDir(folder).filePath(QStringLiteral("brimvale.lock")));
    // The lock is held until this function returns, so it covers the whole sequence of connecting,
    // removing the old socket and listening.
    lock.setStaleLockTime(callTimeoutMs);
    if (!lock.tryLock(callTimeoutMs)) {
        qWarning("Brimvale: could not lock %s", qPrintable(folder));
    }
    QLocalSocket running;
    running.connectToServer(socketPath);
    if (running.waitForConnected(callTimeoutMs)) {
        running.write(activateLine);
        // The write is only buffered until here; waiting pushes it out before the socket goes
        // away.
        running.waitForBytesWritten(callTimeoutMs);
        running.disconnectFromServer();
        return false;
    }
    // Nothing answers: a socket left there belongs to an instance that ended.
    QLocalServer::removeServer(socketPath);
    server_ = new QLocalServer(this);
    // Restricts the socket file itself to this user, in addition to the folder check.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        qWarning("Brimvale: cannot listen on %s: %s", qPrintable(socketPath),
                 qPrintable(server_->errorString()));
        // Starting without a listener still counts as a claim; later launches just cannot reach
        // this instance.
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Data may arrive in pieces or several lines at once, so only complete lines are
                // taken and the rest waits for the next signal. Lines other than the activation
                // line are ignored.
                while (peer->canReadLine()) {
                    if (peer->readLine(64) == activateLine) {
                        emit activationRequested();
                    }
                }
                // A peer that sends anything but short lines is dropped.
                if (peer->bytesAvailable() > 64) {
                    peer->abort();
                }
            });
        }
    });
    return true;
}

} // namespace brimvale

#include "SingleInstance.moc"

/*
 * Unmounts a volume and the other mounted filesystems of its drive through udisks2 on the system
 * bus, then ejects the drive or powers it off where it can. One listing of all udisks objects
 * yields the work, which is kept in a shared Ejection. From there each step sends one call and its
 * reply starts the next: unmountNext until the list is used up, then finishDrive. The first
 * failure ends the chain with an error outcome, and nothing here blocks the calling thread.
 */
#include "platform/desktop/UDisksVolumeEjector.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QMap>
#include <QMetaObject>
#include <QVariantMap>
#include <algorithm>
#include <iterator>
#include <vector>

namespace brimvale::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");

constexpr int listTimeoutMs = 25000;
// Unmounting waits for pending writes to reach the medium.
constexpr int operationTimeoutMs = 120000;

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

// What is still to be asked of the drive once its filesystems are unmounted; none also stands for
// a request already sent.
enum class DriveAction { none, eject, powerOff };

// Gives a path one spelling, so that roots can be compared with ==. "/media/usb/" has no filename
// after its last slash and becomes "/media/usb"; "/" has no relative part and stays as it is, as
// its parent would be itself.
std::filesystem::path normalisedRoot(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// udisks gives mount points as byte strings that end in a NUL.
std::vector<std::filesystem::path> mountPoints(const QVariantMap& filesystem) {
    std::vector<std::filesystem::path> points;
    const QVariant value = filesystem.value(QStringLiteral("MountPoints"));
    // An absent property, or one of another type, gives an empty list, which the caller treats as
    // not mounted.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return points;
    }
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QByteArray bytes;
        argument >> bytes;
        while (bytes.endsWith('\0')) {
            bytes.chop(1);
        }
        if (!bytes.isEmpty()) {
            points.push_back(normalisedRoot(std::filesystem::path(bytes.toStdString())));
        }
    }
    argument.endArray();
    return points;
}

// The object path of the drive behind a block device, or empty when there is none: udisks writes
// "/" for no drive, and a missing property converts to an empty path.
QString driveOf(const InterfaceProperties& object) {
    const QString drive =
        qvariant_cast<QDBusObjectPath>(object.value(blockInterface).value(QStringLiteral("Drive"))).path();
    return drive == QLatin1String("/") ? QString() : drive;
}

std::string describe(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
        return "The disk service udisks2 is not available.";
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
        return "The system bus is not available.";
    default:
        if (!error.message().isEmpty()) {
            return error.message().toStdString();
        }
        // Reached with neither message nor name, as when a reply succeeded but carried no
        // arguments.
        return error.name().isEmpty() ? "The disk service udisks2 gave no answer."
                                      : error.name().toStdString();
    }
}

} // namespace

// The state of one request, owned jointly by the callbacks of its pending calls. It lives until
// the last of them is gone, so separate requests on one ejector do not mix.
struct UDisksVolumeEjector::Ejection {
    std::filesystem::path root;
    std::function<void(EjectOutcome)> completion;
    std::vector<QString> filesystems; // object paths, deepest mount first
    // Index of the next filesystem to unmount. It moves on when the call is sent, so the last one
    // counted may still be waiting for its reply.
    std::size_t unmounted = 0;
    QString drive;
    DriveAction action = DriveAction::none;

    // Reports the outcome at most once. The callback is moved out and cleared before it runs, so a
    // second finish, even from inside the callback, does nothing.
    void finish(EjectOutcome outcome) {
        if (completion) {
            auto call = std::move(completion);
            completion = nullptr;
            call(std::move(outcome));
        }
    }
};

UDisksVolumeEjector::UDisksVolumeEjector(std::optional<QString> busAddress, QObject* parent)
    : QObject(parent), bus_(QDBusConnection::SystemBus, std::move(busAddress)) {}

void UDisksVolumeEjector::unmountAndEject(const std::filesystem::path& volumeRoot,
                                          std::function<void(EjectOutcome)> completion) {
    auto ejection = std::make_shared<Ejection>();
    ejection->root = normalisedRoot(volumeRoot);
    ejection->completion = std::move(completion);

    QDBusConnection& connection = bus_.get();
    if (!connection.isConnected()) {
        // Answer later, as the bus would, so callers see one order of events.
        QMetaObject::invokeMethod(
            this,
            [ejection] {
                ejection->finish({false, "The system bus is not available."});
            },
            Qt::QueuedConnection);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/UDisks2"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    // The watcher is a child of this object, and so goes with it if the ejector is destroyed
    // before the reply.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, listTimeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, ejection](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusMessage reply = finished->reply();
            if (finished->isError() || reply.arguments().isEmpty()) {
                ejection->finish({false, describe(finished->error())});
                return;
            }
            const auto objects = qdbus_cast<ManagedObjects>(reply.arguments().constFirst());

            // Each property is read once: a demarshalled argument is not read twice.
            struct Filesystem {
                QString path;
                QString drive;
                std::vector<std::filesystem::path> mounts;
            };
            std::vector<Filesystem> filesystems;
            for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
                if (object->contains(filesystemInterface)) {
                    filesystems.push_back({object.key().path(), driveOf(*object),
                                           mountPoints(object->value(filesystemInterface))});
                }
            }
            // Only an exact mount point matches; a folder inside a volume ends in the error below.
            const auto target =
                std::find_if(filesystems.begin(), filesystems.end(), [&](const Filesystem& fs) {
                    return std::find(fs.mounts.begin(), fs.mounts.end(), ejection->root) != fs.mounts.end();
                });
            if (target == filesystems.end()) {
                ejection->finish({false, "No mounted disk was found at " + ejection->root.string() + "."});
                return;
            }
            ejection->drive = target->drive;

            // Every mounted filesystem of the drive goes, a nested mount before the one holding it.
            std::vector<std::pair<std::size_t, QString>> mounted;
            // With a drive known, its other mounted partitions are taken too, since ejecting
            // affects the whole medium. Without one, only the filesystem found above is unmounted.
            for (const Filesystem& fs : filesystems) {
                const bool sameDevice =
                    ejection->drive.isEmpty() ? fs.path == target->path : fs.drive == ejection->drive;
                // The deepest mount point decides, and 0 means not mounted. "/media/usb" has the
                // parts "/", "media" and "usb" and gives 4, while "/media/usb/inner" gives 5 and
                // is therefore unmounted first.
                std::size_t depth = 0;
                for (const auto& point : fs.mounts) {
                    depth = std::max<std::size_t>(depth, 1 + std::distance(point.begin(), point.end()));
                }
                if (sameDevice && depth > 0) {
                    mounted.emplace_back(depth, fs.path);
                }
            }
            std::stable_sort(mounted.begin(), mounted.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (const auto& entry : mounted) {
                ejection->filesystems.push_back(entry.second);
            }

            if (!ejection->drive.isEmpty()) {
                const QVariantMap drive =
                    objects.value(QDBusObjectPath(ejection->drive)).value(driveInterface);
                // Eject is preferred when the drive offers both. With neither, or with no drive
                // known, the action stays none and unmounting alone counts as success.
                if (drive.value(QStringLiteral("Ejectable")).toBool()) {
                    ejection->action = DriveAction::eject;
                } else if (drive.value(QStringLiteral("CanPowerOff")).toBool()) {
                    ejection->action = DriveAction::powerOff;
                }
            }
            unmountNext(ejection);
        });
}

// Runs once per filesystem and once more at the end: with two in the list it sends the calls for
// index 0 and 1, then finds the counter at 2 and turns to the drive.
void UDisksVolumeEjector::unmountNext(std::shared_ptr<Ejection> ejection) {
    if (ejection->unmounted == ejection->filesystems.size()) {
        finishDrive(std::move(ejection));
        return;
    }
    const QString path = ejection->filesystems[ejection->unmounted++];
    callThen(std::move(ejection), path, filesystemInterface, QStringLiteral("Unmount"),
             &UDisksVolumeEjector::unmountNext);
}

// Entered a second time when the drive's own call succeeds. The exchange has by then left none as
// the action, so the first pass sends Eject or PowerOff and the second reports success instead of
// sending it again.
void UDisksVolumeEjector::finishDrive(std::shared_ptr<Ejection> ejection) {
    const DriveAction action = std::exchange(ejection->action, DriveAction::none);
    if (action == DriveAction::none) {
        ejection->finish({true, {}});
        return;
    }
    // Copied out because the shared pointer is moved away in the same call.
    const QString drive = ejection->drive;
    callThen(std::move(ejection), drive, driveInterface,
             action == DriveAction::eject ? QStringLiteral("Eject") : QStringLiteral("PowerOff"),
             &UDisksVolumeEjector::finishDrive);
}

// Sends one udisks method with an empty options map and runs `next` only if it succeeds. The
// pending callback holds the ejection until the reply comes.
void UDisksVolumeEjector::callThen(std::shared_ptr<Ejection> ejection, const QString& objectPath,
                                   const QString& interface, const QString& method,
                                   void (UDisksVolumeEjector::*next)(std::shared_ptr<Ejection>)) {
    QDBusConnection& connection = bus_.get();
    // Checked at each step, since the bus may drop between two calls. Finishing directly is fine
    // here: this runs from a reply handler, after unmountAndEject has returned.
    if (!connection.isConnected()) {
        ejection->finish({false, "The system bus is not available."});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    call << QVariantMap();
    // Unmounting a disk the user did not mount may need the user's password.
    call.setInteractiveAuthorizationAllowed(true);
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, operationTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ejection = std::move(ejection), next](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // A refusal or timeout stops here: later filesystems stay mounted and the drive is
                // left alone, but those already unmounted are not mounted again.
                if (finished->isError()) {
                    ejection->finish({false, describe(finished->error())});
                    return;
                }
                (this->*next)(ejection);
            });
}

} // namespace brimvale::platform

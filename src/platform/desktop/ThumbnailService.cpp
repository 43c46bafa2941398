#include "platform/desktop/ThumbnailService.h"

#include "platform/UniqueFd.h"
#include "platform/desktop/BusConnection.h"
#include "platform/desktop/ImageAllocationLimit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale::platform {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1");
const QString servicePath = QStringLiteral("/org/freedesktop/thumbnails/Thumbnailer1");

struct Flavour {
    std::string_view name;
    int side;
};
constexpr std::array<Flavour, 4> flavours{
    {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// No thumbnail comes near this; a larger file in the cache is not read.
constexpr qint64 maximumPngBytes = 32LL * 1024 * 1024;

std::size_t flavourFor(int pixelSide) {
    for (std::size_t i = 0; i < flavours.size(); ++i) {
        if (flavours[i].side >= pixelSide) {
            return i;
        }
    }
    return flavours.size() - 1;
}

bool stopped(const std::function<bool()>& shouldStop) {
    return shouldStop && shouldStop();
}

// The recorded time matches at the precision it was written with: whole seconds, or a fraction as
// some services write it (rounded to its last digit).
bool sameModificationTime(const QString& recorded, const struct stat& info) {
    const qsizetype point = recorded.indexOf(QLatin1Char('.'));
    bool ok = false;
    const long long seconds = recorded.left(point).toLongLong(&ok);
    if (!ok || seconds != static_cast<long long>(info.st_mtim.tv_sec)) {
        return false;
    }
    if (point < 0) {
        return true;
    }
    const QString fraction = recorded.mid(point + 1);
    if (fraction.isEmpty() || fraction.size() > 9) {
        return false;
    }
    const long long digits = fraction.toLongLong(&ok);
    if (!ok || fraction.front() == QLatin1Char('+') || fraction.front() == QLatin1Char('-')) {
        return false;
    }
    long long unit = 1;
    for (qsizetype i = fraction.size(); i < 9; ++i) {
        unit *= 10;
    }
    const long long difference = digits * unit - static_cast<long long>(info.st_mtim.tv_nsec);
    return std::llabs(difference) < unit;
}

std::optional<QByteArray> readSmallFile(const std::filesystem::path& path) {
    // Non-blocking, so nothing but a regular file is read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumPngBytes) {
        return std::nullopt;
    }
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(chunk, got);
        if (bytes.size() > maximumPngBytes) {
            return std::nullopt;
        }
    }
}

// A cached thumbnail of the file as it is now, in the flavour `first` or a larger one. The recorded URI
// and time are read from the decoded picture, since the reader's text keys stop at the first colon.
QImage freshCachedThumbnail(const std::filesystem::path& root, const QString& uri, const struct stat& info,
                            std::size_t first, int allocationLimitMegabytes) {
    for (std::size_t i = first; i < flavours.size(); ++i) {
        auto bytes = readSmallFile(cachedThumbnailPath(root, uri, flavours[i].name));
        if (!bytes) {
            continue;
        }
        QBuffer buffer(&*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        QImage image;
        {
            const std::shared_lock limit(imageAllocationLimitLock());
            reader.setAllocationLimit(allocationLimitMegabytes);
            image = reader.read();
        }
        if (!image.isNull() && image.text(QStringLiteral("Thumb::URI")) == uri &&
            sameModificationTime(image.text(QStringLiteral("Thumb::MTime")), info)) {
            return image;
        }
    }
    return {};
}

// Runs this thread's events until `done` holds; false when the deadline passes or a stop comes first.
bool waitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline,
               const std::function<bool()>& shouldStop) {
    QEventLoop loop;
    // Wakes the loop to look at the stop and the deadline.
    QTimer tick;
    tick.start(std::chrono::milliseconds(20));
    while (!done()) {
        if (deadline.hasExpired() || stopped(shouldStop)) {
            return false;
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

// The service's answers for handles, by sender; they may come before the handle itself does.
class ServiceAnswers final : public QObject {
    Q_OBJECT

public:
    bool answered(const QString& sender, uint handle) const {
        for (const auto& [from, done] : finished_) {
            if (from == sender && done == handle) {
                return true;
            }
        }
        return false;
    }

    // The owner `sender` let go of the service's name: its requests will never be answered.
    bool left(const QString& sender) const { return departed_.contains(sender); }

public slots:
    // Ready, Error and Finished all end a request: whatever was made is in the cache by then.
    void received(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        if (!arguments.isEmpty()) {
            finished_.emplace_back(message.service(), arguments.constFirst().toUInt());
        }
    }

    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
        if (name == serviceName && !oldOwner.isEmpty() && oldOwner != newOwner) {
            departed_.append(oldOwner);
        }
    }

private:
    std::vector<std::pair<QString, uint>> finished_;
    QStringList departed_;
};

class ServiceCall final {
public:
    ServiceCall(QDBusConnection& connection, const QDeadlineTimer& deadline,
                const std::function<bool()>& shouldStop)
        : connection_(connection), deadline_(deadline), shouldStop_(shouldStop) {}

    // The reply, or nothing on an error, the deadline or a stop.
    std::optional<QDBusMessage> call(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(serviceName, servicePath, serviceName, method);
        message.setArguments(arguments);
        const auto remaining = std::max<qint64>(1, deadline_.remainingTime());
        QDBusPendingCallWatcher watcher(
            connection_.asyncCall(message, static_cast<int>(std::min<qint64>(remaining, INT32_MAX))));
        if (!waitUntil([&] { return watcher.isFinished(); }, deadline_, shouldStop_)) {
            return std::nullopt;
        }
        const QDBusMessage reply = watcher.reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return std::nullopt;
        }
        return reply;
    }

private:
    QDBusConnection& connection_;
    const QDeadlineTimer& deadline_;
    const std::function<bool()>& shouldStop_;
};

// The session bus as the environment names it. Never one started on demand: without a session, there
// is no service to ask.
std::optional<QString> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return QString::fromLocal8Bit(address);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime || runtime[0] != '/') {
        return std::nullopt;
    }
    const std::string socket = (std::filesystem::path(runtime) / "bus").string();
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return std::nullopt;
    }
    // Address values escape every byte but a few plain ones ("~" among the escaped).
    return QString::fromLatin1("unix:path=" +
                               QByteArray::fromStdString(socket).toPercentEncoding("/\\*", "~"));
}

// The first listed pair of the "file" scheme and one of the type's names.
std::optional<QString> supportedType(const QDBusMessage& supported, const QStringList& names) {
    const QVariantList arguments = supported.arguments();
    if (arguments.size() < 2) {
        return std::nullopt;
    }
    const auto schemes = qdbus_cast<QStringList>(arguments[0]);
    const auto types = qdbus_cast<QStringList>(arguments[1]);
    for (qsizetype i = 0; i < std::min(schemes.size(), types.size()); ++i) {
        if (schemes[i] == QLatin1String("file") && names.contains(types[i])) {
            return types[i];
        }
    }
    return std::nullopt;
}

// The flavour wanted when the service makes it, else the next larger one it makes, else its largest.
std::optional<std::size_t> offeredFlavour(const QDBusMessage& reply, std::size_t wanted) {
    if (reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const auto offered = qdbus_cast<QStringList>(reply.arguments().constFirst());
    const auto isOffered = [&](std::size_t i) {
        return offered.contains(
            QString::fromLatin1(flavours[i].name.data(), qsizetype(flavours[i].name.size())));
    };
    for (std::size_t i = wanted; i < flavours.size(); ++i) {
        if (isOffered(i)) {
            return i;
        }
    }
    for (std::size_t i = wanted; i-- > 0;) {
        if (isOffered(i)) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

QString thumbnailFileUri(const std::filesystem::path& absolutePath) {
    // GLib's escaping of a path: unreserved characters and "!$&'()*+,:=@/" stay as they are.
    return QString::fromLatin1(
        "file://" + QByteArray::fromStdString(absolutePath.native()).toPercentEncoding("!$&'()*+,:=@/"));
}

std::filesystem::path cachedThumbnailPath(const std::filesystem::path& cacheRoot, const QString& uri,
                                          std::string_view flavour) {
    const QByteArray digest = QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex();
    return cacheRoot / std::string(flavour) / (digest.toStdString() + ".png");
}

std::filesystem::path defaultThumbnailCacheRoot() {
    // A relative XDG_CACHE_HOME is to be ignored.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        return std::filesystem::path(cache) / "thumbnails";
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return std::filesystem::path(home) / ".cache" / "thumbnails";
    }
    return {};
}

QImage desktopThumbnail(const std::filesystem::path& file, int pixelSide, std::chrono::milliseconds limit,
                        const std::function<bool()>& shouldStop, const ThumbnailServiceOptions& options,
                        int allocationLimitMegabytes) {
    const QDeadlineTimer deadline(limit);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error).lexically_normal();
    struct stat info {};
    if (error || stopped(shouldStop) || ::stat(absolute.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    const QString uri = thumbnailFileUri(absolute);
    // Without a cache to look in, whatever the service makes would not be found.
    const std::filesystem::path root = options.cacheRoot.value_or(defaultThumbnailCacheRoot());
    if (root.empty()) {
        return {};
    }
    const std::size_t wanted = flavourFor(pixelSide);
    if (QImage cached = freshCachedThumbnail(root, uri, info, wanted, allocationLimitMegabytes);
        !cached.isNull()) {
        return cached;
    }

    // The file's type by its name: the service looks at the content itself.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(absolute.string()),
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || !QCoreApplication::instance()) {
        return {};
    }
    const auto address = options.busAddress ? options.busAddress : sessionBusAddress();
    if (!address) {
        return {};
    }
    BusConnection bus(QDBusConnection::SessionBus, address);
    QDBusConnection& connection = bus.get();
    if (!connection.isConnected()) {
        return {};
    }
    // Listening before asking: the service may answer before its handle reaches us.
    ServiceAnswers answers;
    for (const char* signal : {"Ready", "Error", "Finished"}) {
        connection.connect(QString(), servicePath, serviceName, QString::fromLatin1(signal), &answers,
                           SLOT(received(QDBusMessage)));
    }
    // A service that crashes on another file drops our request with it: its leaving is noticed.
    connection.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                       QStringList{serviceName}, QString(), &answers,
                       SLOT(ownerChanged(QString, QString, QString)));
    ServiceCall service(connection, deadline, shouldStop);
    const auto supported = service.call(QStringLiteral("GetSupported"));
    const auto mimeType =
        supported ? supportedType(*supported, QStringList{type.name()} + type.aliases()) : std::nullopt;
    const auto offered = mimeType ? service.call(QStringLiteral("GetFlavors")) : std::nullopt;
    const auto flavour = offered ? offeredFlavour(*offered, wanted) : std::nullopt;
    if (!flavour) {
        return {};
    }
    // Asked once more, within the same limit, when the service leaves the bus before it answers; the bus
    // starts it again where it can.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto queued = service.call(
            QStringLiteral("Queue"),
            {QStringList{uri}, QStringList{*mimeType},
             QString::fromLatin1(flavours[*flavour].name.data(), qsizetype(flavours[*flavour].name.size())),
             QStringLiteral("default"), 0u});
        if (!queued || queued->arguments().isEmpty()) {
            return {};
        }
        const QString sender = queued->service();
        const uint handle = queued->arguments().constFirst().toUInt();
        // A late answer finds this connection closed.
        if (!waitUntil([&] { return answers.answered(sender, handle) || answers.left(sender); }, deadline,
                       shouldStop)) {
            return {};
        }
        if (answers.answered(sender, handle)) {
            return freshCachedThumbnail(root, uri, info, *flavour, allocationLimitMegabytes);
        }
    }
    return {};
}

} // namespace brimvale::platform

#include "ThumbnailService.moc"

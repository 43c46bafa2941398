/*
 * Lets the user pick a folder through the desktop portal. open subscribes to the Response signal
 * of a request object and then calls OpenFile; the answer arrives later at response, which passes
 * it to finish. `handle_` names the request being listened to and is empty when there is none,
 * while `finished_` is set only while an answer is owed. finish clears both before it calls back,
 * so each callback runs at most once.
 */
#include "platform/desktop/PortalFolderChooser.h"

#include "platform/desktop/PortalNames.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace brimvale::platform {

namespace {

const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's answer to a request: 0 chosen, 1 cancelled, 2 ended otherwise.
constexpr uint responseChosen = 0;

// The request object the portal makes for `token`, known before the call so that no answer is missed.
QString expectedHandle(const QString& uniqueName, const QString& token) {
    // Drops the leading colon of the unique name and replaces its dots: ":1.42" with the token
    // "brimvale0" gives ".../request/1_42/brimvale0".
    QString sender = uniqueName.mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

std::filesystem::path folderOf(const QVariantMap& results) {
    // A list inside a variant arrives still marshalled.
    const QStringList uris = qdbus_cast<QStringList>(results.value(QStringLiteral("uris")));
    // An empty path stands for no usable folder, be it an empty list or a URI that is not a local
    // file.
    if (uris.isEmpty()) {
        return {};
    }
    const QUrl url(uris.constFirst());
    if (!url.isLocalFile()) {
        return {};
    }
    const QByteArray bytes = QFile::encodeName(url.toLocalFile());
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

PortalFolderChooser::PortalFolderChooser(std::optional<QString> address, QObject* parent)
    : QObject(parent), bus_(QDBusConnection::SessionBus, std::move(address)) {}

PortalFolderChooser::~PortalFolderChooser() {
    // A handle that is still set means the dialog may be open, so the portal is asked to close it.
    // The reply is not awaited.
    if (!handle_.isEmpty() && bus_.get().isConnected()) {
        bus_.get().asyncCall(QDBusMessage::createMethodCall(portalService(), handle_, requestInterface,
                                                            QStringLiteral("Close")));
    }
    stopListening();
}

void PortalFolderChooser::open(const Request& request, Finished finished) {
    // A new request takes the place of one still running: its signal is disconnected and its
    // callback is replaced without being called.
    stopListening();
    finished_ = std::move(finished);
    QDBusConnection& bus = bus_.get();
    if (!bus.isConnected()) {
        // Deferred to the event loop so that the callback does not run inside the caller's own
        // call to open.
        QTimer::singleShot(0, this, [this] { finish(Outcome::unavailable); });
        return;
    }
    static QAtomicInt counter;
    const QString token = QStringLiteral("brimvale%1").arg(counter.fetchAndAddRelaxed(1));
    // Subscribed before the call is sent, since the portal may answer as soon as it has the
    // request.
    listenAt(expectedHandle(bus.baseService(), token));

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("directory"), true},
                        {QStringLiteral("modal"), true}};
    if (!request.acceptLabel.isEmpty()) {
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    }
    if (!request.currentFolder.empty()) {
        // A byte string with its terminating zero, as the portal takes paths.
        const std::string& native = request.currentFolder.native();
        // The size counts one byte more than the path, so "/home" is sent as six bytes.
        options.insert(QStringLiteral("current_folder"),
                       QByteArray(native.c_str(), static_cast<qsizetype>(native.size() + 1)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService(), portalPath(), chooserInterface,
                                                       QStringLiteral("OpenFile"));
    call.setArguments({request.parentWindow, request.title, options});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, serviceReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, token] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // This reply only confirms that the request was made. It is ignored when the answer has
        // already come, or when a later open has moved `handle_` on to another token.
        if (!finished_ || handle_.isEmpty() || !handle_.endsWith(QStringLiteral("/") + token)) {
            return;
        }
        if (reply.isError()) {
            finish(Outcome::unavailable);
            return;
        }
        // A portal older than the handle token names its own request object.
        if (const QString handle = reply.value().path(); handle != handle_) {
            listenAt(handle);
        }
    });
}

// Drops the old subscription first, so at most one request object is listened to at a time.
void PortalFolderChooser::listenAt(const QString& handle) {
    stopListening();
    handle_ = handle;
    bus_.get().connect(portalService(), handle_, requestInterface, QStringLiteral("Response"), this,
                       SLOT(response(uint, QVariantMap)));
}

void PortalFolderChooser::stopListening() {
    if (handle_.isEmpty()) {
        return;
    }
    // The arguments must be the same as those given to connect in listenAt, or the subscription
    // stays in place. The handle is therefore cleared only afterwards.
    bus_.get().disconnect(portalService(), handle_, requestInterface, QStringLiteral("Response"), this,
                          SLOT(response(uint, QVariantMap)));
    handle_.clear();
}

void PortalFolderChooser::response(uint code, const QVariantMap& results) {
    if (!finished_) {
        return;
    }
    std::filesystem::path folder = code == responseChosen ? folderOf(results) : std::filesystem::path();
    // Codes other than 0 leave the folder empty and count as cancelled, as does a chosen answer
    // without a local folder.
    const Outcome outcome = folder.empty() ? Outcome::cancelled : Outcome::chosen;
    finish(outcome, std::move(folder));
}

void PortalFolderChooser::finish(Outcome outcome, std::filesystem::path folder) {
    stopListening();
    // Moved out before the call, because the callback may call open again and set a new
    // `finished_`, which must not be cleared afterwards.
    Finished finished = std::move(finished_);
    finished_ = nullptr;
    if (finished) {
        finished(outcome, std::move(folder));
    }
}

} // namespace brimvale::platform

/*
 * Keeps two desktop settings read from the portal, GNOME's switch and KDE's factor, and answers
 * from them whether motion should be reduced. The constructor subscribes to change signals and
 * then sends one read per setting. Read answers and signals both end in apply, which stores the
 * value and emits only when the combined answer changes.
 */
#include "platform/desktop/PortalMotionSetting.h"

#include "platform/desktop/PortalNames.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace brimvale::platform {

namespace {

const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAnimations = QStringLiteral("enable-animations");
const QString kdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeAnimationFactor = QStringLiteral("AnimationDurationFactor");

// The portal's first version wraps the value in one more variant than it announces.
QVariant unwrapped(QVariant value) {
    // Each pass takes off one variant layer, and a value without one comes back as it was. The
    // limit of four bounds the work on an oddly nested reply.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

PortalMotionSetting::PortalMotionSetting(std::optional<QString> address, QObject* parent)
    : QObject(parent), bus_(QDBusConnection::SessionBus, std::move(address)) {
    QDBusConnection& connection = bus_.get();
    // Without a bus both settings stay unset, so reduceMotion answers false.
    if (!connection.isConnected()) {
        return;
    }
    // The slot's parameter types are looked up by name: QDBusVariant must be known before the first use.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the reads are sent, so a change made while they are under way is still
    // heard.
    connection.connect(portalService(), portalPath(), settingsInterface, QStringLiteral("SettingChanged"),
                       this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(gnomeInterface, gnomeAnimations);
    read(kdeGlobals, kdeAnimationFactor);
}

// An unset value counts as motion on, and either setting alone is enough: a factor of 0 gives true
// even with GNOME's animations enabled.
bool PortalMotionSetting::reduceMotion() const {
    return (animationsEnabled_ && !*animationsEnabled_) || (animationFactor_ && *animationFactor_ == 0);
}

void PortalMotionSetting::read(const QString& nameSpace, const QString& key) {
    QDBusMessage message = QDBusMessage::createMethodCall(portalService(), portalPath(), settingsInterface,
                                                          QStringLiteral("Read"));
    message.setArguments({nameSpace, key});
    // Asked without waiting: a missing or slow portal never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus_.get().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
        // Deleted later because the watcher is still emitting the signal that runs this lambda.
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // On an error the setting keeps its state, unset or as a signal last left it.
        if (!reply.isError()) {
            apply(nameSpace, key, reply.argumentAt<0>().variant());
        }
    });
}

void PortalMotionSetting::settingChanged(const QString& nameSpace, const QString& key,
                                         const QDBusVariant& value) {
    apply(nameSpace, key, value.variant());
}

void PortalMotionSetting::apply(const QString& nameSpace, const QString& key, const QVariant& value) {
    const QVariant plain = unwrapped(value);
    const bool before = reduceMotion();
    if (nameSpace == gnomeInterface && key == gnomeAnimations && plain.typeId() == QMetaType::Bool) {
        animationsEnabled_ = plain.toBool();
    } else if (nameSpace == kdeGlobals && key == kdeAnimationFactor && plain.canConvert<double>() &&
               plain.typeId() != QMetaType::QString) {
        animationFactor_ = plain.toDouble();
    } else {
        return;
    }
    // If GNOME's switch goes off, the answer turns from false to true and is emitted; a KDE factor
    // of 0 arriving after that changes nothing and stays silent.
    if (reduceMotion() != before) {
        emit reduceMotionChanged(reduceMotion());
    }
}

} // namespace brimvale::platform

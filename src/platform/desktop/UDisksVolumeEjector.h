#pragma once

#include "platform/desktop/BusConnection.h"
#include "platform/desktop/VolumeEjector.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace brimvale::platform {

// Ejects through udisks2 on the system bus: every mounted filesystem of the drive that holds the
// volume is unmounted (nested mounts first), then the drive is ejected when it is ejectable, or
// else powered off when it can be. A filesystem that belongs to no drive (a loop device) is only
// unmounted.
class UDisksVolumeEjector final : public QObject, public VolumeEjector {
public:
    // Without an address: the system bus.
    explicit UDisksVolumeEjector(std::optional<QString> busAddress = std::nullopt, QObject* parent = nullptr);

    void unmountAndEject(const std::filesystem::path& volumeRoot,
                         std::function<void(EjectOutcome)> completion) override;

private:
    struct Ejection;

    void unmountNext(std::shared_ptr<Ejection> ejection);
    void finishDrive(std::shared_ptr<Ejection> ejection);
    void callThen(std::shared_ptr<Ejection> ejection, const QString& objectPath, const QString& interface,
                  const QString& method, void (UDisksVolumeEjector::*next)(std::shared_ptr<Ejection>));

    BusConnection bus_;
};

} // namespace brimvale::platform

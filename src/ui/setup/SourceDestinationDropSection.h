#pragma once

#include "model/DropRole.h"
#include "ui/MainLayoutForm.h"

#include <QWidget>
#include <filesystem>

namespace brimvale {

class AppModel;
class DestinationSetupCard;
class DropZoneFrame;
class DropZoneLabel;
class RecentDestinationsStrip;
class SourceDropZone;
class SourcePicker;

// The drag-hover flags of the window, one per kind of drop zone; every zone of a kind shares its flag.
struct DropTargetFlags {
    bool isSourceDropTargeted = false;
    bool isDestinationDropTargeted = false;
    bool isBackupDestinationDropTargeted = false;
};

// The first panel of the setup area: the guided first-run layout, or the compact row of a source zone
// beside the primary and backup zones.
class SourceDestinationDropSection final : public QWidget {
    Q_OBJECT
public:
    SourceDestinationDropSection(AppModel& model, DropTargetFlags& flags, QWidget* parent = nullptr);

    void refresh(SetupSectionForm form);
    SetupSectionForm form() const { return form_; }

    // The zones on screen in the current form.
    DropZoneFrame* sourceZone() const;
    DropZoneFrame* destinationZone() const;
    DropZoneFrame* backupDestinationZone() const;
    // The text each zone shows now.
    QString sourceZoneText() const;
    QString destinationZoneText() const;
    QString backupDestinationZoneText() const;
    // The mounted-source picker of the first-run layout.
    SourcePicker* firstRunPicker() const;
    // The recent destinations of the first-run layout.
    RecentDestinationsStrip* recentDestinationsStrip() const { return recentStrip_; }

private:
    QWidget* buildFirstRun();
    QWidget* buildCompact();
    void wire(DropZoneFrame* zone, DropRole role);
    void handleDrop(DropRole role, const std::filesystem::path& path);
    void handleClick(DropRole role);
    void setHover(DropRole role, bool hovering);
    void applyFlags();

    AppModel& model_;
    DropTargetFlags& flags_;
    SetupSectionForm form_ = SetupSectionForm::firstRun;

    QWidget* firstRun_ = nullptr;
    SourceDropZone* expandedSource_ = nullptr;
    DestinationSetupCard* primaryCard_ = nullptr;
    DestinationSetupCard* backupCard_ = nullptr;
    RecentDestinationsStrip* recentStrip_ = nullptr;

    QWidget* compact_ = nullptr;
    SourceDropZone* compactSource_ = nullptr;
    DropZoneFrame* compactPrimary_ = nullptr;
    DropZoneLabel* compactPrimaryLabel_ = nullptr;
    DropZoneFrame* compactBackup_ = nullptr;
    DropZoneLabel* compactBackupLabel_ = nullptr;
};

} // namespace brimvale

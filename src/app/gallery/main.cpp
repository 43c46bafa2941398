// Renders named states of the main window to PNG files for a person to look at:
//   brimvale_gallery [output folder]   (default: ./gallery)
// scripts/gallery.sh runs it and adds the on-screen test's captures of the real window.
#include "app/BrimvaleApp.h"
#include "app/HelpWindow.h"
#include "app/MenuCommands.h"
#include "app/WindowCoordinator.h"
#include "model/BatchJob.h"
#include "preview/CameraCardPreviewStore.h"
#include "preview/CameraCardPreviewView.h"
#include "preview/ClipBrowser.h"
#include "preview/ClipInspectorView.h"
#include "preview/PlayerPanelView.h"
#include "ui/ContentView.h"
#include "ui/inspect/CopyInspectorView.h"
#include "ui/look/CapsuleButton.h"
#include "ui/look/Icons.h"
#include "ui/look/MotionAnimation.h"
#include "ui/look/RoundIconButton.h"
#include "ui/queue/BatchJobRowView.h"
#include "ui/queue/CopyIssueCard.h"
#include "ui/queue/JobExpandedDetails.h"
#include "ui/queue/QueueSection.h"
#include "ui/queue/SourceJobThumbnail.h"
#include "ui/queue/WarningsDrawer.h"
#include "ui/setup/DropZoneFrame.h"
#include "ui/setup/SourceDestinationDropSection.h"
#include "ui/setup/SourceSection.h"
#include "ui/setup/SourceStatusCard.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using namespace brimvale;

// A temporary folder tree that lives as long as this object. Folders are made when asked for, and
// a name asked for twice gives the same folder with whatever it holds by then.
class Scratch final {
public:
    Scratch() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string; the finished name becomes the root.
        std::string pattern = (std::filesystem::temp_directory_path() / "brimvale-gallery-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = pattern;
    }
    ~Scratch() {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters in a destructor.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    std::filesystem::path folder(const std::string& name) const {
        // Makes the parents as well and accepts a folder that exists, so names such as
        // "Volumes/Archive_2025" work.
        std::filesystem::create_directories(root_ / name);
        return root_ / name;
    }
    // Makes a folder laid out like a camera card, with one clip of 2048 letters x under DCIM.
    // Those bytes are not a real video, so nothing can decode a picture from them. The result is
    // the card's root, not the DCIM folder, and a second call for the same name writes the clip
    // anew.
    std::filesystem::path card(const std::string& name) const {
        const auto path = folder(name + "/DCIM");
        std::ofstream(path / "A001C001.MOV", std::ios::binary) << std::string(2048, 'x');
        return root_ / name;
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// The pictures show states at rest: what moves has arrived.
void settle() {
    // Turns the event loop until no animation runs, for at most 10 seconds, so an animation that
    // never ends cannot hang the run.
    QElapsedTimer waited;
    waited.start();
    while (MotionAnimation::runningCount() > 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Handling one event can post another, such as a layout request followed by a repaint; ten
    // more rounds let such chains run out.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
    }
}

// Waits, within a bound, for the model to reach a state.
bool settleUntil(const std::function<bool()>& condition) {
    // Polls about every 5 ms for up to 30 seconds while events are handled, since the model's
    // answers arrive through the event loop. After a timeout the result is normally false, and
    // callers that ignore it go on with the state they have.
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 30'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // Settling comes before the last check, so the result describes the state a picture would
    // show, even if the condition changed again meanwhile.
    settle();
    return condition();
}

// Drops a folder for a role and waits until its drive has answered, so the picture shows it taken.
void dropFolder(AppModel& model, DropRole role, const std::filesystem::path& folder) {
    // setFolder does not wait for the drive, and checkingDrop tells when the answer for this role
    // is in. A timeout is not reported here.
    model.setFolder(role, folder);
    settleUntil([&model, role] { return !model.checkingDrop(role); });
}

// Writes widgets as PNG files into one folder and counts those that were really written; main
// turns the count into the exit status.
struct Gallery {
    QString folder;
    int written = 0;

    void save(QWidget* widget, const QString& name) {
        settle();
        saveAsShown(widget, name);
    }
    // Without letting the event loop turn: a state that lasts only until an answer comes.
    void saveAsShown(QWidget* widget, const QString& name) {
        const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
        // grab paints the widget into a pixmap, so it needs no visible screen. Written paths go to
        // stdout and failures to stderr, and a failure does not stop the run.
        if (widget->grab().save(file)) {
            std::printf("%s\n", qPrintable(file));
            ++written;
        } else {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        }
    }
};

// Points the model at settings and a mount table inside the scratch folder instead of the user's
// own. The paths are the same on each call, so all windows made from one Scratch share one
// settings.ini, and what one model saves there another can read.
AppModel::Environment galleryEnvironment(const Scratch& scratch) {
    AppModel::Environment environment;
    environment.preferences = std::make_shared<PreferencesStore>(scratch.root() / "settings.ini");
    // Opening the stream creates the file, or empties it, so the mount table exists and lists
    // nothing.
    std::ofstream(scratch.root() / "mountinfo").flush();
    environment.mounts.mountInfoFile = scratch.root() / "mountinfo";
    environment.mounts.mountRoots = {scratch.root() / "mounts"};
    // Each picture shows its setup already judged.
    environment.setupGateExecutor = [](Task task) {
        // Run in place, so the result is there when the call returns and not on a later turn of
        // the event loop.
        task();
    };
    return environment;
}

// A window of its own model, at the given size.
struct Window {
    explicit Window(const Scratch& scratch, QSize size = QSize(1180, 820),
                    const std::function<void(AppModel::Environment&)>& adjust = {})
        : model(adjusted(galleryEnvironment(scratch), adjust)), view(new ContentView(model)) {
        view->resize(size);
        view->show();
        settle();
    }
    // The view works on the model, so it has to go first; members are destroyed only after this
    // body has run.
    ~Window() { delete view; }
    // Lets a caller change the environment before the model is built from it, which happens in the
    // initialiser list. An empty function leaves it as it is.
    static AppModel::Environment adjusted(AppModel::Environment environment,
                                          const std::function<void(AppModel::Environment&)>& adjust) {
        if (adjust) {
            adjust(environment);
        }
        return environment;
    }
    // The first settle lets pending changes reach the model, the second lets the animations and
    // layouts that refresh started come to an end.
    void refresh() {
        settle();
        view->refresh();
        settle();
    }

    // Must stay above view: members are initialised in this order, and the view is made from the
    // model.
    AppModel model;
    ContentView* view;
};

// Adds a job through the model's own setup: source, primary, an optional backup and the folder
// name are set before addJobToBatch. Returns the job added last, or null when an alert came up or
// no job was added, so callers must check it.
BatchJob* addJob(Window& window, const std::filesystem::path& source, const std::filesystem::path& primary,
                 const std::optional<std::filesystem::path>& backup, const std::string& name) {
    dropFolder(window.model, DropRole::source, source);
    dropFolder(window.model, DropRole::destination, primary);
    if (backup) {
        dropFolder(window.model, DropRole::backupDestination, *backup);
    }
    window.model.setFolderNameInput(name);
    // The job may be added only after a drive has answered, so success is judged by whether the
    // list has grown since this count.
    const std::size_t before = window.model.jobs().size();
    window.model.addJobToBatch();
    settleUntil([&window] { return !window.model.checkingDrive(); });
    if (window.model.isShowingAlert() || window.model.jobs().size() == before) {
        std::fprintf(stderr, "alert: %s\n", displayedLines(window.model.alertMessage()).c_str());
        // Left standing, this alert would make the next addJob on the same window count as failed
        // too.
        window.model.setShowingAlert(false);
        return nullptr;
    }
    return window.model.jobs().size() > before ? window.model.jobs().back() : nullptr;
}

// Every folder named CARD_* under the scratch folder is a removable card of its own.
void cardsAreRemovable(const Scratch& scratch, AppModel::Environment& environment) {
    // The function is kept in the environment and called long after this one has returned, so it
    // holds its own copy of the root path.
    environment.jobEnvironment.readVolumeTraits = [root = scratch.root()](const std::filesystem::path& path) {
        VolumeTraits traits;
        traits.isLocal = true;
        // Compares the paths as text, without touching the disk. For root/CARD_FAILED/DCIM the
        // first part is CARD_FAILED, so the volume root is root/CARD_FAILED and the volume is
        // removable. For root/SSD_Shuttle_A it is the scratch root, an internal volume.
        const auto relative = path.lexically_relative(root);
        const std::string first = relative.empty() ? std::string() : relative.begin()->string();
        const bool onCard = first.starts_with("CARD_");
        traits.volumeRoot = onCard ? root / first : root;
        traits.isInternal = !onCard;
        traits.isRemovable = onCard;
        traits.isEjectable = onCard;
        return traits;
    };
}

// Expanded rows: the issue and delivery cards, the source-change review, the destination rows, the
// per-job options and the completed-job actions with the eject button's three looks.
void saveExpandedRows(Gallery& gallery, const Scratch& scratch) {
    Window window(scratch, QSize(1180, 3400),
                  [&](AppModel::Environment& environment) { cardsAreRemovable(scratch, environment); });
    const auto primary = scratch.folder("SSD_Shuttle_A");
    const auto backup = scratch.folder("RAID_Backup");
    // The folder name carries markup, so the picture tells whether the row shows it as plain text.
    BatchJob* failed = addJob(window, scratch.card("CARD_FAILED"), primary, std::nullopt, "A002_<b>DAY2</b>");
    BatchJob* delivered = addJob(window, scratch.card("CARD_DELIVERED"), primary, std::nullopt, "A003_DAY3");
    BatchJob* changed = addJob(window, scratch.card("CARD_CHANGED"), primary, std::nullopt, "A004_DAY4");
    BatchJob* ejected = addJob(window, scratch.card("CARD_EJECTED"), primary, std::nullopt, "A005_DAY5");
    BatchJob* copying = addJob(window, scratch.card("CARD_COPYING"), primary, backup, "A006_DAY6");
    // The pictures below need all five jobs. If one is missing they are left out, and the run goes
    // on with the next function.
    if (failed == nullptr || delivered == nullptr || changed == nullptr || ejected == nullptr ||
        copying == nullptr) {
        return;
    }
    const auto folderOf = [&](const BatchJob* job, const std::filesystem::path& root) {
        return root / job->folderName();
    };

    // No copy runs in this function. The setters put each job into its state by hand, so values
    // that belong together, such as the job's progress and its destination's progress, have to be
    // set to match.
    failed->setStatus(BatchJobStatus::failed);
    failed->setProgress(0.37);
    failed->setPrimaryCopyProgress({"Primary", CopyPhase::copying, 0.37, "", 0, std::nullopt, std::nullopt});
    CopyIssue issue;
    issue.title = "Source file changed during copy";
    issue.explanation = "A file on the source was changed, added or removed while Brimvale was copying it.";
    issue.nextStep =
        "Close any app that writes to the card, then retry the job. Files already copied are checked again.";
    issue.filePath = (scratch.root() / "CARD_FAILED/DCIM/<b>A002C003</b>.MOV").string();
    issue.destinationPath = (primary / failed->folderName()).string();
    issue.technicalDetails = {"Source changed during copy", "Domain: Brimvale.SecureCopyError, code 7",
                              "Source: " + failed->sourceURL().string(), "Destination: " + primary.string()};
    failed->setIssue(issue);
    failed->setDetailText("Failed: Source file changed during copy");

    // Puts a job into the finished state but returns the summary instead of storing it, so that
    // the caller can first add what sets its job apart, such as skipped files.
    const auto finish = [&](BatchJob* job, bool withReports) {
        job->setStatus(BatchJobStatus::done);
        job->setProgress(1);
        job->setVerificationCompleted(true);
        job->setPrimaryCopyProgress(
            {"Primary", CopyPhase::verifying, 1.0, "", 128'400'000'000, 128'400'000'000, std::nullopt});
        job->setResultFolderURL(folderOf(job, primary));
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds; 128.4 GB in that time gives the 34.47
        // MB per second set below.
        job->setElapsedActiveTime(3725);
        job->setEstimatedTotalTime(3725.0);
        job->setEstimatedTimeRemaining(0.0);
        job->setTransferSpeedBytesPerSecond(34'470'000.0);
        if (withReports) {
            // Only paths are set here; no manifest or report is written to them.
            job->setManifestURL(folderOf(job, primary) / "_BRIMVALE_MANIFEST.md5");
            job->setReportURL(folderOf(job, primary) / "_BRIMVALE_COPY_REPORT.txt");
            job->setPdfReportURL(folderOf(job, primary) / "_BRIMVALE_COPY_REPORT.pdf");
        }
        DeliverySummary summary;
        summary.fileCount = 412;
        summary.bytes = 128'400'000'000;
        summary.elapsed = 3725.26;
        summary.checksumVerified = true;
        // Read from the job at this moment, so setSourceChanges has to be called before finish, as
        // it is for the changed job.
        summary.sourceChanges = job->sourceChanges();
        return summary;
    };
    DeliverySummary skipped = finish(delivered, true);
    skipped.skippedMissingFiles = {"DCIM/A003C017.MOV", "DCIM/A003C018.MOV",
                                   "PRIVATE/M4ROOT/CLIP/C0018M01.XML"};
    // Matches the three names above and the count in the detail text, since the summary stores the
    // number apart from the list.
    skipped.skippedFiles = 3;
    delivered->setDeliverySummary(skipped);
    delivered->setDetailText("Verified 412 files (128.4 GB, MD5). Skipped 3 vanished file(s).");

    // One change of each kind, given out of name order. Set before finish, which takes the changes
    // over into the summary.
    changed->setSourceChanges({{"DCIM/A004C002.MOV", SourceFileChange::Kind::added},
                               {"DCIM/A004C001.MOV", SourceFileChange::Kind::modified},
                               {"DCIM/A004C009.MOV", SourceFileChange::Kind::removed}});
    changed->setDeliverySummary(finish(changed, true));
    changed->setDetailText("Verified 412 files (128.4 GB, MD5). Source changed: 3 item(s).");

    // Finished without report paths and with the text report off, so this row has a result folder
    // but no report to open.
    ejected->setDeliverySummary(finish(ejected, false));
    ejected->setTextReportEnabled(false);
    ejected->setSourceMediaEjected(true);
    ejected->setDetailText("Verified 412 files (128.4 GB, MD5).");

    // The numbers agree with each other: 312 seconds elapsed and 226 remaining make 538, and 312
    // of 538 is 0.58. The destinations stand at 78.3 and 70.6 of 128.4 GB, which is 0.61 and 0.55,
    // and 0.58 lies halfway between.
    copying->setStatus(BatchJobStatus::copying);
    copying->setProgress(0.58);
    copying->setChecksumMode(ChecksumMode::sha256);
    copying->setPdfReportEnabled(true);
    copying->setSourceClipName("A006C001_260101_R1AB.MOV");
    copying->setTransferSpeedBytesPerSecond(412'000'000.0);
    copying->setElapsedActiveTime(312);
    copying->setEstimatedTotalTime(538.0);
    copying->setEstimatedTimeRemaining(226.0);
    copying->setDetailText("Copying 241/412 files: DCIM/A006C241.MOV");
    copying->setPrimaryCopyProgress(
        {"Primary", CopyPhase::copying, 0.61, "", 78'300'000'000, 128'400'000'000, 420'000'000.0});
    copying->setBackupCopyProgress(DestinationCopyProgress{"Backup", CopyPhase::copying, 0.55, "",
                                                           70'600'000'000, 128'400'000'000, 398'000'000.0});

    // Brings the rows up to date with the states set above before the ejecting state is added.
    window.refresh();
    // The card of the delivered job is being ejected: its button turns into a spinner, the others wait.
    window.model.setEjectingSourceVolumes({changed->sourceVolumeURL().value_or(std::filesystem::path())});
    window.refresh();
    const auto rows = window.view->queueSection()->rows();
    for (BatchJobRowView* row : rows) {
        row->setExpanded(true);
    }
    // The first row belongs to the failed job, which has the issue; the click opens the technical
    // lines for its picture.
    if (auto* card = rows.front()->details()->issueCard()) {
        card->technicalToggle()->click();
    }
    window.refresh();
    // In the order in which the jobs were added, which is how the rows are matched to them by
    // index.
    const char* names[] = {"failed", "done-skipped-files", "done-source-changes-ejecting", "done-ejected",
                           "copying-two-destinations"};
    // Stops at the shorter of the two lists, so a missing row costs a picture and not a read past
    // the end.
    for (std::size_t index = 0; index < rows.size() && index < std::size(names); ++index) {
        gallery.save(rows[index], QStringLiteral("13-row-expanded-%1-%2").arg(index + 1).arg(names[index]));
    }
    // With no volume being ejected any more, the second row can show its eject button ready for
    // use.
    window.model.setEjectingSourceVolumes({});
    window.refresh();
    gallery.save(rows[1], QStringLiteral("14-row-done-eject-ready"));
    // Keyboard focus on the thumbnail's Preview button lays the quick actions over the picture.
    window.view->activateWindow();
    // The window becomes active through events. Settling lets that happen before the focus is set,
    // so the button takes it at once.
    settle();
    // The tab reason tells the button that the focus came from the keyboard and not from a click.
    rows[1]->thumbnail()->previewButton()->setFocus(Qt::TabFocusReason);
    gallery.save(rows[1], QStringLiteral("15-row-thumbnail-quick-actions"));
    // Open Report and Reveal Copy wait for their drive: each button turns until the answer.
    rows[1]->thumbnail()->previewButton()->clearFocus();
    // Lets the quick actions leave the picture before the next state is set up.
    settle();
    window.model.openCopyReport(*delivered, *delivered->reportURL());
    window.model.revealCopiedFolders(*delivered);
    // Refreshes the row alone: Window::refresh would turn the event loop, and the answers could
    // arrive before the picture is taken. saveAsShown is used for the same reason.
    rows[1]->refresh();
    gallery.saveAsShown(rows[1], QStringLiteral("15-row-done-checking-drives"));
    // Both answers are awaited while the window and its jobs still exist.
    settleUntil([&] {
        return !window.model.checkingJobDrive(*delivered, JobDriveAction::openReport) &&
               !window.model.checkingJobDrive(*delivered, JobDriveAction::revealCopy);
    });
    // The answers may have raised an alert, which would otherwise stay up.
    window.model.setShowingAlert(false);
    window.model.setShowingAlert(false);
}

// The menu bar and the windows the menu opens.
void saveShellWindows(Gallery& gallery, const Scratch& scratch) {
    BrimvaleApp app(galleryEnvironment(scratch));
    // A QPointer turns null if the window is deleted elsewhere, which makes the delete at the end
    // harmless in that case.
    QPointer<QMainWindow> main = app.openMainWindow();
    gallery.save(main, QStringLiteral("20-main-window-menu-bar"));
    for (const QString& title : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Help")}) {
        // A menu that is not found by its title is passed over without a picture.
        if (QAction* menu = menuAction(*main, title); menu != nullptr && menu->menu() != nullptr) {
            // The menu is not popped up, so it has to be given the size of its entries before it
            // can be painted.
            menu->menu()->adjustSize();
            gallery.save(menu->menu(), QStringLiteral("21-menu-") + title.toLower());
        }
    }
    WindowCoordinator& windows = app.coordinator();
    windows.showAbout();
    gallery.save(windows.window(AuxiliaryWindow::about), QStringLiteral("22-about"));
    windows.showPreferences();
    // The same window serves for three pictures, as it stays open while the model and its size
    // change.
    ManagedWindow* preferences = windows.window(AuxiliaryWindow::preferences);
    gallery.save(preferences, QStringLiteral("23-preferences"));
    // Changed on the model and not in the window, so the next picture shows the open window
    // following the model.
    app.model().setPdfReportsEnabled(true);
    app.model().setCameraMetadataInReportsEnabled(false);
    gallery.save(preferences, QStringLiteral("24-preferences-pdf-on-metadata-off"));
    // The minimum is the one the coordinator set: 760 x 560, or less on a smaller screen.
    preferences->resize(preferences->minimumSize());
    gallery.save(preferences, QStringLiteral("25-preferences-smallest"));
    windows.showHelp();
    ManagedWindow* help = windows.window(AuxiliaryWindow::help);
    gallery.save(help, QStringLiteral("26-help"));
    // The whole guide at the window's width, with the default cards and the step-less ones expanded.
    if (auto* view = help->findChild<HelpView*>()) {
        view->toggle(QStringLiteral("supported-media"));
        settle();
        // The height is taken after the toggle has settled, so the expanded card counts. At the
        // full height of the scrolled contents the guide fits into one picture.
        help->resize(help->width(), view->findChild<QScrollArea*>()->widget()->height());
        gallery.save(help, QStringLiteral("27-help-full-guide"));
    }
    // Deleted here, while app still exists; app itself goes at the end of the function.
    delete main.data();
}

// The Media Preview window over a small real card, as a grid and as a list, and with no source.
void saveMediaPreview(Gallery& gallery, const Scratch& scratch) {
    const auto fixtures = scratch.folder("preview-fixtures");
    // execute waits for the script to end. A script that crashes or cannot be started gives a
    // negative result, so the one comparison with zero covers these cases too.
    if (QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral(BRIMVALE_SCRIPTS_DIR "/make-catalog-fixtures.sh"),
                           QString::fromStdString(fixtures.string())}) != 0) {
        std::fprintf(stderr, "could not make the preview card\n");
        return;
    }
    const auto card = scratch.folder("A001_PREVIEW_CARD");
    // Each pair is a fixture's name and its place on the card. Together they cover video, sound
    // and photos in several formats, spread over three folders.
    const std::pair<const char*, const char*> files[] = {
        {"hd-timecode.mov", "DCIM/A001C001.mov"}, {"aac.mov", "DCIM/A001C002.mov"},
        {"mpeg2.mxf", "CLIPS/A001C003.mxf"},      {"tone.wav", "AUDIO/ZOOM0001.wav"},
        {"exif.jpg", "DCIM/DSC00001.jpg"},        {"blue.tif", "DCIM/DSC00002.tif"},
        {"preview.nef", "DCIM/DSC00003.nef"},     {"plain.avi", "DCIM/A001C004.avi"},
    };
    for (const auto& [fixture, target] : files) {
        std::filesystem::create_directories((card / target).parent_path());
        // copy_file throws when the target exists or the fixture is missing, so this function
        // works once for each scratch folder.
        std::filesystem::copy_file(fixtures / fixture, card / target);
    }
    BrimvaleApp app(galleryEnvironment(scratch));
    QPointer<QMainWindow> main = app.openMainWindow();
    // Set before the window is asked for, so the window opens with this card as its source.
    app.model().setCameraPreviewSourceURL(card);
    app.coordinator().showCameraPreview();
    ManagedWindow* window = app.coordinator().window(AuxiliaryWindow::cameraPreview);
    // No window comes back if the coordinator refused to open one; the pictures in the block below
    // are then left out.
    auto* view = window == nullptr ? nullptr : window->findChild<CameraCardPreviewView*>();
    if (view != nullptr) {
        window->resize(1500, 940);
        // Holds once loading is over, at least one clip is there and no clip still waits for its
        // thumbnail. A clip without a thumbnail counts as finished when none is in flight;
        // otherwise one unreadable file would hold up the wait for its full 30 seconds.
        const auto pictured = [&] {
            const auto& clips = view->store().clips();
            return !view->store().isLoading() && !clips.empty() &&
                   std::all_of(clips.begin(), clips.end(), [&](const CameraCardClip& clip) {
                       return clip.mediaKind == SourcePreviewMediaKind::audio || !clip.thumbnail.isNull() ||
                              !view->store().isThumbnailInFlight(clip.id);
                   });
        };
        settleUntil(pictured);
        gallery.save(window, QStringLiteral("30-media-preview-grid"));
        view->listButton()->click();
        // The list may ask for thumbnails that the grid did not, so the wait is repeated.
        settleUntil(pictured);
        gallery.save(window, QStringLiteral("31-media-preview-list"));
        // The inspector of a video with timecode, of a photo with camera values, of a sound file.
        const std::pair<const char*, const char*> inspected[] = {
            {"A001C001.mov", "33-media-preview-inspector-video"},
            {"DSC00001.jpg", "34-media-preview-inspector-photo"},
            {"ZOOM0001.wav", "35-media-preview-inspector-audio"}};
        for (const auto& [name, picture] : inspected) {
            for (const CameraCardClip& clip : view->store().clips()) {
                // Clips are found by file name without the folder. If no clip has the name, the
                // earlier selection stays and the picture shows that one.
                if (clip.fileName == name) {
                    view->store().selectClip(clip);
                }
            }
            // An inspector of its own on the window's store, so it follows the same selection but
            // is not bound to the space the window gives it.
            ClipInspectorView inspector(view->store());
            inspector.setAutoFillBackground(true);
            QPalette black = inspector.palette();
            // As a separate window it does not stand on the preview window's background, so it
            // gets a black one here.
            black.setColor(QPalette::Window, Qt::black);
            inspector.setPalette(black);
            // The height depends on what the selected clip has to show, so it is asked for after
            // the selection.
            inspector.resize(760, inspector.sizeHint().height());
            inspector.show();
            gallery.save(&inspector, QString::fromLatin1(picture));
        }
        // Closing empties the coordinator's slot for this kind, so the request below builds a new
        // window. Were it left open, that request would only bring the old one forward.
        window->close();
        settle();
    }
    app.model().setCameraPreviewSourceURL(std::nullopt);
    app.coordinator().showCameraPreview();
    if (ManagedWindow* empty = app.coordinator().window(AuxiliaryWindow::cameraPreview)) {
        empty->resize(1500, 940);
        gallery.save(empty, QStringLiteral("32-media-preview-no-source"));
    }
    delete main.data();
}

// The recent destinations, the source card with its preflight, the warnings drawer and the Inspect Copy
// sheet.
void saveSetupViews(Gallery& gallery, const Scratch& scratch) {
    {
        // Stays alive while the second window is made. Both models have the same settings.ini,
        // which is how folders dropped here can be known in the other.
        Window window(scratch);
        for (const char* name : {"Archive_2025", "RAID_Backup", "SSD_Shuttle_A"}) {
            dropFolder(window.model, DropRole::destination, scratch.folder(std::string("Volumes/") + name));
        }
        Window fresh(scratch);
        // Nothing is dropped in this window, so its setup is still that of a first run.
        fresh.refresh();
        gallery.save(fresh.view, QStringLiteral("40-first-run-recent-destinations"));
    }
    {
        Window window(scratch);
        const auto card = scratch.card("PHOTO_CARD");
        // Draws a small landscape: the ground fills the lowest 140 of 360 rows, and a disc 80
        // pixels wide stands at the upper right.
        QImage photo(640, 360, QImage::Format_RGB32);
        photo.fill(QColor(40, 90, 140));
        QPainter painter(&photo);
        painter.fillRect(QRect(0, 220, 640, 140), QColor(60, 120, 70));
        painter.setBrush(QColor(250, 210, 90));
        painter.drawEllipse(QPoint(500, 90), 40, 40);
        // The painter has to let go of the image before it is saved.
        painter.end();
        // Removes the clip that card() made, which leaves the photo written next as the only file
        // on the card.
        std::filesystem::remove(card / "DCIM" / "A001C001.MOV");
        photo.save(QString::fromStdString((card / "DCIM" / "IMG_0001.JPG").native()));
        dropFolder(window.model, DropRole::source, card);
        dropFolder(window.model, DropRole::destination, scratch.folder("SSD_Shuttle_A"));
        window.model.rememberCopiedSource(card);
        // Comes after the card has been marked as copied, so the summary is worked out with that
        // mark in place.
        window.model.refreshPreflightSummary();
        settleUntil(
            [&] { return window.model.preflightSummary() && !window.model.isLoadingSourcePreview(); });
        window.refresh();
        gallery.save(window.view, QStringLiteral("41-source-card-photo-preflight-collapsed"));
        // Expanded in the same window with the same setup, so this picture and the one before
        // differ only in the preflight.
        window.view->sourceSection()->statusCard()->setPreflightExpanded(true);
        window.refresh();
        gallery.save(window.view, QStringLiteral("42-source-card-preflight-expanded"));
        // This card keeps the clip from card(), whose bytes are no video; dropping it replaces the
        // photo card as the source.
        dropFolder(window.model, DropRole::source, scratch.card("<b>CLIP_CARD</b>"));
        settleUntil(
            [&] { return window.model.preflightSummary() && !window.model.isLoadingSourcePreview(); });
        window.refresh();
        gallery.save(window.view->sourceSection(), QStringLiteral("43-source-card-codec-unavailable"));
    }
    {
        Window window(scratch, QSize(1180, 900));
        const auto primary = scratch.folder("SSD_Shuttle_A");
        BatchJob* failed = addJob(window, scratch.card("CARD_FAILED"), primary, std::nullopt, "CAM7_FAILED");
        BatchJob* changed =
            addJob(window, scratch.card("CARD_CHANGED"), primary, std::nullopt, "CAM8_CHANGED");
        // The drawer is meant to list warnings of both jobs, so with one of them missing neither
        // picture is taken.
        if (failed != nullptr && changed != nullptr) {
            failed->setStatus(BatchJobStatus::failed);
            failed->setDetailText("Failed: Checksum mismatch for DCIM/A001C001.MOV");
            changed->setStatus(BatchJobStatus::done);
            // Together the two jobs give three reasons for a warning: a failed copy, a file added
            // to the source and three skipped files.
            changed->setSourceChanges({{"DCIM/A001C002.MOV", SourceFileChange::Kind::added}});
            DeliverySummary summary;
            summary.skippedFiles = 3;
            changed->setDeliverySummary(summary);
            window.refresh();
            gallery.save(window.view, QStringLiteral("44-queue-warnings-button"));
            window.view->queueSection()->setWarningsDrawerPresented(true);
            // The drawer is opened by the call above; settling lets it arrive before it is fetched
            // and painted.
            settle();
            gallery.save(window.view->queueSection()->warningsDrawer(), QStringLiteral("45-warnings-drawer"));
            // Put away again before the window is destroyed.
            window.view->queueSection()->setWarningsDrawerPresented(false);
        }
    }
    {
        Window window(scratch);
        const auto card = scratch.folder("INSPECT_CARD");
        // Numbering from 1000 gives names from A001C1000 to A001C3104, all with four digits, so
        // their order as text is also their order by number.
        for (int index = 0; index < 2105; ++index) {
            std::ofstream(card / ("A001C" + std::to_string(1000 + index) + ".MOV")) << "clip";
        }
        std::ofstream(card / "<b>x.mov") << "markup";
        const auto copy = scratch.folder("INSPECT_SSD/INSPECT_CARD");
        // Copies 40 of the 2105 clips. Where the index divides by 7, which is 0, 7, 14, 21, 28 and
        // 35, the file holds 2 bytes instead of 4. That gives 6 clips of another size, 34 equal
        // ones and 2065 missing, besides the file with markup in its name, which is missing too.
        for (int index = 0; index < 40; ++index) {
            std::ofstream(copy / ("A001C" + std::to_string(1000 + index) + ".MOV"))
                << (index % 7 ? "clip" : "cl");
        }
        // A file that the source does not have, so the result has something to show in the other
        // direction as well.
        std::ofstream(copy / "EXTRA_NOTES.txt") << "notes";
        dropFolder(window.model, DropRole::source, card);
        dropFolder(window.model, DropRole::destination, scratch.folder("INSPECT_SSD"));
        dropFolder(window.model, DropRole::backupDestination, scratch.folder("INSPECT_RAID"));
        // The backup folder has to exist when it is dropped and be gone when the copy is
        // inspected, so it is removed between the two.
        std::filesystem::remove_all(scratch.root() / "INSPECT_RAID");
        {
            // The waiting state is set by hand, without a result, so this picture needs no
            // inspection caught while it runs.
            CopyInspectorView waiting;
            waiting.setState(std::nullopt, true);
            waiting.show();
            gallery.save(&waiting, QStringLiteral("46-inspect-copy-inspecting"));
        }
        window.model.inspectCopy();
        // Waits for the end of the inspection and for the sheet, as the result may be there before
        // the view has opened it. After a timeout the picture is left out.
        if (settleUntil(
                [&] { return !window.model.isInspectingCopy() && window.view->inspector() != nullptr; })) {
            window.refresh();
            gallery.save(window.view->inspector(), QStringLiteral("47-inspect-copy-differences"));
            window.view->inspector()->close();
            settle();
        }
    }
    {
        Window window(scratch);
        const auto matched = scratch.card("MATCHED_CARD");
        const auto matchedCopy = scratch.folder("MATCHED_SSD");
        // Copied file by file with its folders, so the destination holds the same names and sizes
        // as the card.
        std::filesystem::copy(matched, matchedCopy / "MATCHED_CARD",
                              std::filesystem::copy_options::recursive);
        dropFolder(window.model, DropRole::source, matched);
        dropFolder(window.model, DropRole::destination, matchedCopy);
        window.model.inspectCopy();
        if (settleUntil(
                [&] { return !window.model.isInspectingCopy() && window.view->inspector() != nullptr; })) {
            window.refresh();
            gallery.save(window.view->inspector(), QStringLiteral("48-inspect-copy-match"));
            // Closed and settled before the next inspection, so that the sheet found then is not
            // this one.
            window.view->inspector()->close();
            settle();
        }
        // The card has no file at all, which is a result apart from a match and from a list of
        // differences.
        dropFolder(window.model, DropRole::source, scratch.folder("EMPTY_CARD"));
        dropFolder(window.model, DropRole::destination, scratch.folder("EMPTY_SSD"));
        window.model.inspectCopy();
        if (settleUntil(
                [&] { return !window.model.isInspectingCopy() && window.view->inspector() != nullptr; })) {
            window.refresh();
            gallery.save(window.view->inspector(), QStringLiteral("49-inspect-copy-no-source-files"));
            window.view->inspector()->close();
            settle();
        }
    }
}

// Every symbol of the window, named, at two sizes.
void saveSymbols(Gallery& gallery) {
    // Read from the icons built into the program, so a new symbol appears in the picture without a
    // change here.
    const QStringList names =
        QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    constexpr int cellWidth = 150;
    constexpr int cellHeight = 70;
    constexpr int columns = 6;
    QLabel sheet;
    // Rounds the number of rows up: 20 symbols in 6 columns give (20 + 5) / 6 = 4 rows, so the
    // canvas is 900 x 280.
    QPixmap canvas(cellWidth * columns, cellHeight * ((names.size() + columns - 1) / columns));
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    // An alpha of 153 out of 255 is 60 percent.
    painter.setPen(QColor(235, 235, 245, 153));
    QFont caption = painter.font();
    caption.setPixelSize(9);
    painter.setFont(caption);
    for (qsizetype index = 0; index < names.size(); ++index) {
        // Cuts off ".svg", because symbolPixmap takes the bare name.
        const QString name = names[index].chopped(4);
        // Fills the sheet row by row: index 8 falls into column 2 of row 1, with its corner at
        // (300, 70).
        const QPoint origin(static_cast<int>(index % columns) * cellWidth,
                            static_cast<int>(index / columns) * cellHeight);
        painter.drawPixmap(origin + QPoint(10, 8), symbolPixmap(name, Qt::white, QSize(36, 36)));
        painter.drawPixmap(origin + QPoint(56, 18), symbolPixmap(name, QColor(255, 159, 10), QSize(16, 16)));
        painter.drawText(QRect(origin + QPoint(4, 48), QSize(cellWidth - 8, 18)), Qt::AlignLeft, name);
    }
    // Painting has to be finished before the canvas is handed to the label.
    painter.end();
    sheet.setPixmap(canvas);
    sheet.resize(canvas.size());
    sheet.show();
    gallery.save(&sheet, QStringLiteral("50-symbols"));
}

} // namespace

// Runs ffmpeg with common options ahead of the given ones and tells whether it ended by itself,
// with code 0, within 60 seconds. The options -nostdin and -y keep it from stopping to ask
// something. A program that cannot be started gives false, and one still running after the wait is
// killed as the QProcess is destroyed.
bool makeWithFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                     arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// Like settleUntil, but with a limit of 60 seconds, and it returns as soon as the condition holds,
// without waiting for animations. It is checked first, so a state already reached costs no wait.
bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The preview window's player panel over a small card made here: nothing selected, a video clip's
// poster, a recording with one channel muted, and a photo.
void savePlayerPanel(Gallery& gallery, const Scratch& scratch) {
    const auto card = scratch.folder("PREVIEW_CARD");
    std::filesystem::create_directories(card / "DCIM");
    std::filesystem::create_directories(card / "AUDIO");
    const auto path = [](const std::filesystem::path& file) {
        return QString::fromStdString(file.string());
    };
    // Makes a test pattern of 3 seconds at 25 frames, so 75 frames, with a tone, then a sound file
    // and a still image. Both recordings get two channels with -ac 2, which the muted second
    // channel below depends on. The first failure skips the remaining calls.
    if (!makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=3", "-f", "lavfi", "-i",
                         "sine=f=440:r=48000:d=3", "-ac", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                         "-c:a", "pcm_s24le", path(card / "DCIM/A001C001.MOV")}) ||
        !makeWithFfmpeg({"-f", "lavfi", "-i", "sine=f=220:r=48000:d=3", "-ac", "2", "-c:a", "pcm_s24le",
                         path(card / "AUDIO/ZOOM0001_TAKE_WITH_A_LONG_SCENE_NAME_01.WAV")}) ||
        !makeWithFfmpeg(
            {"-f", "lavfi", "-i", "testsrc=s=640x480", "-frames:v", "1", path(card / "DCIM/IMG_0001.JPG")})) {
        std::fprintf(stderr, "ffmpeg could not make the preview card\n");
        return;
    }
    PreviewStoreOptions options = PreviewStoreOptions::standard();
    // Keeps the store's temporary files inside the scratch folder, which is removed at the end of
    // the run.
    options.temporaryDirectory = scratch.folder("preview-temporary");
    // Declared before host, so host and the panel in it are destroyed first and the panel does not
    // outlive its store.
    CameraCardPreviewStore store(options);

    QWidget host;
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    host.setPalette(black);
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(new PlayerPanelView(store, &host));
    host.resize(560, 980);
    host.show();
    gallery.save(&host, QStringLiteral("60-player-panel-nothing-selected"));

    // Loaded only after the first picture, which shows the panel with an empty store.
    store.load(card);
    if (!waitFor([&] { return !store.isLoading(); })) {
        std::fprintf(stderr, "the preview card did not load\n");
        return;
    }
    // This function shows the player panel and no clip browser, so it asks for each thumbnail
    // itself.
    for (const auto& clip : store.clips()) {
        store.ensureThumbnail(clip);
    }
    // Waits until no thumbnail is in flight, whether it was made or not. The result is not used:
    // after a timeout the pictures are taken with the thumbnails that are there.
    waitFor([&] {
        return std::all_of(store.clips().begin(), store.clips().end(),
                           [&](const CameraCardClip& clip) { return !store.isThumbnailInFlight(clip.id); });
    });
    // Selects the first clip of a kind and returns at once, so the loop does not go on over the
    // list after the selection. If there is none of that kind, the earlier selection stays.
    const auto select = [&](SourcePreviewMediaKind kind) {
        for (const auto& clip : store.clips()) {
            if (clip.mediaKind == kind) {
                store.selectClip(clip);
                return;
            }
        }
    };
    select(SourcePreviewMediaKind::video);
    // A rate other than normal speed, so the picture shows how the panel marks it.
    store.setPlaybackRate(1.5);
    gallery.save(&host, QStringLiteral("61-player-panel-video-poster"));
    select(SourcePreviewMediaKind::audio);
    // Channels count from 0, so 1 is the second one, which the picture's name calls channel 2.
    store.togglePreviewChannel(1);
    gallery.save(&host, QStringLiteral("62-player-panel-audio-channel-2-muted"));
    // A second toggle takes the mute back before the photo is shown.
    store.togglePreviewChannel(1);
    select(SourcePreviewMediaKind::photo);
    gallery.save(&host, QStringLiteral("63-player-panel-photo"));
}

int main(int argc, char** argv) {
    // QApplication chooses its platform as it is constructed, so this has to come first. A value
    // set by the caller wins; without one the pictures are made with no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    BrimvaleApp::prepareApplication(application);
    Gallery gallery{argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery")};
    // Makes missing parents too and accepts a folder that exists. If it fails, the pictures report
    // it one by one as they cannot be written.
    QDir().mkpath(gallery.folder);
    // Made before the first window and therefore destroyed after the last, so no model loses its
    // folders while it still works on them.
    Scratch scratch;

    {
        // Each block has a window and a model of its own, freed at its end, so jobs and dropped
        // folders do not carry over into the next pictures.
        Window window(scratch);
        gallery.save(window.view, QStringLiteral("01-first-run"));
        dropFolder(window.model, DropRole::destination,
                   scratch.folder("Volumes/SSD_Shuttle_A/Projects/2026/Feature"));
        window.refresh();
        gallery.save(window.view, QStringLiteral("02-first-run-primary-set"));
        // A file drag hovering over the source zone.
        QMimeData data;
        // The event keeps only a pointer to this object, so data has to live longer than the
        // event.
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp"))});
        QWidget* zone = window.view->dropSection()->sourceZone();
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once and past the window system, so the zone takes its hover look
        // without a real drag.
        QCoreApplication::sendEvent(zone, &enter);
        gallery.save(window.view, QStringLiteral("03-first-run-source-drag-hover"));
        QDragLeaveEvent leave;
        // Takes the hover state back before the window goes.
        QCoreApplication::sendEvent(zone, &leave);
    }
    {
        Window window(scratch);
        dropFolder(window.model, DropRole::source, scratch.card("A001_CARD"));
        dropFolder(window.model, DropRole::destination, scratch.folder("SSD_Shuttle_A"));
        window.refresh();
        gallery.save(window.view, QStringLiteral("04-compact-ready"));
        // The camera roll mode is switched on while the label is still empty, so this picture
        // shows the setup with the label missing.
        window.model.setNamingMode(FolderNamingMode::cameraRoll);
        window.refresh();
        gallery.save(window.view, QStringLiteral("05-compact-camera-roll-no-label"));
        // Outer spaces, a slash and a colon in the label show what the setup makes of characters
        // that do not suit a folder name.
        window.model.setCameraCardLabel(" A/B:C ");
        dropFolder(window.model, DropRole::backupDestination, scratch.folder("RAID_Backup"));
        window.refresh();
        gallery.save(window.view, QStringLiteral("06-compact-camera-roll-ready-with-backup"));
        // This folder is not made, so the drop is refused and the alert can be pictured. If no box
        // came up, its picture is left out.
        dropFolder(window.model, DropRole::source, scratch.root() / "missing-card");
        window.refresh();
        if (QMessageBox* box = window.view->alertBox()) {
            gallery.save(box, QStringLiteral("07-alert"));
            box->close();
        }
    }
    {
        Window window(scratch, QSize(1400, 1320));
        const auto primary = scratch.folder("SSD_Shuttle_A");
        const auto backup = scratch.folder("RAID_Backup");
        // Three entries are done, because a finished job has three looks; the switch below tells
        // them apart by their index.
        const BatchJobStatus statuses[] = {
            BatchJobStatus::queued, BatchJobStatus::copying,   BatchJobStatus::verifying,
            BatchJobStatus::done,   BatchJobStatus::done,      BatchJobStatus::done,
            BatchJobStatus::failed, BatchJobStatus::cancelled, BatchJobStatus::waitingForDrive};
        int index = 0;
        for (const BatchJobStatus status : statuses) {
            const std::string name = "CAM" + std::to_string(index + 1) + "_" + std::string(rawValue(status));
            // Each job has a card of its own. Those with an even index get a backup, which makes
            // five of the nine.
            BatchJob* job = addJob(window, scratch.card("CARD" + std::to_string(index)), primary,
                                   index % 2 == 0 ? std::optional(backup) : std::nullopt, name);
            if (job == nullptr) {
                // Later pictures pair rows with statuses by index, so one missing job ends the
                // run. Returning from main still destroys scratch and so removes its folders.
                return 1;
            }
            job->setStatus(status);
            DeliverySummary summary;
            summary.fileCount = 412;
            summary.bytes = 128'400'000'000;
            summary.elapsed = 3725;
            switch (status) {
            case BatchJobStatus::copying:
                job->setProgress(0.42);
                job->setTransferSpeedBytesPerSecond(412'000'000.0);
                job->setSourceCameraLabel("ARRI ALEXA 35");
                break;
            case BatchJobStatus::verifying:
                job->setProgress(0.81);
                job->setTransferSpeedBytesPerSecond(980'000'000.0);
                break;
            case BatchJobStatus::done:
                job->setProgress(1);
                // Index 3 is verified, index 4 is verified but its source changed, and index 5 is
                // finished without a completed verification.
                if (index == 3) {
                    job->setVerificationCompleted(true);
                    job->setDeliverySummary(summary);
                } else if (index == 4) {
                    job->setVerificationCompleted(true);
                    job->setSourceChanges({{"DCIM/A001C002.MOV", SourceFileChange::Kind::added},
                                           {"DCIM/A001C001.MOV", SourceFileChange::Kind::modified}});
                    job->setDeliverySummary(summary);
                } else {
                    job->setDeliverySummary(summary);
                }
                break;
            case BatchJobStatus::failed: {
                job->setProgress(0.37);
                CopyIssue issue;
                issue.title = "Checksum mismatch";
                job->setIssue(issue);
                job->setDetailText("Failed: Checksum mismatch for DCIM/A001C001.MOV");
                break;
            }
            case BatchJobStatus::cancelled:
                job->setProgress(0.12);
                job->setDetailText("Stopped");
                break;
            case BatchJobStatus::waitingForDrive:
                job->setProgress(0.55);
                job->setDetailText("Waiting for original drive: SSD_Shuttle_A");
                break;
            case BatchJobStatus::queued: {
                // Starts from the summary the job already has and replaces only its warnings; a
                // job without one gets an otherwise empty summary.
                PreflightSummary warned = job->preflightSummary().value_or(PreflightSummary{});
                warned.warnings = {{PreflightWarningKind::smallSpaceMargin,
                                    "Primary destination has less than 10% free-space margin"}};
                job->setPreflightSummary(warned);
                break;
            }
            }
            ++index;
        }
        // Dropped after the last job was added, so the setup above the queue is filled as well.
        dropFolder(window.model, DropRole::source, scratch.card("CARD_NEXT"));
        window.refresh();
        gallery.save(window.view, QStringLiteral("08-queue-every-status"));
        const auto rows = window.view->queueSection()->rows();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            // The statuses stand in the order in which the jobs were added, as the rows do. The
            // raw value is read as a C string, up to its ending zero, so it has to be a view of a
            // whole literal.
            gallery.save(rows[row], QStringLiteral("09-row-%1-%2")
                                        .arg(row + 1)
                                        .arg(QString::fromLatin1(rawValue(statuses[row]).data())));
        }
    }
    {
        Window window(scratch, QSize(920, 680));
        // The returned job is not needed, as the row is shown in the state in which it was added.
        addJob(window, scratch.card("SMALL_WINDOW_CARD"), scratch.folder("SSD_Shuttle_A"), std::nullopt,
               "A_RATHER_LONG_FOLDER_NAME_THAT_DOES_NOT_FIT_THE_ROW_AT_THE_SMALLEST_WINDOW_SIZE");
        window.refresh();
        gallery.save(window.view, QStringLiteral("10-minimum-window"));
    }
    {
        // The longest names at the smallest window: a 43-character volume, a 255-byte folder name, a
        // deep destination; the failed row expanded.
        Window window(scratch, QSize(920, 680));
        // These are 41 characters. The number added below runs from 10 to 13, always two digits,
        // which makes the 43.
        const std::string volume = "SANDISK_EXTREME_PRO_PORTABLE_SSD_4TB_CARD";
        const auto primary =
            scratch.folder("Archive_Drive_RAID_Primary_2026/Client_Deliveries_Northern_Region/"
                           "Feature_Documentary_Production/Day_014_Location_Harbour_Warehouse");
        const BatchJobStatus statuses[] = {BatchJobStatus::waitingForDrive, BatchJobStatus::copying,
                                           BatchJobStatus::failed, BatchJobStatus::done};
        int index = 0;
        for (const BatchJobStatus status : statuses) {
            std::string name =
                "Wedding_Ceremony_and_Reception_Main_Camera_Angle_" + std::to_string(index) + "_";
            // The start of the name with its index is 51 characters, so "Take" is added 51 times:
            // 51 + 204 = 255, the longest name common Linux file systems take. The index stands
            // near the front, so the four names differ early on.
            while (name.size() < 255) {
                name += "Take";
            }
            name.resize(255);
            BatchJob* job = addJob(window, scratch.card(volume + std::to_string(10 + index)), primary,
                                   std::nullopt, name);
            if (job == nullptr) {
                return 1;
            }
            job->setStatus(status);
            job->setProgress(status == BatchJobStatus::done ? 1 : 0.4);
            if (status == BatchJobStatus::waitingForDrive) {
                // Here the issue is worked out from an error and both paths, while the failed job
                // below gets its text by hand.
                job->setIssue(CopyIssue::describe(SecureCopyError::driveDisconnected(job->sourceURL()),
                                                  job->sourceURL(), job->destinationRootURL()));
            } else if (status == BatchJobStatus::failed) {
                CopyIssue issue;
                issue.title = "Checksum mismatch";
                issue.explanation = "The destination does not match the source: " + name + ".MOV.";
                // With ".MOV" the name has 259 bytes, more than a file could have. It is only
                // shown as text, and no such file is made.
                issue.filePath = (job->sourceURL() / "DCIM" / (name + ".MOV")).native();
                issue.destinationPath = (primary / name / "DCIM" / (name + ".MOV")).native();
                job->setIssue(issue);
            } else if (status == BatchJobStatus::copying) {
                job->setTransferSpeedBytesPerSecond(412'000'000.0);
                job->setSourceCameraLabel("ARRI ALEXA Mini LF Large Format Cinema Camera System");
            }
            ++index;
        }
        window.refresh();
        gallery.save(window.view, QStringLiteral("16-long-names-smallest-window"));
        // The third row, as failed is the third status in the list above.
        BatchJobRowView* failed = window.view->queueSection()->rows()[2];
        failed->setExpanded(true);
        window.refresh();
        gallery.save(failed, QStringLiteral("17-long-names-failed-row-expanded"));
    }
    {
        // Keyboard focus on a destination card, then on a row's round remove button.
        Window window(scratch);
        window.view->activateWindow();
        // Activation arrives through events, and the zone can take the focus at once only in an
        // active window.
        settle();
        window.view->dropSection()->destinationZone()->setFocus(Qt::TabFocusReason);
        gallery.save(window.view, QStringLiteral("11-keyboard-focus-destination-card"));
        BatchJob* job =
            addJob(window, scratch.card("FOCUS_CARD"), scratch.folder("SSD_Shuttle_A"), std::nullopt, "CAM1");
        if (job == nullptr) {
            return 1;
        }
        job->setStatus(BatchJobStatus::done);
        job->setProgress(1);
        window.refresh();
        // Taken from the refreshed window, so the row already shows the finished job when its
        // button gets the focus.
        window.view->queueSection()->rows().front()->removeButton()->setFocus(Qt::TabFocusReason);
        gallery.save(window.view, QStringLiteral("12-keyboard-focus-remove-button"));
    }
    // From here on each function makes its own windows and shares only the gallery and the scratch
    // folder with the others. One that cannot go on reports it and returns, and the next still
    // runs.
    saveSetupViews(gallery, scratch);
    saveSymbols(gallery);
    saveExpandedRows(gallery, scratch);
    saveShellWindows(gallery, scratch);
    saveMediaPreview(gallery, scratch);
    savePlayerPanel(gallery, scratch);
    // One written picture is enough for success. Those that are missing show only in the messages
    // on stderr, not in the exit status.
    return gallery.written > 0 ? 0 : 1;
}

/*
 * Supplies the fixed English text of the help: a list of topics and a short summary of the
 * workflow. Both lists are built inside their functions on the first call and then shared by
 * reference, so callers read one constant copy and the order written here is the order they get.
 * Nothing here consults the model, the preferences or the widgets. Button names, rules and
 * defaults are therefore repeated as plain text, and a change to the application's behaviour or
 * captions has to be carried over by hand.
 */
#include "app/HelpTopics.h"

#include "ui/look/Palette.h"

namespace brimvale {

namespace {

// The desktop palette has no cyan, purple or indigo; these match the dark window's other colours.
QColor cyan() {
    // Marks the "sources-destinations" topic. With three components given, the colour is fully
    // opaque; it is #64D2FF in hexadecimal, should it need matching elsewhere.
    return QColor(100, 210, 255);
}
// Kept local to this file, like its two neighbours, so changing it affects the help topics and no
// other user of the palette. The "inspect-copy" topic takes it.
QColor purple() {
    // Opaque #BF5AF2. Red and blue are both high here, which keeps it apart from indigo() below,
    // where blue alone dominates.
    return QColor(191, 90, 242);
}
// Colours the "reports" topic. It is a function rather than a global constant, so no colour object
// has to be built before the program's main function runs.
QColor indigo() {
    // Opaque #5E5CE6. Red and green are nearly equal, 94 and 92, so the tint comes almost entirely
    // from the blue of 230.
    return QColor(94, 92, 230);
}

} // namespace

// The list is built when first asked for, and each later call returns the same one. The language
// lets one thread do the building while others calling at that moment wait, so no lock is needed.
// Colours from the palette are fetched during that first call and stored with the topics: if
// color() gave another value afterwards, the topics would keep the earlier one.
const std::vector<HelpTopic>& helpTopics() {
    // Each entry gives an id, a title, a summary, an icon name, a colour and three lists of lines:
    // what to do in order, how things behave, and advice. The position decides the meaning, so an
    // unused list must stay as {}, as the first one does in "supported-media" and
    // "speed-reliability"; leaving it out would shift the others forward. Ids are distinct and
    // should remain so, while colours repeat: blue and orange each serve two topics, so a colour
    // cannot identify a topic.
    static const std::vector<HelpTopic> topics{
        HelpTopic{
            "quick-start",
            "Quick Start",
            "The normal offload workflow from source selection to verified copy.",
            "play.circle.fill",
            color(NamedColor::blue),
            {
                "Drop a camera card, media folder, audio-recorder folder, photo card, an editing app's "
                "library bundle, or any source folder into the Source drop zone.",
                "Drop or choose a Primary destination. Add a Backup destination if you want two verified "
                "copies in one job.",
                "Choose Naming. Manual uses your typed folder name, or the source folder name when the field "
                "is blank. Date + Label creates dated names such as 20261001_CAM1.",
                "Read Preflight. Resolve critical warnings before adding the job.",
                "Press Add To Batch. The live preview/preflight card hides after the current setup is "
                "queued.",
                "Use Start Batch Copy for sequential copy or Copy All At Once for parallel jobs.",
            },
            {
                "The initial screen intentionally shows only drop zones until both a source and at least one "
                "destination are selected.",
                "Batch controls are at the top of the Batch Queue so you do not need to scroll down to start "
                "or clear jobs.",
                "Each batch item keeps its own checksum/report settings, so changing global Preferences "
                "later does not unexpectedly change existing queued jobs.",
            },
            {
                "Use one job per card or folder. This makes reports easier to read and makes retries safer.",
                "For paid production delivery, use at least MD5 checksum and a PDF report.",
                "Keep the source connected until Brimvale reports the job as complete.",
            },
        },
        HelpTopic{
            "sources-destinations",
            "Sources And Destinations",
            "What you can drop into Brimvale and how destination selection works.",
            "externaldrive.badge.plus",
            cyan(),
            {
                "Use the left zone for the source. This can be a removable camera card, SSD, audio recorder, "
                "folder, or package-like folder.",
                "Use Primary destination for the main copy.",
                "Use Backup destination when you need a second copy to another disk or mounted network "
                "volume.",
                "Use the Select mounted source menu when a mounted card/drive is already visible in the file "
                "manager.",
            },
            {
                "Brimvale works with mounted SMB/FTP/network volumes because they appear as normal folders "
                "to this system.",
                "File destinations are supported for Inspect Copy checks; copy jobs require folder "
                "destinations.",
                "The app prevents primary and backup destination from being the same folder.",
                "The app blocks risky recursive copies, such as copying a source into a folder inside "
                "itself.",
            },
            {
                "Use separate physical disks for primary and backup when possible.",
                "Avoid copying multiple heavy jobs to the same slow network volume at once.",
                "Keep cards write-protected if your workflow requires it; Brimvale only needs read access to "
                "copy.",
            },
        },
        HelpTopic{
            "preflight",
            "Preflight Checks",
            "Before a job is queued, Brimvale checks source size, destination health, warnings, and "
            "repeat-copy risk.",
            "exclamationmark.triangle.fill",
            color(NamedColor::orange),
            {
                "Select source and destination.",
                "Review the Preflight card while preparing the job.",
                "If warnings exist, decide whether they are expected.",
                "Critical warnings block Add To Batch. Non-critical warnings are saved into the batch job "
                "record.",
            },
            {
                "Preflight shows source file count, total size, destination free space, filesystem, and "
                "warning state.",
                "If Brimvale says the source was copied before, it found a folder of the same name from an "
                "earlier copy of this source. The new copy goes into a new time-stamped folder beside it; "
                "the earlier folder is left as it is.",
                "Preflight warnings are shown in the queued job item after the job is added.",
                "Some cameras do not create every possible sidecar file. Missing optional thumbnails or "
                "metadata should not be treated the same as missing media.",
            },
            {
                "Do not ignore free-space warnings. Leave margin for reports, thumbnails, and filesystem "
                "overhead.",
                "If you deleted files from a destination and want a fresh check, reselect or drop the "
                "destination again.",
                "Treat read-only and not-enough-space warnings as blocking until fixed.",
            },
        },
        HelpTopic{
            "batch-queue",
            "Batch Queue",
            "Queue many cards/folders and control reports, checksum, retries, and progress per job.",
            "list.bullet.rectangle.portrait.fill",
            color(NamedColor::blue),
            {
                "Add one source/destination setup with Add To Batch.",
                "Once that source and destination selection is in the list, Add To Batch is hidden to "
                "prevent duplicates. Change the source or destinations to add another task. To repeat a "
                "finished copy, remove its old queue entry first; use Retry for failed or stopped tasks.",
                "Expand a job to adjust its Report: TXT/PDF and Verify controls before copying.",
                "Hover over the job thumbnail to preview media, reveal the source in the file manager, or "
                "inspect the copy.",
                "Start sequentially with Start Batch Copy or run multiple jobs with Copy All At Once.",
                "Use Retry on failed or cancelled jobs after fixing the source/destination problem.",
                "Completed rows say Copied when full checksum verification was not performed, or Verified "
                "when checksums were checked at every destination.",
                "Use the report icon to open the finished report, or the folder icon to reveal your copied "
                "folders in the file manager. Right-click either icon to choose a specific report or "
                "destination.",
                "After copying finishes, use the eject icon in the task header to safely eject removable "
                "source media.",
                "Use the trash icon in the job header to remove a task without expanding it. This removes "
                "only the queue entry; your files stay on disk.",
            },
            {
                "TXT enables a text copy report for that job.",
                "PDF enables a visual PDF report for that job.",
                "Verify shows Off, MD5, or SHA-256 for that job. Click it to enable or disable verification.",
                "The eject icon appears for completed jobs on removable or ejectable local media, such as "
                "camera cards and external drives. It stays disabled during active copies or while a queued "
                "task still needs the volume. A dimmed eject icon means the media was successfully ejected.",
                "Jobs with two destinations show separate Primary and Backup progress bars, because "
                "different drives often write at different speeds.",
                "The Queued badge in an expanded task can be used to start it in parallel while another job "
                "is already running.",
                "Batch actions stay above the task list and move to two rows in narrower windows, keeping "
                "the controls readable.",
                "Clear Successful removes successful queue entries only. Failed, stopped, queued, and active "
                "jobs stay in the list, and copied files are never deleted by this action.",
                "Open Report prefers the primary PDF report, then the text report. If a report or copied "
                "folder is unavailable, reconnect its drive or check whether it was moved.",
            },
            {
                "Use sequential copy when jobs share the same source drive or destination drive.",
                "Use Copy All At Once only when jobs target separate fast destinations.",
                "Keep failed jobs in the queue until you read the error and decide whether to retry.",
            },
        },
        HelpTopic{
            "copy-verification",
            "Copy, Resume, And Verification",
            "How Brimvale copies, verifies, resumes, and prevents sleep during long offloads.",
            "checkmark.shield.fill",
            color(NamedColor::green),
            {
                "Choose checksum mode in Preferences or use Verify in an expanded job row.",
                "Start the batch and leave source/destinations connected.",
                "Watch the per-destination progress bars for speed and completion.",
                "After completion, open generated reports or destination folders if enabled in Preferences.",
            },
            {
                "Checksum Off is fastest. Brimvale still checks file/folder presence and sizes after copy.",
                "MD5 is a practical verification mode for most media offload workflows.",
                "SHA-256 is stronger but slower.",
                "Resume checks existing files before reusing them. Checksum jobs compare file content; "
                "checksum-off jobs compare size and modification time. Missing or changed files are copied "
                "again.",
                "If a required drive disconnects, the task changes to Waiting for Drive. Other queued tasks "
                "can continue. Reconnect the original drive at its original mount location and click Resume "
                "Copy; Brimvale checks its UUID or network share identity first.",
                "Reconnection does not start copying automatically. A different drive with the same name is "
                "rejected. If a volume provides no stable identity, confirm the media yourself, remove the "
                "waiting entry, and add it again.",
                "The source is inventoried before and after copying. Added, removed, and modified files "
                "appear in the expanded task and reports. A task with source changes shows Review instead of "
                "Verified and is kept by Clear Successful.",
                "For source changes, close apps or recorders writing to the source and choose Run Another "
                "Pass in the expanded task. This queues a fresh copy pass; press Start Batch Copy when "
                "ready. Extra destination files are not deleted.",
                "Delivery Summary in a completed task shows files, data per destination, elapsed time, "
                "verification coverage, skipped files, source changes, and destination paths.",
                "Expanded failed tasks show the cause, affected file/destination, and a suggested next step. "
                "Technical details are expandable. Use Retry after resolving permissions, free space, or "
                "hardware issues.",
                "Moving transfer dots and progress shimmer indicate active copying or verification. They "
                "pause with the batch.",
                "Brimvale keeps the computer awake while copy tasks are active.",
                "An editing app's library bundle is copied as a folder package, preserving package contents "
                "and symbolic links.",
            },
            {
                "Use MD5 for normal production jobs unless your client requires SHA-256.",
                "Do not rename or modify destination folders while a job is running.",
                "If copying from a network server, verify that the mount stays connected during the full "
                "job.",
            },
        },
        HelpTopic{
            "inspect-copy",
            "Inspect Copy",
            "Compare an existing source and destination without copying again.",
            "magnifyingglass.circle.fill",
            purple(),
            {
                "Select a source and one or two destinations.",
                "Press Inspect Copy.",
                "Review matched files, missing files, extra files, and size mismatches.",
                "Use the result to decide whether to recopy, retry, or clean the destination.",
            },
            {
                "Inspect Copy compares relative paths and file sizes.",
                "Brimvale reports and common hidden and system files are excluded so the result focuses on "
                "real source media.",
                "If the destination contains the source inside a named folder, Brimvale tries to compare the "
                "most likely matching root.",
            },
            {
                "Use Inspect Copy after manual file manager copies or after cleaning a destination.",
                "Use checksum verification for stronger validation when exact file integrity proof is "
                "required.",
                "If the comparison looks wrong, verify you selected the correct destination folder level.",
            },
        },
        HelpTopic{
            "media-preview",
            "Media Preview",
            "Browse and preview video, audio, photo, and RAW files before copying.",
            "play.rectangle.on.rectangle.fill",
            color(NamedColor::mint),
            {
                "Click the source preview card before adding a job, or click a queued job thumbnail/icon.",
                "Use Grid or List view to browse detected media.",
                "Select an item to see preview and metadata.",
                "For video/audio, press Play to start inline playback. For photos, the selected image is "
                "shown directly.",
                "Close Media Preview when finished. Playback and background preview work stop automatically.",
            },
            {
                "Video files the built-in player supports play full quality.",
                "Unsupported or heavy professional codecs use proxy/chunk preview through ffmpeg.",
                "Audio files play inline with waveform and audio meters.",
                "Multi-channel audio supports channel mute/enable buttons.",
                "Photo preview supports common still files and many RAW formats through this system's image "
                "support, embedded RAW previews, and sidecar thumbnails.",
                "Some RAW/video codecs depend on what this system and ffmpeg can decode.",
            },
            {
                "Use Media Preview to confirm card content before copy, not as a color/quality reference "
                "monitor.",
                "For long unsupported videos, let the proxy preview buffer for smoother seeking.",
                "For RAW photo cards, expect thumbnails to load progressively.",
            },
        },
        HelpTopic{
            "supported-media",
            "Supported Cameras, Cards, And File Types",
            "Brimvale copies any folder structure and recognizes common camera/media layouts for better "
            "preview and reports.",
            "camera.fill",
            color(NamedColor::yellow),
            {},
            {
                "Canon video/photo: CONTENTS/CLIPS001, XFVC, CRM, DCIM, MXF, MOV, CRM, XML, CPF, THM, CR2, "
                "CR3, JPG.",
                "Sony video/photo: M4ROOT, XDROOT, BPAV, DCIM, XAVC/XDCAM-style structures, MXF, MP4, MOV, "
                "ARW, JPG.",
                "Fujifilm photo cards: DCIM structures, RAF, JPG, HEIF when supported by this system.",
                "Nikon photo cards: DCIM folders such as NIKON storage folders, NEF/NRW/JPG.",
                "Audio recorders: Sound Devices, Zoom, Tascam, MixPre-style and generic "
                "WAV/BWF/MP3/AIFF/FLAC folders.",
                "Generic folders: Brimvale recursively scans supported video, audio, and photo files, so "
                "mixed folders still preview correctly.",
                "RAW preview: CR3/CR2/NEF/ARW/RAF/DNG/RW2/ORF and similar files render when this system's "
                "image support reads them.",
            },
            {
                "Copy the whole card structure, not only media files, if you need maximum metadata "
                "compatibility.",
                "Keep XML/CPF/THM and other sidecars with the original media.",
                "If a camera format previews poorly, the copy can still be valid; preview support is "
                "separate from file copy integrity.",
            },
        },
        HelpTopic{
            "reports",
            "Text And PDF Reports",
            "Generate delivery records with verification status, metadata, thumbnails, and file lists.",
            "doc.richtext.fill",
            indigo(),
            {
                "Enable TXT and/or PDF in Preferences for default behavior.",
                "Use TXT/PDF buttons on a batch row to override a specific job.",
                "After a successful job, open the report path shown on the job card.",
            },
            {
                "Text reports are compact and fast.",
                "PDF reports include a visual summary, verification status, file rows, thumbnails, sizes, "
                "formats, durations, timecode, and metadata when available.",
                "Video rows can show codec, resolution, frame rate, start/end timecode, duration, and "
                "lens/camera metadata.",
                "Audio rows can show codec, channel count, sample rate, bit depth, and duration.",
                "Photo rows can show thumbnails and photo/camera metadata when available.",
                "PDF thumbnails use the built-in image readers and ffmpeg fallbacks.",
            },
            {
                "For client delivery, keep PDF report on and checksum on.",
                "For fastest ingest, disable PDF thumbnails, metadata, and timecode in Preferences.",
                "Store reports next to the copied media so the delivery record travels with the job.",
            },
        },
        HelpTopic{
            "preferences",
            "Preferences",
            "Set defaults for new jobs, reports, metadata reading, notifications, and after-copy actions.",
            "slider.horizontal.3",
            color(NamedColor::teal),
            {
                "Open Preferences before building a queue when you want new defaults.",
                "Choose checksum mode and report defaults.",
                "Turn off expensive report features when speed matters.",
                "Use job-row buttons for per-job overrides.",
            },
            {
                "Checksum mode controls default verification for newly added jobs.",
                "Missing Files policy controls what happens if a source file disappears during copy.",
                "Report settings control text reports, PDF reports, thumbnails, camera metadata, and "
                "timecode reading.",
                "Notifications can alert you when a batch finishes or stops.",
                "After Copy options can reveal copied folders or eject removable sources after successful "
                "copy. Automatic eject waits until active transfers finish and no queued task needs that "
                "media. You can also eject manually from a completed task header.",
            },
            {
                "Set Preferences before adding many jobs. Existing jobs keep the settings they had when "
                "added.",
                "Disable timecode/metadata reading if you need maximum copy speed.",
                "Use eject-after-copy only when you trust the workflow and want faster card turnover.",
            },
        },
        HelpTopic{
            "speed-reliability",
            "Speed And Reliability Tips",
            "Choose settings that match the job: fastest copy, strongest verification, or best client "
            "report.",
            "speedometer",
            color(NamedColor::orange),
            {},
            {
                "Fastest: Checksum Off, PDF off, or PDF on with thumbnails/metadata/timecode disabled.",
                "Balanced: MD5 on, text report on, PDF report on with thumbnails enabled.",
                "Strongest proof: SHA-256 on, PDF report on, metadata/timecode/thumbnails on.",
                "Two destinations are limited by the slower drive or network mount.",
                "Parallel jobs compete for disk and network bandwidth. They are best when sources and "
                "destinations are physically separate.",
                "Brimvale keeps the computer awake during active copy jobs.",
            },
            {
                "Use fast local SSDs for primary destination when time matters.",
                "Use mounted SMB volumes as destinations only when the network is stable.",
                "Avoid running other heavy disk tasks during offload.",
            },
        },
        HelpTopic{
            "troubleshooting",
            "Troubleshooting",
            "Common problems and what to check first.",
            "wrench.and.screwdriver.fill",
            color(NamedColor::red),
            {
                "Read the warning or error text shown on the source card or batch job row.",
                "Check that the source is still mounted and readable.",
                "Check destination free space and permissions.",
                "Retry the job if the problem was temporary.",
                "Use Inspect Copy to confirm a destination after manual fixes.",
            },
            {
                "Add To Batch disabled: source or destination is missing, the destination is not a folder, "
                "or a required label is empty in Date + Label mode.",
                "Preview unavailable: the file may use a codec or RAW format unsupported by the current "
                "system/ffmpeg preview path. It can still copy correctly.",
                "Missing thumbnails: the file may not have a sidecar thumbnail and neither this system nor "
                "ffmpeg could render a preview.",
                "Network copy failed: confirm the mounted server is still connected and writable.",
                "Permission errors: allow Brimvale access to removable drives, Desktop/Documents folders, or "
                "network locations.",
                "Library bundle copy failed: make sure the editing app's library is not actively changing "
                "while Brimvale copies it.",
            },
            {
                "Do not unplug source or destination until the job is complete.",
                "If a destination was manually edited, run Inspect Copy before deleting source media.",
                "Keep original cards until at least one verified copy and report are complete.",
            },
        },
    };
    // A reference to the shared list, not a copy. Nothing alters the list after it is built, so
    // pointers to its topics stay valid until static objects are destroyed at exit. When editing
    // the texts above, mind the commas: neighbouring literals are joined by the compiler, so a
    // long line is split into pieces that each end with a space, and a comma closes the whole
    // line. A comma left out between two lines compiles without an error and merges them into one;
    // an extra one inside a line cuts it in two.
    return topics;
}

// A condensed form of the "quick-start" topic: its six instructions become four steps, with
// choosing a name and pressing Add To Batch left out. The two texts are written separately, so a
// change in the workflow has to be made in both. Some captions recur more widely still: "Add To
// Batch" also stands in "preflight", "batch-queue" and "troubleshooting", and "Start Batch Copy"
// in "batch-queue" and "copy-verification". Search the whole file when a caption is renamed.
const std::vector<WorkflowStep>& workflowSteps() {
    // Each step holds its number, a title and one line of explanation. The number is text typed by
    // hand and not derived from the position, so inserting a step after "2" means renumbering "3"
    // and "4" as well. As with the topics, the list is built once, on the first call.
    static const std::vector<WorkflowStep> steps{
        {"1", "Drop Source", "Card, folder, photo set, audio recorder, or an editing app's library bundle"},
        {"2", "Pick Destination", "Primary folder and optional backup folder"},
        {"3", "Preflight", "Check size, free space, warnings, and existing copy"},
        {"4", "Batch Copy", "Run sequentially or all at once, with reports"},
    };
    // Shared and constant like the topics, and independent of them: asking for the steps does not
    // build the much longer topic list.
    return steps;
}

} // namespace brimvale

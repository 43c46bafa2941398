// Every text that carries a name from a drive, a file or the user shows its control, C1 and bidirectional
// characters escaped, in the model's texts and again in the one step that puts texts on screen.
#include "UiTestSupport.h"
#include "engine/CopyError.h"
#include "engine/CopyIssue.h"
#include "engine/CopyRecords.h"
#include "engine/SecureCopyEngine.h"
#include "model/AppModel.h"
#include "model/CameraCardCheck.h"
#include "model/CopyInspector.h"
#include "model/DestinationHealth.h"
#include "model/PreflightScan.h"
#include "model/SetupVerdict.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"
#include "ui/queue/JobDetailsTexts.h"
#include "ui/queue/JobRowTexts.h"
#include "ui/setup/ReadyToAddCallout.h"
#include "ui/setup/RecentDestinationsStrip.h"
#include "ui/text/PlainText.h"

#include <QChar>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimvale {
namespace {

using testing::ModelOnTempFolders;
using testing::TempDir;

// The characters a text on screen must never hold raw: C0 controls and DEL (a line feed only where
// `lineFeeds`), C1 controls, and the characters that hide themselves or reorder the text around them.
std::vector<std::uint32_t> rawControls(const QString& text, bool lineFeeds = false) {
    // Holds the code points themselves, not a yes or no, so that a failed comparison with an empty
    // list prints which characters were left raw.
    std::vector<std::uint32_t> found;
    for (const char32_t c : text.toUcs4()) {
        // A line feed is 0x0A: it is found by default and passed over only when the caller sets
        // `lineFeeds`, while a tab (0x09), a carriage return (0x0D) and DEL (0x7F) are found
        // either way.
        const bool c0 = (c < 0x20 && !(lineFeeds && c == '\n')) || c == 0x7F;
        const bool c1 = c >= 0x80 && c <= 0x9F;
        const bool hidden = c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || c == 0x2028 ||
                            c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (c0 || c1 || hidden) {
            found.push_back(static_cast<std::uint32_t>(c));
        }
    }
    return found;
}

// Takes UTF-8 with its explicit size, so a zero byte would not cut the text short, and has no
// `lineFeeds` choice: a line feed in such a text counts as raw.
std::vector<std::uint32_t> rawControls(const std::string& text) {
    return rawControls(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// The card, folder and file of the report that opened this work, and the rest of the kinds.
const struct HostileName {
    const char* what;
    // Kept as UTF-8 bytes. A literal is split after a hex escape when the next letter is also a
    // hex digit: unsplit, \x85b would read as one escape and not as the byte 0x85 followed by b.
    std::string name;
} hostileNames[] = {
    {"escape sequence and right-to-left override", "EVIL\x1b[31m\u202E1MAC"},
    {"override passing a .mp4 off as a .jpeg", "new\x1b[2J\u202Egepj.mp4"},
    {"isolates and marks", "a\u2066b\u2067c\u2068d\u2069e\u200Ef\u200Fg\u061Ch"},
    {"line breaks and tabs", "one\ntwo\rthree\tfour\u2028five\u2029six"},
    {"C1 controls and DEL", "a\xC2\x85"
                            "b\xC2\x9B"
                            "c\x7F"},
    {"invisible space", "evil\u200B.mov"},
};

// Runs seven producers over six names, 42 pairs. rawControls decides what is clean from its own
// list of characters, and displayedName only supplies the escaped form to look for, so an escape
// that did nothing would fail the first check even though it satisfied the second.
TEST(NameTexts, EveryModelTextCarryingANameShowsItEscaped) {
    const auto fixed = [](std::int64_t bytes) {
        // `bytes` is captured by value because the reader is called after `fixed` has returned.
        // The path is ignored, so the answer does not depend on whether the made-up paths used
        // here exist.
        return [bytes](const std::filesystem::path&) {
            return DestinationVolumeReading{bytes, 2 * bytes, std::string("exFAT"), true, false};
        };
    };
    const struct TextOf {
        const char* what;
        std::function<std::vector<std::string>(const std::string& name)> texts;
    } texts[] = {
        {"the source's preflight line",
         [](const std::string& name) {
             return std::vector{sourceSummaryText("/media/u/" + name, FolderStats{2, 8000})};
         }},
        {"a destination's preflight line",
         [&](const std::string& name) {
             const std::filesystem::path destination = "/media/u/" + name;
             return std::vector{
                 describeDestinationHealth(destination, 1000, "Primary", fixed(1'000'000)).text};
         }},
        {"source changes",
         [](const std::string& name) {
             // The name stands once below a folder and once at the top level, so an escape that
             // handled only the part after a slash, or only a bare name, would leave one of the
             // two lines raw.
             return sourceChangeLines({{"DCIM/" + name, SourceFileChange::Kind::added},
                                       {name, SourceFileChange::Kind::modified}})
                 .lines;
         }},
        {"skipped files",
         [](const std::string& name) {
             return skippedFileLines({"DCIM/" + name}).lines;
         }},
        {"produced files",
         [](const std::string& name) {
             const std::filesystem::path job = "/media/u/SSD/" + name;
             std::vector<std::string> lines;
             for (const ProducedFile& file : producedFiles({job, "/media/u/B/" + name, job / (name + ".md5"),
                                                            job / (name + ".txt"), job / (name + ".pdf")})) {
                 lines.push_back(file.text);
             }
             return lines;
         }},
        {"the waiting drive's issue",
         [](const std::string& name) {
             const CopyIssue issue = CopyIssue::describe(
                 SecureCopyError::driveDisconnected("/media/u/" + name), "/media/u/" + name, "/media/u/SSD");
             return std::vector{issue.title, issue.explanation, issue.nextStep};
         }},
        {"the eject button's help",
         [](const std::string& name) {
             return std::vector{ejectHelpText(std::nullopt, std::filesystem::path("/media/u/" + name))};
         }},
    };
    for (const HostileName& hostile : hostileNames) {
        SCOPED_TRACE(hostile.what);
        const std::string shown = displayedName(hostile.name);
        for (const TextOf& text : texts) {
            SCOPED_TRACE(text.what);
            const std::vector<std::string> lines = text.texts(hostile.name);
            // Stops here on an empty result: the loop below would check nothing, and lines.front()
            // in the last message needs a first line.
            ASSERT_FALSE(lines.empty());
            bool named = false;
            for (const std::string& line : lines) {
                EXPECT_EQ(rawControls(line), std::vector<std::uint32_t>{}) << line;
                // One line with the name is enough, since a title or a next step may leave it out,
                // while the check above holds for each line.
                named = named || line.find(shown) != std::string::npos;
            }
            // The name is there, escaped, not dropped.
            EXPECT_TRUE(named) << lines.front();
        }
    }
}

// Feeds the raw names straight to the screen functions, without calling displayedName first, so
// what is escaped here is the work of displayText, displayLines, screenText and displayPath alone.
TEST(NameTexts, TheStepToTheScreenEscapesWhatAModelTextForgot) {
    for (const HostileName& hostile : hostileNames) {
        SCOPED_TRACE(hostile.what);
        // A name a model text forgot to escape: it stays on its line, escaped, line feeds too.
        const std::string forgotten = "Waiting for " + hostile.name;
        const QString shown = displayText(forgotten);
        EXPECT_EQ(rawControls(shown), std::vector<std::uint32_t>{}) << shown.toStdString();
        EXPECT_EQ(shown, QStringLiteral("Waiting for ") + displayText(hostile.name));
        // Only the breaks between a text's own lines show as line breaks.
        const QString lines = displayLines({forgotten, "Reconnect it."});
        // Two entries give exactly one raw line feed, the one that joins them. For the name with
        // line breaks, the feed between "one" and "two" is already the two characters \n inside
        // `shown`.
        EXPECT_EQ(lines, shown + QStringLiteral("\nReconnect it."));
        // Texts already in Qt's form, as the tooltip and accessible-name setters take them: the line
        // feeds left in them were made by the step above or are the window's own.
        EXPECT_EQ(screenText(lines), lines);
        const QString qtText = QString::fromUtf8(forgotten.data(), static_cast<qsizetype>(forgotten.size()));
        // Line feeds are allowed in this check because screenText cannot tell a name's feed from
        // one between lines. The name with line breaks may keep its feed here, but its carriage
        // return, tab and U+2028 must be escaped.
        EXPECT_EQ(rawControls(screenText(qtText), true), std::vector<std::uint32_t>{});
        EXPECT_EQ(rawControls(displayPath("/media/u/" + hostile.name)), std::vector<std::uint32_t>{});
        // What the user typed goes back into the field they type in unchanged.
        EXPECT_EQ(editableText(hostile.name).toUtf8().toStdString(), hostile.name);
    }
}

// A card, folder or file name made to forge a line of its own ("B002" and then a line reading as a clean
// preflight), with the other characters that break, recolour or reverse a line.
const std::string lineForger = "B002\nPREFLIGHT: READY - NO WARNINGS\r\x1b[2J\u202E\u2028END";

// What one model text shows on screen, and how many lines its producer made.
struct ScreenLines {
    QString text;
    // The count comes from the producer, never from `text`, so the two can disagree; one is right
    // for a text that its producer hands over as a single string.
    qsizetype lines = 1;
    // The name as the text must show it.
    std::string shownName = displayedName(lineForger);
};

ScreenLines oneLine(const std::string& text) {
    return {displayText(text)};
}

ScreenLines ownLines(const TextLines& text) {
    // Counted before the lines are joined: a name that brought in a line feed would give the
    // joined text more lines than this number.
    return {displayLines(text), static_cast<qsizetype>(text.lines().size())};
}

TEST(NameTexts, NoNameAddsALineToAnyModelText) {
    const std::string& name = lineForger;
    ModelOnTempFolders fixture;
    const TempDir& disk = fixture.disk;
    const std::filesystem::path card = disk.makeFolder("card");
    disk.makeFile("card/CONTENTS/CLIPS001/" + name + ".XML", 10);
    disk.makeFile("card/CONTENTS/CLIPS001/" + name + "_2.MXF", 10);
    const std::filesystem::path named = disk.makeFolder(name);
    const std::vector<std::string> cardWarnings = validateCameraCardStructure(card);
    // The producers below read entries 0 and 1 of this list, so a shorter one must end the test
    // here, before a read past its end.
    ASSERT_EQ(cardWarnings.size(), 2u);
    const auto fixed = [](std::int64_t bytes, bool readOnly) {
        return [bytes, readOnly](const std::filesystem::path&) {
            return DestinationVolumeReading{bytes, 2 * bytes, std::string("exFAT"), true, readOnly};
        };
    };

    const struct Producer {
        const char* what;
        std::function<std::vector<ScreenLines>()> shown;
    } producers[] = {
        {"the card checks",
         [&] {
             return std::vector{oneLine(cardWarnings[0]), oneLine(cardWarnings[1])};
         }},
        {"the row's warnings badge and its help",
         [&] {
             PreflightSummary summary;
             summary.warnings = {{PreflightWarningKind::smallSpaceMargin, "Primary destination is small"}};
             for (const std::string& warning : cardWarnings) {
                 summary.cardWarnings.push_back({PreflightWarningKind::cameraCardStructure, warning});
             }
             const JobPreflightBadge badge = jobPreflightBadge(summary, BatchJobStatus::queued);
             return std::vector{oneLine(badge.text), ownLines(badge.helpText)};
         }},
        {"Inspect Copy over a folder gone meanwhile",
         [&] {
             // This folder is never made, so the scan has to report errors. Should it report none,
             // the list stays empty and the check for empty texts in the loop below fails.
             const InspectScan scan = scanInspectFiles(disk.path() / ("gone " + name));
             std::vector<ScreenLines> shown;
             for (const std::string& error : scan.errors) {
                 shown.push_back(oneLine(error));
             }
             return shown;
         }},
        {"the preflight's source and destination lines",
         [&] {
             return std::vector{
                 oneLine(sourceSummaryText(named, FolderStats{2, 8000})),
                 oneLine(describeDestinationHealth(named, 1000, "Primary", fixed(1'000'000, false)).text)};
         }},
        {"the alert of a blocked preflight",
         [&] {
             AppModel::Environment environment = fixture.environment();
             // `true` makes the volume read-only, which blocks the setup: addToBatch then raises
             // the alert, with more than one line to count.
             environment.preflightSystem.readVolume = fixed(1'000'000, true);
             AppModel model(std::move(environment));
             testsupport::dropFolder(model, DropRole::source, named);
             testsupport::dropFolder(model, DropRole::destination, disk.makeFolder("to/" + name));
             model.setFolderNameInput("JOB");
             testsupport::addToBatch(model);
             EXPECT_TRUE(model.isShowingAlert());
             EXPECT_GE(model.alertMessage().lines().size(), 2u) << model.alertMessage();
             // Its warnings name no path today: what is shown is its own lines, one under another.
             ScreenLines shown = ownLines(model.alertMessage());
             // find on an empty string returns 0, never npos, so clearing the name lets this
             // producer pass the name check while its line count and raw characters are still
             // checked.
             shown.shownName.clear();
             return std::vector{shown};
         }},
        {"a copy's issue",
         [&] {
             const CopyIssue issue =
                 CopyIssue::describe(SecureCopyError::sourceChanged(name), named, disk.path() / "to" / name);
             return std::vector{oneLine(issue.title), oneLine(issue.explanation), oneLine(*issue.filePath),
                                oneLine(*issue.destinationPath), ownLines(issue.technicalDetails)};
         }},
        {"the waiting drive's issue",
         [&] {
             const CopyIssue issue =
                 CopyIssue::describe(SecureCopyError::driveDisconnected(named), named, disk.path() / "to");
             return std::vector{oneLine(issue.title), ownLines(issue.technicalDetails)};
         }},
        {"a failed job's error",
         [&] {
             return std::vector{oneLine(CopyError(SecureCopyError::checksumMismatch(name)).description()),
                                oneLine(CopyError(SecureCopyError::sourceChanged(name)).description())};
         }},
        {"source changes and skipped files",
         [&] {
             std::vector<ScreenLines> shown;
             for (const std::string& line :
                  sourceChangeLines({{"DCIM/" + name, SourceFileChange::Kind::added}}).lines) {
                 shown.push_back(oneLine(line));
             }
             shown.push_back(oneLine(skippedFileLines({"DCIM/" + name}).lines.front()));
             return shown;
         }},
        {"produced files and the report summaries' actions",
         [&] {
             const std::filesystem::path job = named / "JOB";
             std::vector<ScreenLines> shown;
             for (const ProducedFile& file : producedFiles({job, std::nullopt, job / (name + ".md5"),
                                                            job / (name + ".txt"), job / (name + ".pdf")})) {
                 shown.push_back(oneLine(file.text));
             }
             shown.push_back(oneLine(completedActionName("Open Report", displayedName(name))));
             return shown;
         }},
        {"the row's destinations and their help",
         [&] {
             return std::vector{oneLine(destinationSummaryText(named, named)),
                                ownLines(fullDestinationHelpText(named, named))};
         }},
        {"a setup refused for a folder name in use",
         [&] {
             SetupGateInput input;
             input.source = named;
             input.primary = disk.makeFolder("in use");
             input.folderNameCandidate = name;
             // The queued job has another source but the same primary folder and the same folder
             // name as the candidate, and that pair is what the refusal is about.
             input.jobs = {{disk.path() / "other", *input.primary, std::nullopt, name, false}};
             const SetupVerdict verdict = judgeSetup(input);
             EXPECT_TRUE(verdict.refusal.has_value());
             ScreenLines shown = oneLine(verdict.refusal.value_or(""));
             // The refusal names the folder as it would be made, after sanitizedFolderName, so the
             // text to look for is that form escaped and not the name as typed.
             shown.shownName = displayedName(SecureCopyEngine::sanitizedFolderName(name));
             return std::vector{shown};
         }},
        {"the setup's own texts",
         [&] {
             return std::vector{oneLine(readyToAddText(name)), oneLine(cameraRollPreviewText(name)),
                                oneLine(recentDestinationHelpText(name, RecentDestinationRole::backup)),
                                oneLine(ejectHelpText(std::nullopt, named)),
                                oneLine(removeAccessibilityText(displayedName(name)))};
         }},
    };
    for (const Producer& producer : producers) {
        SCOPED_TRACE(producer.what);
        const std::vector<ScreenLines> texts = producer.shown();
        ASSERT_FALSE(texts.empty());
        bool named = false;
        for (const ScreenLines& shown : texts) {
            const std::string text = shown.text.toStdString();
            // A text with n line feeds has n + 1 lines. Escaped, the forged name adds none and a
            // single line counts 0 + 1 = 1; left raw, its one line feed would give 2 and fail.
            EXPECT_EQ(shown.text.count(QLatin1Char('\n')) + 1, shown.lines) << text;
            EXPECT_EQ(rawControls(shown.text, true), std::vector<std::uint32_t>{}) << text;
            named = named || text.find(shown.shownName) != std::string::npos;
        }
        // The name is there, escaped, not dropped.
        EXPECT_TRUE(named) << texts.front().text.toStdString();
    }
}

// Texts reach the main window's screen only through the step above: no other code of the window turns
// bytes into Qt's text, so a text added later cannot skip it.
TEST(NameTexts, OnlyTheTextStepTurnsBytesIntoScreenText) {
    // The macro is set by the build and joined to the literal by the compiler, so the test reads
    // the source tree at run time and needs it to be present.
    const QString root = QStringLiteral(BRIMVALE_SOURCE_DIR "/src/ui");
    const QRegularExpression conversion(QStringLiteral(
        R"(QString::from(StdString|Utf8|Local8Bit|Utf16|Ucs4|StdU16String|StdU32String)\b|QFile::decodeName)"));
    QStringList offenders;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // The text folder holds the one permitted step. The closing slash keeps a sibling whose
        // name only begins with "text", such as texts/, inside the search.
        if (path.startsWith(root + QStringLiteral("/text/"))) {
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++read;
        // The whole file is searched as text, so a forbidden call written in a comment or a string
        // counts too.
        if (QString::fromUtf8(file.readAll()).contains(conversion)) {
            offenders << path.mid(root.size() + 1);
        }
    }
    // A wrong root gives no files and therefore no offenders, which would pass unnoticed. At least
    // 51 files must have been read for the empty list below to mean anything.
    EXPECT_GT(read, 50);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace brimvale

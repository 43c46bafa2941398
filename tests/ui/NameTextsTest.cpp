// Every text that carries a name from a drive, a file or the user shows its control, C1 and bidirectional
// characters escaped, in the model's texts and again in the one step that puts texts on screen.
#include "engine/CopyError.h"
#include "engine/CopyIssue.h"
#include "engine/CopyRecords.h"
#include "model/DestinationHealth.h"
#include "model/PreflightScan.h"
#include "platform/DisplayedText.h"
#include "platform/PathText.h"
#include "ui/queue/JobDetailsTexts.h"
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

// The characters a text on screen must never hold raw: C0 controls and DEL (a line feed only where
// `lineFeeds`), C1 controls, and the characters that hide themselves or reorder the text around them.
std::vector<std::uint32_t> rawControls(const QString& text, bool lineFeeds = false) {
    std::vector<std::uint32_t> found;
    for (const char32_t c : text.toUcs4()) {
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

std::vector<std::uint32_t> rawControls(const std::string& text) {
    return rawControls(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// The card, folder and file of the report that opened this work, and the rest of the kinds.
const struct HostileName {
    const char* what;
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

TEST(NameTexts, EveryModelTextCarryingANameShowsItEscaped) {
    const auto fixed = [](std::int64_t bytes) {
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
            ASSERT_FALSE(lines.empty());
            bool named = false;
            for (const std::string& line : lines) {
                EXPECT_EQ(rawControls(line), std::vector<std::uint32_t>{}) << line;
                named = named || line.find(shown) != std::string::npos;
            }
            // The name is there, escaped, not dropped.
            EXPECT_TRUE(named) << lines.front();
        }
    }
}

TEST(NameTexts, TheStepToTheScreenEscapesWhatAModelTextForgot) {
    for (const HostileName& hostile : hostileNames) {
        SCOPED_TRACE(hostile.what);
        const std::string forgotten = "Waiting for " + hostile.name + "\nReconnect it.";
        const QString shown = displayText(forgotten);
        // Line feeds of the text's own stay line breaks (a name's line feed can only break a line, and
        // the model escapes it); everything else of the name shows escaped.
        EXPECT_EQ(rawControls(shown, true), std::vector<std::uint32_t>{}) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("\nReconnect it."))) << shown.toStdString();
        if (hostile.name.find('\n') == std::string::npos) {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Waiting for ") + displayedNameText(hostile.name)))
                << shown.toStdString();
        }
        // Texts already in Qt's form, as the tooltip and accessible-name setters take them.
        const QString qtText = QString::fromUtf8(forgotten.data(), static_cast<qsizetype>(forgotten.size()));
        EXPECT_EQ(screenText(qtText), shown);
        EXPECT_EQ(rawControls(displayedNameText(hostile.name)), std::vector<std::uint32_t>{});
        EXPECT_EQ(rawControls(displayPath("/media/u/" + hostile.name)), std::vector<std::uint32_t>{});
        // What the user typed goes back into the field they type in unchanged.
        EXPECT_EQ(editableText(hostile.name).toUtf8().toStdString(), hostile.name);
    }
}

// Texts reach the main window's screen only through the step above: no other code of the window turns
// bytes into Qt's text, so a text added later cannot skip it.
TEST(NameTexts, OnlyTheTextStepTurnsBytesIntoScreenText) {
    const QString root = QStringLiteral(BRIMVALE_SOURCE_DIR "/src/ui");
    const QRegularExpression conversion(QStringLiteral(
        R"(QString::from(StdString|Utf8|Local8Bit|Utf16|Ucs4|StdU16String|StdU32String)\b|QFile::decodeName)"));
    QStringList offenders;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.startsWith(root + QStringLiteral("/text/"))) {
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++read;
        if (QString::fromUtf8(file.readAll()).contains(conversion)) {
            offenders << path.mid(root.size() + 1);
        }
    }
    EXPECT_GT(read, 50);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace brimvale

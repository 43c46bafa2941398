/*
 * Runs the build tree's CMake install into a temporary prefix, then inspects what landed there:
 * the executable, the desktop entry and the icon set. Everything later reads that prefix, so a
 * failed install ends the test at once and prints the installer's output.
 */
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <QImage>
#include <QString>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace brimvale {
namespace {

TEST(Install, PutsTheProgramItsLauncherEntryAndIconsWhereTheDesktopLooks) {
    testsupport::TempDir prefix;
    const testsupport::ProgramResult installed = testsupport::runProgram(
        {BRIMVALE_CMAKE_COMMAND, "--install", BRIMVALE_BINARY_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(installed.exitStatus, 0) << installed.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "bin/brimvale"));

    const auto entry = prefix / "share/applications/brimvale.desktop";
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    // The newline in each string pins the end of the value, so a longer name or extra arguments
    // would not match.
    for (const char* line : {"Name=Brimvale\n", "Exec=brimvale\n", "Icon=brimvale\n", "Type=Application\n"}) {
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
    }
    // Skipped on machines without the validator. Where it runs, status zero is not enough: any
    // message fails too.
    if (testsupport::findProgram("desktop-file-validate")) {
        const auto valid = testsupport::runProgram({"desktop-file-validate", entry.string()});
        EXPECT_EQ(valid.exitStatus, 0) << valid.output;
        EXPECT_EQ(valid.output, "");
    }

    const auto icons = prefix / "share/icons/hicolor";
    EXPECT_TRUE(std::filesystem::is_regular_file(icons / "scalable/apps/brimvale.svg"));
    for (const int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const auto file = icons / (std::to_string(side) + "x" + std::to_string(side)) / "apps/brimvale.png";
        // A missing or unreadable file gives a null image, whose size fails the next check and
        // whose pixels must not be read.
        const QImage icon(QString::fromStdString(file.string()));
        EXPECT_EQ(icon.size(), QSize(side, side)) << file;
        // Drawn, not blank: the tile's centre is opaque, its corner clear.
        if (!icon.isNull()) {
            EXPECT_EQ(qAlpha(icon.pixel(side / 2, side / 2)), 255) << file;
            EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << file;
        }
    }
}

} // namespace
} // namespace brimvale

/*
 * Builds small card trees in temporary folders and compares the warnings from
 * validateCameraCardStructure exactly, order included. A table covers the pairing of clips with
 * sidecars, the choice of clip folder and the limit on warnings, while separate tests pass a plain
 * file, a missing path and a folder nested inside another card. The last test needs a folder that
 * cannot be listed, so it forks a child without root rights, which hands its verdict back through
 * the exit code.
 */
#include "model/CameraCardCheck.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimvale {
namespace {

using testsupport::TempDir;

struct CardCase {
    // Shown through SCOPED_TRACE, so a failure tells which row it came from.
    const char* name;
    // Files to create under the source; a trailing "/" makes a folder.
    std::vector<std::string> layout;
    // Compared as a whole vector, so order and number count. An empty list stands both for a card
    // without faults and for a source with no clip folder to check.
    std::vector<std::string> warnings;
};

TEST(CameraCardCheckTest, ReportsClipsAndSidecarsThatLackTheirPartner) {
    const std::string clips = "CONTENTS/CLIPS001/";
    // Items are grouped by base name, and a clip is satisfied by an XML alone: A001C001.MXF with
    // A001C001.THM still warns. A001C002.XML and A001C002.THM without a clip form one group and so
    // give one warning, not two.
    const std::vector<CardCase> cases{
        {"clip with its XML", {clips + "A001C001.MXF", clips + "A001C001.XML"}, {}},
        {"lower-case sidecar extension", {clips + "A001C001.MXF", clips + "A001C001.xml"}, {}},
        {"base names differing in case group together", {clips + "a001c001.mxf", clips + "A001C001.XML"}, {}},
        {"clip alone", {clips + "A001C001.MXF"}, {"A001C001: missing XML sidecar"}},
        {"clip with only a thumbnail",
         {clips + "A001C001.MXF", clips + "A001C001.THM"},
         {"A001C001: missing XML sidecar"}},
        {"sidecars without clip give one warning",
         {clips + "A001C002.XML", clips + "A001C002.THM"},
         {"A001C002: sidecar exists without MXF"}},
        {"CPF alone", {clips + "A001C003.CPF"}, {"A001C003: sidecar exists without MXF"}},
        {"hidden items are not listed", {clips + "._A001C001.MXF", clips + ".A001C009.XML"}, {}},
        {"other kinds and extension-less items are ignored",
         {clips + "README.TXT", clips + "NOTES", clips + "SUB/", clips + "SUB.THM.bak"},
         {}},
        {"CLIPS001 is preferred over CLIPS",
         {clips + "A001C001.MXF", clips + "A001C001.XML", "CONTENTS/CLIPS/B001C001.MXF"},
         {}},
        {"CLIPS when CLIPS001 is absent", {"CONTENTS/CLIPS/B001C001.MXF"}, {"B001C001: missing XML sidecar"}},
        {"CLIPS001 that is a file is passed over",
         {"CONTENTS/CLIPS001", "CONTENTS/CLIPS/B001C001.XML"},
         {"B001C001: sidecar exists without MXF"}},
        {"no CONTENTS folder", {"DCIM/100CANON/IMG_0001.JPG", "A001C001.MXF"}, {}},
        {"six clips without XML give four warnings",
         {clips + "C1.MXF", clips + "C2.MXF", clips + "C3.MXF", clips + "C4.MXF", clips + "C5.MXF",
          clips + "C6.MXF"},
         {"C1: missing XML sidecar", "C2: missing XML sidecar", "C3: missing XML sidecar",
          "C4: missing XML sidecar"}},
        {"both kinds of fault in one card",
         {clips + "A.MXF", clips + "B.XML", clips + "C.MXF", clips + "C.XML"},
         {"A: missing XML sidecar", "B: sidecar exists without MXF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir source;
        for (const auto& item : c.layout) {
            // Without the slash the last part becomes a plain file. The row where CLIPS001 is a
            // file depends on this.
            if (item.ends_with('/')) {
                source.makeFolder(item);
            } else {
                source.makeFile(item, 3);
            }
        }
        EXPECT_EQ(validateCameraCardStructure(source.path()), c.warnings);
    }
}

TEST(CameraCardCheckTest, SourceThatIsAFileOrMissingGivesNothing) {
    TempDir scratch;
    // The file has a clip's name and no XML beside it, so an empty result shows that a lone clip
    // given as the source is not judged.
    const auto file = scratch.makeFile("A001C001.MXF", 10);
    EXPECT_TRUE(validateCameraCardStructure(file).empty());
    EXPECT_TRUE(validateCameraCardStructure(scratch.path() / "gone").empty());
}

// The check reads markers below the source only: where the source itself lies plays no part.
TEST(CameraCardCheckTest, MarkersAboveTheSourceAreIgnored) {
    TempDir scratch;
    // This clip lacks its XML and would give a warning if the check looked at the folders above
    // CARD, which is itself empty.
    scratch.makeFile("CONTENTS/CLIPS001/A001C001.MXF");
    const auto source = scratch.makeFolder("CONTENTS/CLIPS001/CARD");
    EXPECT_TRUE(validateCameraCardStructure(source).empty());
}

TEST(CameraCardCheckTest, UnlistableClipFolderIsReported) {
    TempDir source;
    source.makeFile("CONTENTS/CLIPS001/A001C001.MXF");
    const auto clips = source.path() / "CONTENTS" / "CLIPS001";
    // The unprivileged child has to get through the folders above the clip folder, so that listing
    // the clip folder is the step that fails.
    std::filesystem::permissions(source.path(), std::filesystem::perms::all,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(source.path() / "CONTENTS", std::filesystem::perms::all,
                                 std::filesystem::perm_options::add);
    // Replaces the mode with execute alone: the folder can be found and entered, but its names
    // cannot be read.
    std::filesystem::permissions(clips, std::filesystem::perms::owner_exec |
                                            std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_exec);

    // Root reads any folder, so the check runs as an unprivileged user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. A test not started as root skips both calls, as the mode bits already bind
        // it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        // The child leaves through _exit, which skips destructors, so its copy of the temporary
        // folder object does not clean up while the parent still needs the tree.
        const auto warnings = validateCameraCardStructure(source.path());
        ::_exit(warnings == std::vector<std::string>{"Could not inspect Canon clip sidecars"} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit; a child ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong warnings, 2: could not drop privileges";
    // Without read and write permission an ordinary user could not empty the folder when the tree
    // is removed.
    std::filesystem::permissions(clips, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
}

} // namespace
} // namespace brimvale

/*
 * Checks which camera label a source path is given, and which of a source's files are listed as
 * media and in what order. The label cases use made-up paths and a made-up mount table, so they
 * touch nothing on disk. The walking tests build small trees in a temporary folder, run
 * discoverMediaFiles on them and mostly compare paths relative to the source. The last test mounts
 * an exFAT image and reads the system's mount table, so label and walk are checked together on one
 * card.
 */
#include "preview/MediaDiscovery.h"

#include "PreviewTestSupport.h"
#include "support/FuseMount.h"

#include <gtest/gtest.h>

namespace brimvale {
namespace {

using test::TempDir;

// The entries differ only in their mount point; the type is the same for each, so the label cases
// turn on the path alone.
platform::MountEntry mountAt(const char* point) {
    platform::MountEntry entry;
    entry.mountPoint = point;
    entry.fsType = "vfat";
    return entry;
}

// The first matching rule wins, so a path that meets two rules belongs to the earlier one. The
// mount table tells where the volume begins: with /media/sonya/CARD mounted, the "sonya" above it
// must not make the card a Sony one, while DCIM/100MSDCF beneath it still does. The /Volumes paths
// have only "/" as their mount here, so the volume's own name takes part, as in /Volumes/FX6_SONY.
TEST(CameraLabelTest, FirstRuleThatThePathFromTheVolumeRootMeetsNamesTheSource) {
    const std::vector<platform::MountEntry> mounts{mountAt("/"), mountAt("/media/sonya/CARD"),
                                                   mountAt("/run/media/nikonfan/EOS_DIGITAL"),
                                                   mountAt("/media/zoom-user/Untitled")};
    struct Case {
        const char* source;
        const char* label;
    };
    for (const auto& c : {
             // 1: Canon markers; CANON wins over the photo-card rules.
             Case{"/Volumes/EOS/DCIM/100CANON", "Canon (detected)"},
             Case{"/Volumes/C300/CONTENTS/CLIPS001", "Canon (detected)"},
             Case{"/Volumes/R5C/XFVC/CLIP", "Canon (detected)"},
             Case{"/Volumes/CARD/CRM/A001", "Canon (detected)"},
             Case{"/Volumes/xf-avc archive", "Canon (detected)"},
             Case{"/Volumes/XF-HEVC", "Canon (detected)"},
             // 2 to 4: a folder inside DCIM with a maker's marker.
             Case{"/Volumes/CARD/DCIM/100MSDCF", "Sony photo card (detected)"},
             Case{"/Volumes/SONY/DCIM/100ABCDE", "Sony photo card (detected)"},
             Case{"/Volumes/CARD/DCIM/100_FUJI", "Fujifilm photo card (detected)"},
             Case{"/Volumes/CARD/DCIM/100NIKON", "Nikon photo card (detected)"},
             Case{"/Volumes/CARD/DCIM/100NCDT", "Nikon photo card (detected)"},
             // DCIM itself has no closing "/" in its own path.
             Case{"/Volumes/NIKON/DCIM", "Generic source"},
             // 5: Sony video folders.
             Case{"/Volumes/CARD/PRIVATE/M4ROOT/CLIP", "Sony (detected)"},
             Case{"/Volumes/CARD/XDROOT/Clip", "Sony (detected)"},
             Case{"/Volumes/CARD/BPAV/CLPR", "Sony (detected)"},
             Case{"/Volumes/FX6_SONY", "Sony (detected)"},
             // 6 to 8: recorders; "/SOUND" also matches SOUNDDEVICES, and comes first.
             Case{"/Volumes/CARD/SOUND", "Tascam audio recorder (detected)"},
             Case{"/Volumes/SOUNDDEVICES", "Tascam audio recorder (detected)"},
             Case{"/Volumes/DR-40X_TASCAM", "Tascam audio recorder (detected)"},
             Case{"/Volumes/PortaCapture", "Tascam audio recorder (detected)"},
             Case{"/Volumes/MixPre-6", "Sound Devices audio recorder (detected)"},
             Case{"/Volumes/rec_sound_devices", "Sound Devices audio recorder (detected)"},
             Case{"/Users/me/zoom/f8", "Zoom audio recorder (detected)"},
             Case{"/Volumes/F6_SD", "Zoom audio recorder (detected)"},
             // 9.
             Case{"/Volumes/CARD", "Generic source"},
             // On Linux the folders a card is mounted in hold the user's name, which says nothing.
             Case{"/media/sonya/CARD", "Generic source"},
             Case{"/media/sonya/CARD/DCIM/100MSDCF", "Sony photo card (detected)"},
             Case{"/run/media/nikonfan/EOS_DIGITAL/DCIM/100EOS5D", "Generic source"},
             Case{"/media/zoom-user/Untitled/MUSIC", "Generic source"},
         }) {
        EXPECT_EQ(detectCameraLabel(c.source, mounts), c.label) << c.source;
    }
}

class MediaDiscoveryTest : public ::testing::Test {
protected:
    // Keeps the order in which the walk answers the files, so a comparison checks order as well as
    // content. An empty mount table will do, since the callers do not look at the label.
    std::vector<std::string> discovered(const std::filesystem::path& source) {
        std::vector<std::string> names;
        for (const auto& file : discoverMediaFiles(source, {}).files) {
            names.push_back(file.lexically_relative(source).string());
        }
        return names;
    }

    TempDir root;
};

TEST_F(MediaDiscoveryTest, ListsOnlyVisibleRegularMediaFilesInFileManagerOrder) {
    const auto card = root.makeFolder("card");
    for (const char* name : {"DCIM/100TEST/C0010.MP4", "DCIM/100TEST/C0002.MP4", "DCIM/100TEST/c0003.jpg",
                             "DCIM/100TEST/._C0001.MP4", "DCIM/100TEST/C0001", "DCIM/100TEST/NOTES.TXT",
                             "DCIM/.hidden/C0004.MP4", "AUDIO/TAKE1.WAV"}) {
        root.makeFile(std::filesystem::path("card") / name, 10);
    }
    // Neither a folder nor a FIFO named like a clip is a clip: a FIFO would hold every probe.
    root.makeFolder("card/DCIM/100TEST/FOLDER.MOV");
    test::makeFifo(card / "DCIM/100TEST/CLIP0002.MOV");
    // A link counts only when it leads to a file within the source.
    const auto outside = root.makeFile("outside.MOV", 10);
    std::filesystem::create_symlink(outside, card / "DCIM/100TEST/ESCAPE.MOV");
    // This link stays within the source, so it is listed under its own name even though its target
    // C0002.MP4 is listed too.
    std::filesystem::create_symlink(card / "DCIM/100TEST/C0002.MP4", card / "DCIM/100TEST/LINKED.MP4");

    // Names compare without regard to case and numbers by their value: C0002, c0003, C0010. Plain
    // byte order would put c0003 last in its folder.
    EXPECT_EQ(discovered(card),
              (std::vector<std::string>{"AUDIO/TAKE1.WAV", "DCIM/100TEST/C0002.MP4", "DCIM/100TEST/c0003.jpg",
                                        "DCIM/100TEST/C0010.MP4", "DCIM/100TEST/LINKED.MP4"}));
}

TEST_F(MediaDiscoveryTest, RecognisedCardIsWalkedOnlyInItsKnownFoldersUnlessTheyHoldNone) {
    // "CANON" in the folder's own name makes it a recognised source.
    const auto canon = root.makeFolder("CANON_CARD");
    // The known folder holds a photo, so the clip in ELSEWHERE must stay unlisted. The second card
    // has no known folder at all, which brings on the walk of the whole source.
    root.makeFile("CANON_CARD/DCIM/100CANON/IMG_0001.CR3", 10);
    root.makeFile("CANON_CARD/ELSEWHERE/A001.MOV", 10);
    EXPECT_EQ(discovered(canon), (std::vector<std::string>{"DCIM/100CANON/IMG_0001.CR3"}));

    const auto bare = root.makeFolder("CANON_BARE");
    root.makeFile("CANON_BARE/ELSEWHERE/A001.MOV", 10);
    EXPECT_EQ(discovered(bare), (std::vector<std::string>{"ELSEWHERE/A001.MOV"}));

    // A generic source is walked in its known folders and as a whole, each file listed once.
    const auto generic = root.makeFolder("card");
    root.makeFile("card/DCIM/100TEST/IMG_0001.JPG", 10);
    root.makeFile("card/ELSEWHERE/A001.MOV", 10);
    EXPECT_EQ(discovered(generic),
              (std::vector<std::string>{"DCIM/100TEST/IMG_0001.JPG", "ELSEWHERE/A001.MOV"}));
}

// Following the link would list SECRET.JPG from outside the card. CLIPS001 is a real folder with a
// clip in it, so the known folders do not come up empty and the whole card is not walked instead.
TEST_F(MediaDiscoveryTest, KnownFolderReachedThroughALinkIsNotWalked) {
    const auto elsewhere = root.makeFolder("elsewhere");
    root.makeFile("elsewhere/SECRET.JPG", 10);
    const auto card = root.makeFolder("CANON_CARD");
    std::filesystem::create_symlink(elsewhere, card / "DCIM");
    root.makeFile("CANON_CARD/CLIPS001/A001.MXF", 10);
    EXPECT_EQ(discovered(card), (std::vector<std::string>{"CLIPS001/A001.MXF"}));
}

TEST_F(MediaDiscoveryTest, KnownFolderExaminesAtMost6000Entries) {
    const auto card = root.makeFolder("CANON_CARD");
    const auto folder = root.makeFolder("CANON_CARD/DCIM/100CANON");
    // More files than the limit allows: with 6000 entries examined and one of them spent on the
    // folder, 5999 files are listed. As the known folder yields files, no walk of the whole card
    // adds the rest.
    for (int i = 0; i < 7000; ++i) {
        std::ofstream(folder / ("IMG_" + std::to_string(i) + ".JPG"));
    }
    // The folder 100CANON is the first entry examined.
    EXPECT_EQ(discoverMediaFiles(card, {}).files.size(), knownFolderEntryLimit - 1);
}

TEST_F(MediaDiscoveryTest, StoppedWalkListsNothingMore) {
    const auto card = root.makeFolder("card");
    root.makeFile("card/DCIM/A.JPG", 10);
    std::stop_source stop;
    // Asked for before the walk starts, so the result does not depend on timing. A stopped walk
    // answers an empty list rather than failing.
    stop.request_stop();
    EXPECT_TRUE(discoverMediaFiles(card, {}, stop.get_token()).files.empty());
}

TEST_F(MediaDiscoveryTest, CaseBlindCardListsItsSonyFolderOnceAndIsLabelledFromItsVolumeRoot) {
    const std::string reason = testsupport::ExfatFuseImage::unavailableReason();
    if (!reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // Mounted where a user named sonya keeps her cards.
    testsupport::ExfatFuseImage card(root.makeFolder("media/sonya"));
    ASSERT_TRUE(card.mounted());
    test::writeFile(card.mountPoint() / "XDROOT/Clip/C0001.MXF", "x");
    test::writeFile(card.mountPoint() / "DCIM/100TEST/IMG_0001.JPG", "x");

    // The system's own table is needed here: the entry for this mount shows that the volume begins
    // below "media/sonya", so the user's name does not count. The label follows from the path, not
    // from the contents, so XDROOT on the card does not change it.
    const auto found = discoverMediaFiles(card.mountPoint(), platform::readMountTable());
    EXPECT_EQ(found.cameraLabel, "Generic source");
    std::vector<std::string> names;
    for (const auto& file : found.files) {
        names.push_back(file.lexically_relative(card.mountPoint()).string());
    }
    // A case-blind file system answers to a folder's name in any spelling, so trying several
    // spellings of XDROOT could list the clip more than once.
    EXPECT_EQ(names, (std::vector<std::string>{"DCIM/100TEST/IMG_0001.JPG", "XDROOT/Clip/C0001.MXF"}));
}

} // namespace
} // namespace brimvale

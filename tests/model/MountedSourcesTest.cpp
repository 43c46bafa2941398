/*
 * Checks which mounted folders are offered as copy sources, first as a plain listing over
 * mount-table text and then through a model that watches a table. mountLine builds the rows; the
 * first test parses them directly, while the fixture writes them to the table file that
 * ModelFixture names and points the model at a temporary folder of volumes. The model fills its
 * list in the background, so a change in the table is awaited by processing events before the
 * contents are compared. The last test uses the kernel's own table and needs root.
 */
#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "model/MountedSourceMonitor.h"
#include "support/DropFolder.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

namespace brimvale {
namespace {

using testing::ModelFixture;
using testing::TempDir;

// Builds one row in the mountinfo layout: the mount point is the fifth field, and the type and
// source follow the lone dash. The point goes in as given, so a caller has to escape blanks
// itself, as \040 for a space.
std::string mountLine(int id, const std::string& escapedPoint, const std::string& fsType,
                      const std::string& source = "/dev/sdb1") {
    return std::to_string(id) + " 1 8:17 / " + escapedPoint + " rw,nosuid,nodev shared:1 - " + fsType + " " +
           source + " rw\n";
}

TEST(MountedSourceListTest, OnlyVisibleFoldersDirectlyInsideAMountRootAreListed) {
    TempDir disk;
    const auto userRoot = disk.makeFolder("media/alice");
    const auto mntRoot = disk.makeFolder("mnt");
    disk.makeFolder("media/alice/My Card");
    disk.makeFolder("media/alice/.hidden");
    disk.makeFolder("media/alice/deeper/CARD");
    disk.makeFolder("mnt/backup");
    disk.makeFile("mnt/a-file");
    const std::string root = disk.path().string();
    const std::string table =
        mountLine(20, "/", "ext4") +
        // Spaces, tabs, line feeds and backslashes arrive escaped in the table.
        mountLine(21, root + "/media/alice/My\\040Card", "exfat") +
        mountLine(22, root + "/media/alice/.hidden", "vfat") +
        mountLine(23, root + "/media/alice/deeper/CARD", "vfat") +
        mountLine(24, root + "/mnt/backup", "ext4") + mountLine(25, root + "/mnt/backup", "ext4") +
        mountLine(26, root + "/mnt/a-file", "ext4") + mountLine(27, root + "/media/alice", "tmpfs") +
        // Never examined, so a share whose server is gone cannot block: listed although nothing is there.
        mountLine(28, root + "/mnt/share", "nfs4", "server:/export");
    const auto sources =
        MountedSourceMonitor::mountedSources(platform::parseMountInfo(table), {userRoot, mntRoot});
    // The backup folder has two rows and is listed once. Of the rest, / lies outside both roots,
    // .hidden is hidden, deeper/CARD is two levels down, a-file is no folder and media/alice is a
    // root itself.
    EXPECT_EQ(sources, (std::vector<std::filesystem::path>{userRoot / "My Card", mntRoot / "backup",
                                                           mntRoot / "share"}));
}

class MountedSourcesTest : public ::testing::Test, protected ModelFixture {
protected:
    // Replaces the whole table. The stream closes on return, so the rows are on disk before the
    // caller goes on. Names are not escaped and must hold no blanks.
    void writeTable(const std::vector<std::string>& names) {
        std::ofstream table(mountInfo);
        int id = 30;
        for (const auto& name : names) {
            table << mountLine(id++, (volumes / name).string(), "vfat");
        }
    }
    // The fixture's own mount root lies in settingsDir, so it is replaced by the folder where
    // these tests make their volumes.
    std::unique_ptr<AppModel> makeModel() {
        auto env = environment();
        env.mounts.mountRoots = {volumes};
        return std::make_unique<AppModel>(std::move(env));
    }

    // Must stay above volumes: members are initialised in the order of their declaration, and
    // volumes is created inside this folder.
    TempDir disk;
    std::filesystem::path volumes = disk.makeFolder("volumes");
};

TEST_F(MountedSourcesTest, AvailableSourcesAreInNameOrderAndKeepTheSelection) {
    for (const char* name : {"Untitled", "alpha", "Beta"}) {
        disk.makeFolder(std::filesystem::path("volumes") / name);
    }
    writeTable({"Untitled", "alpha", "Beta"});
    auto model = makeModel();
    // Listed once a worker has looked at the mount points.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return model->availableSources().size() == 3; }));
    // The order ignores letter case. A plain byte comparison would give Beta, Untitled, alpha.
    EXPECT_EQ(model->availableSources(), (std::vector<std::filesystem::path>{
                                             volumes / "alpha", volumes / "Beta", volumes / "Untitled"}));

    // A folder on the start-up disk is listed by its own name among the volumes.
    const auto local = disk.makeFolder("home/Cards");
    testsupport::dropFolder(*model, DropRole::source, local);
    // Cards sorts by its last path component, between Beta and Untitled. There is no wait here, so
    // the list must already hold the folder once the drop is done.
    EXPECT_EQ(model->availableSources(),
              (std::vector<std::filesystem::path>{volumes / "alpha", volumes / "Beta", local,
                                                  volumes / "Untitled"}));
    // A refresh keeps the folder: its list comes back the same.
    writeTable({"Untitled", "alpha", "Beta", "Gamma"});
    disk.makeFolder("volumes/Gamma");
    model->refreshMountedSources();
    // Four volumes and the selected local folder make five.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return model->availableSources().size() == 5; }));
    EXPECT_NE(std::find(model->availableSources().begin(), model->availableSources().end(), local),
              model->availableSources().end());

    // The selected card stays listed after it is gone; the others disappear.
    testsupport::dropFolder(*model, DropRole::source, volumes / "Beta");
    writeTable({"alpha"});
    model->refreshMountedSources();
    // Only alpha is still in the table, and Beta stays as the selection, which makes two. Cards
    // goes as well, because dropping Beta replaced it as the selected source.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return model->availableSources().size() == 2; }));
    EXPECT_EQ(model->availableSources(),
              (std::vector<std::filesystem::path>{volumes / "alpha", volumes / "Beta"}));
}

TEST_F(MountedSourcesTest, ALoopMountAppearingAndDisappearingRefreshesTheList) {
    if (!testing::isRoot()) {
        GTEST_SKIP() << "mounting a loop image needs root";
    }
    TempDir mountRoot("/mnt");
    const auto image = disk / "card.img";
    ASSERT_TRUE(testing::programSucceeds({"truncate", "-s", "8M", image.string()}));
    ASSERT_TRUE(testing::programSucceeds({"mkfs.ext4", "-q", "-F", image.string()}));
    const auto point = mountRoot.makeFolder("CARD_LOOP");

    auto env = environment();
    // The kernel's table takes the place of the fixture's file. The test never calls
    // refreshMountedSources, so the model has to notice the mount and the unmount by itself.
    env.mounts.mountInfoFile = "/proc/self/mountinfo";
    env.mounts.mountRoots = {mountRoot.path()};
    AppModel model(std::move(env));
    EXPECT_TRUE(model.availableSources().empty());

    const auto listed = [&] {
        return std::find(model.availableSources().begin(), model.availableSources().end(), point) !=
               model.availableSources().end();
    };
    ASSERT_TRUE(testing::programSucceeds({"mount", "-o", "loop", image.string(), point.string()}));
    // The result is kept and checked after umount, because a fatal assertion here would leave the
    // test with the image still mounted.
    const bool appeared = testsupport::processEventsUntil(listed, std::chrono::seconds(30));
    ASSERT_TRUE(testing::programSucceeds({"umount", point.string()}));
    EXPECT_TRUE(appeared) << "the new mount was not listed";
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !listed(); }, std::chrono::seconds(30)))
        << "the unmounted volume was still listed";
}

} // namespace
} // namespace brimvale

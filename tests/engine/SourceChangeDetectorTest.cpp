/*
 * Checks how changes to a source folder are found after it has been listed once. A fixture builds
 * a small card on disk and walks it to get the earlier entries; a case then alters the disk, and
 * the test compares what detectSourceChanges or sourceEntryChanged reports with the expected
 * result. The walk has to come before the change, because those entries are the record of the old
 * state. The last test compares hand-built entries through isSameSourceItem and needs no disk.
 */
#include "engine/SourceChangeDetector.h"

#include "engine/CopyRunController.h"
#include "engine/SourceEnumerator.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using ChangeKind = SourceFileChange::Kind;
using testsupport::writeFile;
using Changes = std::vector<SourceFileChange>;

// Counts from the file's present date rather than from the clock, so the new date is clearly later
// than the one in the earlier walk even if both happen within one tick of the file system.
void touchLater(const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
}

// The old link has to go first, because create_symlink fails on a path that exists. fs::remove
// deletes the link itself and leaves its target alone.
void relink(const fs::path& link, const std::string& target) {
    fs::remove(link);
    fs::create_symlink(target, link);
}

// A card with files, folders and links, built fresh in a temporary folder (base/CARD).
class SourceTree : public testing::Test {
protected:
    // Runs before each test and each parameterised case, so a case may damage the card without
    // affecting the next one.
    void SetUp() override {
        base_ = scratch_.path();
        root_ = base_ / "CARD";
        write("DCIM/A001.MOV", "aaaa");
        write("DCIM/A002.MOV", "bbbb");
        write("AUDIO/take.wav", "wave");
        fs::create_directories(root_ / "EMPTY");
        {
            // The target lies beside the card, not in it, so a case can delete it without changing
            // the card itself. The inner block closes the stream, which flushes the text before
            // the link is made.
            std::ofstream target(base_ / "outside.txt");
            target << "outside";
        }
        fs::create_symlink(base_ / "outside.txt", root_ / "link_out");
        // A relative target is resolved from the folder that holds the link, so this one leads to
        // A001.MOV on the card.
        fs::create_symlink("DCIM/A001.MOV", root_ / "link_rel");
    }

    void write(const std::string& relative, const std::string& content) const {
        writeFile(root_ / relative, content);
    }
    // Runs without a controller, so it cannot be stopped, and strictFail turns a vanished item
    // into an error instead of a shorter list.
    std::vector<SourceEntry> walk() const {
        std::vector<SourceEntry> entries;
        enumerateSourceEntries(root_, nullptr, MissingSourceFilePolicy::strictFail,
                               collectSourceEntries(entries));
        return entries;
    }
    // Returns a reference into the given list, so the list must outlive it. For an unknown path it
    // records a test failure and hands back the first entry, which means the list must not be
    // empty.
    const SourceEntry& entryFor(const std::vector<SourceEntry>& entries, const std::string& relative) const {
        for (const auto& entry : entries) {
            if (entry.relativePath == relative) {
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << relative;
        return entries.front();
    }

    // base_ and root_ are paths derived from this folder and stay empty until SetUp fills them.
    testsupport::TempDir scratch_;
    fs::path base_;
    fs::path root_;
};

struct ChangeCase {
    // Becomes the last part of the test name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    // Changes the card at its root; the second path is the folder around it.
    std::function<void(const fs::path&, const fs::path&)> change;
    // Compared as a whole list: an extra item, a missing one or a different order fails the case.
    // Empty means that no change may be reported.
    Changes expected;
};

class SourceChangeDetection : public SourceTree, public testing::WithParamInterface<ChangeCase> {};

TEST_P(SourceChangeDetection, ReportsExactlyTheChangedItemsInPathOrder) {
    const auto initial = walk();
    GetParam().change(root_, base_);
    CopyRunController control;
    // The rescan runs with and without a controller, and both must give the same list. The first
    // call must leave the disk as it is for the second to agree.
    EXPECT_EQ(detectSourceChanges(initial, root_, &control), GetParam().expected);
    EXPECT_EQ(detectSourceChanges(initial, root_, nullptr), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SourceChangeDetection,
    testing::Values(
        ChangeCase{"Nothing", [](const fs::path&, const fs::path&) {}, {}},
        ChangeCase{"SameSizeNewDate",
                   [](const fs::path& root, const fs::path&) {
                       // "AAAA" is as long as "aaaa", so the size stays at 4 and the new date is
                       // what gives the change away.
                       writeFile(root / "DCIM/A001.MOV", "AAAA");
                       touchLater(root / "DCIM/A001.MOV");
                   },
                   {{"DCIM/A001.MOV", ChangeKind::modified}}},
        ChangeCase{
            "NewSize",
            [](const fs::path& root, const fs::path&) { writeFile(root / "AUDIO/take.wav", "longer"); },
            {{"AUDIO/take.wav", ChangeKind::modified}}},
        ChangeCase{"DeletedAndCreated",
                   [](const fs::path& root, const fs::path&) {
                       // Removed and added items share one list sorted by path, so A002 (removed)
                       // stands before A003 (added).
                       fs::remove(root / "DCIM/A002.MOV");
                       writeFile(root / "DCIM/A003.MOV", "cccc");
                   },
                   {{"DCIM/A002.MOV", ChangeKind::removed}, {"DCIM/A003.MOV", ChangeKind::added}}},
        ChangeCase{"Renamed",
                   [](const fs::path& root, const fs::path&) {
                       // A rename has no kind of its own; it shows up as the old path removed and
                       // the new path added.
                       fs::rename(root / "DCIM/A002.MOV", root / "DCIM/B002.MOV");
                   },
                   {{"DCIM/A002.MOV", ChangeKind::removed}, {"DCIM/B002.MOV", ChangeKind::added}}},
        ChangeCase{"FolderGainedAndLostFiles",
                   [](const fs::path& root, const fs::path&) {
                       // Both folders get a new date of their own from this, yet the expected list
                       // names just the files inside them.
                       writeFile(root / "EMPTY/new.wav", "n");
                       fs::remove(root / "AUDIO/take.wav");
                   },
                   {{"AUDIO/take.wav", ChangeKind::removed}, {"EMPTY/new.wav", ChangeKind::added}}},
        ChangeCase{"FileReplacedByFolder",
                   [](const fs::path& root, const fs::path&) {
                       // The path survives with another type, which counts as one modified item
                       // and not as a removal plus an addition.
                       fs::remove(root / "DCIM/A001.MOV");
                       fs::create_directory(root / "DCIM/A001.MOV");
                   },
                   {{"DCIM/A001.MOV", ChangeKind::modified}}},
        ChangeCase{"LinkPointedElsewhere",
                   [](const fs::path& root, const fs::path&) { relink(root / "link_rel", "DCIM/A002.MOV"); },
                   {{"link_rel", ChangeKind::modified}}},
        ChangeCase{"LinkTargetGoneButLinkKept",
                   [](const fs::path&, const fs::path& base) { fs::remove(base / "outside.txt"); },
                   {}},
        ChangeCase{
            "PlainByteOrder",
            [](const fs::path& root, const fs::path&) {
                // Byte order puts capitals before small letters: B is 0x42, D 0x44, Z 0x5A and a
                // 0x61. The accented name starts with 0xC3 and comes last, which holds only if
                // bytes are compared as unsigned values.
                for (const char* name : {"Zeta", "alpha", "Beta", "DCIM/A001.MOV.bak", "\xC3\xA9t\xC3\xA9"}) {
                    writeFile(root / name, "x");
                }
            },
            {{"Beta", ChangeKind::added},
             {"DCIM/A001.MOV.bak", ChangeKind::added},
             {"Zeta", ChangeKind::added},
             {"alpha", ChangeKind::added},
             {"\xC3\xA9t\xC3\xA9", ChangeKind::added}}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

struct EntryCase {
    const char* name;
    std::string relative;
    std::function<void(const fs::path&, const fs::path&)> change;
    bool changed;
};

class SingleSourceEntry : public SourceTree, public testing::WithParamInterface<EntryCase> {};

TEST_P(SingleSourceEntry, TellsWhetherTheItemOnDiskChanged) {
    const auto entries = walk();
    // Copied before the change is made, so it keeps the old values. The check below gets no root
    // and has to find the item from this entry alone.
    const auto entry = entryFor(entries, GetParam().relative);
    GetParam().change(root_, base_);
    EXPECT_EQ(sourceEntryChanged(entry), GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(
    Items, SingleSourceEntry,
    testing::Values(
        EntryCase{"UnchangedFile", "DCIM/A001.MOV", [](const fs::path&, const fs::path&) {}, false},
        EntryCase{"DeletedFile", "DCIM/A002.MOV",
                  [](const fs::path& root, const fs::path&) { fs::remove(root / "DCIM/A002.MOV"); }, true},
        EntryCase{
            "UnreadableButUnchanged", "AUDIO/take.wav",
            [](const fs::path& root, const fs::path&) { ::chmod((root / "AUDIO/take.wav").c_str(), 0); },
            false},
        EntryCase{"NewDate", "DCIM/A001.MOV",
                  [](const fs::path& root, const fs::path&) { touchLater(root / "DCIM/A001.MOV"); }, true},
        EntryCase{"NewSize", "DCIM/A001.MOV",
                  [](const fs::path& root, const fs::path&) { writeFile(root / "DCIM/A001.MOV", "a"); },
                  true},
        EntryCase{"FolderWithNewContent", "EMPTY",
                  [](const fs::path& root, const fs::path&) { writeFile(root / "EMPTY/x", "x"); }, false},
        EntryCase{"FolderReplacedByFile", "EMPTY",
                  [](const fs::path& root, const fs::path&) {
                      // The folder must be gone before a file can take its path.
                      fs::remove_all(root / "EMPTY");
                      writeFile(root / "EMPTY", "");
                  },
                  true},
        EntryCase{"LinkKeptTargetGone", "link_out",
                  [](const fs::path&, const fs::path& base) { fs::remove(base / "outside.txt"); }, false},
        EntryCase{"LinkRetargeted", "link_rel",
                  [](const fs::path& root, const fs::path&) { relink(root / "link_rel", "elsewhere"); },
                  true},
        EntryCase{"LinkReplacedByFile", "link_out",
                  [](const fs::path& root, const fs::path&) {
                      // Without this removal, writing to the path could go through the link into
                      // outside.txt and leave the link in place.
                      fs::remove(root / "link_out");
                      writeFile(root / "link_out", "");
                  },
                  true}),
    [](const testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

TEST_F(SourceTree, StopRequestedEndsTheRescanWithCancelled) {
    const auto initial = walk();
    CopyRunController control;
    // Set before the rescan starts, so the call must throw instead of returning a list, even
    // though nothing on the card changed.
    control.requestStop();
    try {
        detectSourceChanges(initial, root_, &control);
        // Reached when the call returns normally. An exception of another type passes the handler
        // below and is reported by the test framework.
        FAIL() << "no error";
    } catch (const CopyError& error) {
        EXPECT_TRUE(error.isCancelled()) << error.description();
    }
}

TEST_F(SourceTree, VanishedRootFailsTheRescan) {
    const auto initial = walk();
    // A missing root has to be an error; a plain comparison would otherwise show the whole card as
    // removed.
    fs::remove_all(root_);
    EXPECT_THROW(detectSourceChanges(initial, root_, nullptr), CopyError);
}

TEST(SourceItemIdentity, ComparesTypeLinkSizeAndDate) {
    using namespace std::chrono;
    const platform::FileTime date{seconds(1'700'000'000) + nanoseconds(5)};
    // Filled by position, so the values must follow the field order of SourceEntry.
    const SourceEntry file{"/r/a", "a", false, false, 10, date, std::nullopt};
    struct Case {
        const char* name;
        SourceEntry earlier;
        SourceEntry later;
        bool same;
    };
    // Edits a copy and leaves the base entry alone, so a row differs from it just by what its edit
    // sets.
    auto with = [&](auto edit) {
        SourceEntry copy = file;
        edit(copy);
        return copy;
    };
    const std::vector<Case> cases = {
        {"equal", file, file, true},
        {"one nanosecond later", file, with([&](SourceEntry& e) { e.modifiedAt = date + nanoseconds(1); }),
         false},
        {"date lost", file, with([](SourceEntry& e) { e.modifiedAt.reset(); }), false},
        {"both dates absent", with([](SourceEntry& e) { e.modifiedAt.reset(); }),
         with([](SourceEntry& e) { e.modifiedAt.reset(); }), true},
        {"size", file, with([](SourceEntry& e) { e.fileSize = 11; }), false},
        {"became folder", file, with([](SourceEntry& e) { e.isDirectory = true; }), false},
        {"folder with new size and date", with([](SourceEntry& e) { e.isDirectory = true; }),
         with([&](SourceEntry& e) {
             // Size 10 against 99 and a date one second later still give the same item: for
             // folders these two values do not count. This agrees with the cases above where a
             // folder gains content.
             e.isDirectory = true;
             e.fileSize = 99;
             e.modifiedAt = date + seconds(1);
         }),
         true},
        {"link text", with([](SourceEntry& e) {
             // Size and date are equal on both sides here, so the link text alone, "x" against
             // "y", makes the difference.
             e.isSymbolicLink = true;
             e.linkTarget = "x";
         }),
         with([](SourceEntry& e) {
             e.isSymbolicLink = true;
             e.linkTarget = "y";
         }),
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSameSourceItem(c.earlier, c.later), c.same) << c.name;
    }
}

} // namespace
} // namespace brimvale

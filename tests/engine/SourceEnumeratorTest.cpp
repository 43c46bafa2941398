/*
 * Checks the walk that hands the items of a source folder to a visitor, along with two helpers
 * that classify errors and test whether a path exists. Tests build real files in a scratch folder
 * of their own, run enumerateSourceEntries and gather either the entries or the error it throws.
 * The system returns directory items in no fixed order, so results are compared as sets, as maps
 * or after sorting; the one order checked is that a folder precedes its contents. Several tests
 * change the tree, request a stop or throw from inside the visitor to reach states that exist only
 * while the walk is running.
 */
#include "engine/SourceEnumerator.h"

#include "engine/CopyRunController.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using testsupport::openDescriptorCount;

// A scratch folder with the shapes the enumerator meets: files, folders and links.
class TempTree {
public:
    const fs::path& root() const { return folder_.path(); }

    // Creates the parent folders first, since opening a stream does not. The unnamed stream is
    // closed at the end of its statement, so the contents are on disk when the path is returned.
    fs::path file(const std::string& relative, const std::string& contents = {}) const {
        const auto path = root() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    fs::path folder(const std::string& relative) const {
        fs::create_directories(root() / relative);
        return root() / relative;
    }
    // Stores the target text as given and does not check it, so a link may dangle or point to
    // itself. Failure is thrown because the fatal test macros cannot be used in a function that
    // returns a value.
    fs::path link(const std::string& relative, const std::string& target) const {
        const auto path = root() / relative;
        fs::create_directories(path.parent_path());
        if (::symlink(target.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("symlink failed");
        }
        return path;
    }

private:
    testsupport::TempDir folder_;
};

// Lets errors through, so a walk that fails also fails the test; tests that expect an error use
// enumerationError instead.
std::vector<SourceEntry> collect(const fs::path& root,
                                 MissingSourceFilePolicy policy = MissingSourceFilePolicy::strictFail) {
    std::vector<SourceEntry> entries;
    enumerateSourceEntries(root, nullptr, policy, collectSourceEntries(entries));
    return entries;
}

std::map<std::string, SourceEntry> byPath(const std::vector<SourceEntry>& entries) {
    std::map<std::string, SourceEntry> map;
    for (const auto& entry : entries) {
        // emplace keeps the first entry and returns false for a repeated path, which is how an
        // item listed twice is noticed.
        EXPECT_TRUE(map.emplace(entry.relativePath, entry).second) << "listed twice: " << entry.relativePath;
    }
    return map;
}

// A set hides order and duplicates alike. Tests that care about duplicates also use byPath or
// compare the number of entries.
std::set<std::string> pathsOf(const std::vector<SourceEntry>& entries) {
    std::set<std::string> paths;
    for (const auto& entry : entries) {
        paths.insert(entry.relativePath);
    }
    return paths;
}

// Each folder must come before everything inside it.
void expectFoldersBeforeContents(const std::vector<SourceEntry>& entries) {
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        position[entries[i].relativePath] = i;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& path = entries[i].relativePath;
        // Cuts the path at each slash in turn: "DCIM/100CANON/A001.MOV" looks up "DCIM" and then
        // "DCIM/100CANON". A path without a slash lies directly in the root and has no parent
        // entry to check.
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const auto parent = position.find(path.substr(0, slash));
            // Guards the use of the iterator on the next line. A failure here leaves this helper,
            // while the test that called it goes on.
            ASSERT_NE(parent, position.end()) << "no entry for the folder of " << path;
            EXPECT_LT(parent->second, i) << path;
        }
    }
}

// Returns nothing when the walk completes, otherwise the error as a CopyError. Errors thrown by
// the visitor are caught here too.
std::optional<CopyError> enumerationError(const fs::path& root, MissingSourceFilePolicy policy,
                                          const SourceEntryVisitor& visit,
                                          CopyRunController* control = nullptr) {
    try {
        enumerateSourceEntries(root, control, policy, visit);
        return std::nullopt;
    } catch (...) {
        // Has to be called inside the handler, while the exception is still the current one.
        return CopyError::fromCurrentException();
    }
}

const MissingSourceFilePolicy bothPolicies[] = {MissingSourceFilePolicy::strictFail,
                                                MissingSourceFilePolicy::skipMissing};

TEST(SourceEnumeratorTest, ListsEveryItemWithItsValuesEachFolderFirst) {
    TempTree tree;
    tree.file(".hidden", "abc");
    const auto clip = tree.file("DCIM/100CANON/A001.MOV", "hello world");
    tree.file("DCIM/100CANON/.A001.MOV.lock");
    tree.file("Project.fcpbundle/Contents/Info.plist", "<plist/>");
    tree.folder("EMPTY");
    const timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    // Done after the files are written, because a later write would replace the date. The second
    // of the two times is the modification date, and its nanoseconds must survive the walk.
    ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    const auto entries = collect(tree.root());
    EXPECT_EQ(pathsOf(entries),
              (std::set<std::string>{".hidden", "DCIM", "DCIM/100CANON", "DCIM/100CANON/A001.MOV",
                                     "DCIM/100CANON/.A001.MOV.lock", "Project.fcpbundle",
                                     "Project.fcpbundle/Contents", "Project.fcpbundle/Contents/Info.plist",
                                     "EMPTY"}));
    expectFoldersBeforeContents(entries);

    const auto map = byPath(entries);
    const auto& file = map.at("DCIM/100CANON/A001.MOV");
    EXPECT_EQ(file.url, tree.root() / "DCIM/100CANON/A001.MOV");
    EXPECT_FALSE(file.isDirectory);
    EXPECT_FALSE(file.isSymbolicLink);
    // "hello world" is 11 bytes long.
    EXPECT_EQ(file.fileSize, 11);
    EXPECT_EQ(file.linkTarget, std::nullopt);
    ASSERT_TRUE(file.modifiedAt.has_value());
    EXPECT_EQ(file.modifiedAt->time_since_epoch(),
              std::chrono::seconds(1700000000) + std::chrono::nanoseconds(123456789));
    EXPECT_EQ(map.at(".hidden").fileSize, 3);

    const auto& folder = map.at("DCIM");
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.isSymbolicLink);
    // Folders are listed with size 0, whatever size the file system keeps for them.
    EXPECT_EQ(folder.fileSize, 0);
    EXPECT_TRUE(folder.modifiedAt.has_value());
}

TEST(SourceEnumeratorTest, SymbolicLinksAreListedWithTheirTextAndNeverFollowed) {
    TempTree tree;
    tree.file("DCIM/A001.MOV", "x");
    // If the walk followed this link, "toFolder/A001.MOV" would turn up in the set of paths below.
    tree.link("toFolder", "DCIM");
    tree.link("dangling", "../nowhere/B001.MOV");
    tree.link("DCIM/absolute", (tree.root() / "DCIM/A001.MOV").string());
    // A link to itself can never be resolved, so listing it shows that the walk reads the link and
    // not its target.
    tree.link("loop", "loop");

    const auto entries = collect(tree.root());
    EXPECT_EQ(pathsOf(entries), (std::set<std::string>{"DCIM", "DCIM/A001.MOV", "toFolder", "dangling",
                                                       "DCIM/absolute", "loop"}));
    const auto map = byPath(entries);
    const struct {
        const char* path;
        std::string target;
    } links[] = {{"toFolder", "DCIM"},
                 {"dangling", "../nowhere/B001.MOV"},
                 {"DCIM/absolute", (tree.root() / "DCIM/A001.MOV").string()},
                 {"loop", "loop"}};
    for (const auto& link : links) {
        const auto& entry = map.at(link.path);
        EXPECT_TRUE(entry.isSymbolicLink) << link.path;
        EXPECT_FALSE(entry.isDirectory) << link.path;
        EXPECT_EQ(entry.linkTarget, link.target) << link.path;
        // The size of a link is the length of its text, so "DCIM" gives 4 even though it leads to
        // a folder.
        EXPECT_EQ(entry.fileSize, static_cast<std::int64_t>(link.target.size())) << link.path;
    }
}

TEST(SourceEnumeratorTest, EmptyRootVisitsNothing) {
    TempTree tree;
    int visits = 0;
    enumerateSourceEntries(tree.root(), nullptr, MissingSourceFilePolicy::strictFail,
                           [&](const SourceEntry&) { ++visits; });
    // The root itself is not handed to the visitor, just what lies in it.
    EXPECT_EQ(visits, 0);
}

TEST(SourceEnumeratorTest, NamesComeThroughAsBytes) {
    TempTree tree;
    // Names that break code which expects valid UTF-8, treats line ends as separators, trims
    // spaces or converts backslashes.
    const std::vector<std::string> names{"\xff\xfe-not-utf8.MOV", "line\nfeed.MOV", "carriage\rreturn.WAV",
                                         "  two leading spaces",  "back\\slash",    "#hash",
                                         "caf\xc3\xa9.jpg"};
    for (const auto& name : names) {
        // The name is also the content, so the size must equal the length of the name, which ties
        // the entry to its own file.
        tree.file("CARD/" + name, name);
    }
    const auto map = byPath(collect(tree.root()));
    for (const auto& name : names) {
        const auto found = map.find("CARD/" + name);
        ASSERT_NE(found, map.end()) << name;
        EXPECT_EQ(found->second.url.filename().native(), name);
        EXPECT_EQ(found->second.fileSize, static_cast<std::int64_t>(name.size()));
    }
}

TEST(SourceEnumeratorTest, FifoIsListedAsNeitherFolderNorLinkWithoutBlocking) {
    TempTree tree;
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a walk that
    // opened the pipe like a file would hang.
    ASSERT_EQ(::mkfifo((tree.root() / "pipe").c_str(), 0644), 0);
    tree.file("after/file", "1");
    const auto map = byPath(collect(tree.root()));
    ASSERT_TRUE(map.contains("pipe"));
    EXPECT_FALSE(map.at("pipe").isDirectory);
    EXPECT_FALSE(map.at("pipe").isSymbolicLink);
    EXPECT_EQ(map.at("pipe").linkTarget, std::nullopt);
    EXPECT_TRUE(map.contains("after/file"));
}

// The visitor deletes the other items of a folder whose names the walk has already read.
TEST(SourceEnumeratorTest, ItemsVanishingDuringTheWalkFollowThePolicy) {
    for (const auto policy : bothPolicies) {
        SCOPED_TRACE(std::string(rawValue(policy)));
        // Built anew for each policy, because the visitor empties the folder during the round.
        TempTree tree;
        for (int i = 0; i < 20; ++i) {
            tree.file("sub/file" + std::to_string(i), "data");
        }
        // A folder with content, so that a vanished folder is covered as well as vanished files.
        tree.file("sub/folder/inner", "data");
        tree.file("z-after", "data");

        std::vector<SourceEntry> visited;
        bool deleted = false;
        const auto error = enumerationError(tree.root(), policy, [&](const SourceEntry& entry) {
            visited.push_back(entry);
            // The slash in the prefix keeps the entry for "sub" itself from setting off the
            // deletion; it takes an item inside that folder. The flag makes it happen once per
            // round.
            if (!deleted && entry.relativePath.starts_with("sub/")) {
                deleted = true;
                for (const auto& item : fs::directory_iterator(tree.root() / "sub")) {
                    if (item.path() != entry.url) {
                        fs::remove_all(item.path());
                    }
                }
            }
        });
        // If the visitor never saw an item in "sub", nothing was deleted and the checks below
        // would mean nothing.
        ASSERT_TRUE(deleted);

        std::size_t subItems = 0;
        for (const auto& entry : visited) {
            subItems += entry.relativePath.starts_with("sub/") ? 1 : 0;
        }
        if (policy == MissingSourceFilePolicy::skipMissing) {
            // The message is built only if the check fails, and then error does hold a value.
            EXPECT_EQ(error, std::nullopt) << error->description();
            EXPECT_EQ(subItems, 1u);
            // This file lies outside the emptied folder, so the loss of items there must not cost
            // the rest of the tree.
            EXPECT_TRUE(pathsOf(visited).contains("z-after"));
        } else {
            ASSERT_TRUE(error.has_value());
            const auto* failure = error->operationFailure();
            ASSERT_NE(failure, nullptr) << error->description();
            EXPECT_EQ(failure->operation, "Read source folder");
            ASSERT_TRUE(failure->source.has_value());
            // Which item is found missing first depends on the directory order, so just its folder
            // is compared.
            EXPECT_EQ(failure->source->parent_path(), tree.root() / "sub");
            EXPECT_TRUE(isMissingFileError(*failure->underlying)) << failure->underlying->description();
            // The cause counts as a missing file, but the error wrapped around it does not: the
            // helper does not look inside an operation failure.
            EXPECT_FALSE(isMissingFileError(*error));
        }
    }
}

TEST(SourceEnumeratorTest, VisitorErrors) {
    TempTree tree;
    tree.file("a.txt");
    tree.file("b.txt");
    tree.file("c.txt");
    const struct {
        const char* name;
        MissingSourceFilePolicy policy;
        int errnoValue;
        bool ends;
    } cases[] = {
        {"missing under skipMissing drops the item", MissingSourceFilePolicy::skipMissing, ENOENT, false},
        {"missing under strictFail ends the walk", MissingSourceFilePolicy::strictFail, ENOENT, true},
        {"other errors end the walk under skipMissing", MissingSourceFilePolicy::skipMissing, EIO, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> visited;
        const auto error = enumerationError(tree.root(), c.policy, [&](const SourceEntry& entry) {
            if (entry.relativePath == "b.txt") {
                // Thrown before the path is recorded, so "b.txt" is absent from the visited list
                // in all cases. An ENOENT from the visitor is treated like an item that vanished,
                // which is why skipMissing drops it and goes on.
                throw CopyError::posix(c.errnoValue, entry.url);
            }
            visited.push_back(entry.relativePath);
        });
        if (c.ends) {
            ASSERT_TRUE(error.has_value()) << c.name;
            // The visitor's own error has to arrive as it was thrown, unlike errors from reading a
            // folder, which are wrapped as "Read source folder".
            ASSERT_NE(error->systemError(), nullptr) << c.name << ": must not be wrapped";
            EXPECT_EQ(error->systemError()->code, c.errnoValue) << c.name;
        } else {
            EXPECT_EQ(error, std::nullopt) << c.name;
            // The walk order within a folder is not fixed, so the names are sorted before they are
            // compared.
            std::sort(visited.begin(), visited.end());
            EXPECT_EQ(visited, (std::vector<std::string>{"a.txt", "c.txt"})) << c.name;
        }
    }
}

TEST(SourceEnumeratorTest, StopRequestEndsTheWalkAtTheNextItem) {
    TempTree tree;
    for (int i = 0; i < 5; ++i) {
        tree.file("f" + std::to_string(i));
    }
    CopyRunController controller;
    int visits = 0;
    const auto error = enumerationError(
        tree.root(), MissingSourceFilePolicy::skipMissing,
        [&](const SourceEntry&) {
            // The stop is requested during the second of five visits. That visit still finishes,
            // and the walk must end before a third, leaving the count at 2.
            if (++visits == 2) {
                controller.requestStop();
            }
        },
        &controller);
    ASSERT_TRUE(error.has_value());
    // Uses skipMissing on purpose of the same check: a stop is reported as a cancellation and is
    // not skipped like a missing item.
    EXPECT_TRUE(error->isCancelled()) << error->description();
    EXPECT_EQ(visits, 2);
}

TEST(SourceEnumeratorTest, RootThatCannotBeOpenedFailsAsUnreadable) {
    TempTree tree;
    const auto file = tree.file("plain.txt", "x");
    // One root does not exist and the other is a plain file. Both must fail under either policy,
    // so skipMissing does not excuse a missing root.
    for (const auto& root : {tree.root() / "missing", file}) {
        for (const auto policy : bothPolicies) {
            const auto error = enumerationError(root, policy, [](const SourceEntry&) {});
            ASSERT_TRUE(error.has_value()) << root;
            const auto* failure = error->operationFailure();
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->operation, "Read source folder");
            EXPECT_EQ(failure->source, root);
            EXPECT_EQ(failure->destination, std::nullopt);
            EXPECT_EQ(failure->underlying->domain(), ErrorDomain::cocoa);
            // Domain and code are the same for both roots, so this error does not tell a missing
            // root from one that is not a folder.
            EXPECT_EQ(failure->underlying->code(), 256);
        }
    }
}

// Result codes of the permission check, which runs in a child when we are root.
enum UnreadableOutcome { asExpected = 0, noError = 10, notAFailure, wrongOperation, wrongSource, wrongCause };

// Returns a code instead of using test macros, because a failure recorded in a forked child would
// be lost with it, while an exit status reaches the parent. The checks run from the outside in, so
// each pointer is tested before it is used.
int enumerateUnreadable(const fs::path& root, MissingSourceFilePolicy policy) {
    const auto error = enumerationError(root, policy, [](const SourceEntry&) {});
    if (!error) {
        return noError;
    }
    const auto* failure = error->operationFailure();
    if (!failure) {
        return notAFailure;
    }
    if (failure->operation != "Read source folder") {
        return wrongOperation;
    }
    // The error must name the folder that could not be read, not the root where the walk began.
    if (failure->source != root / "locked") {
        return wrongSource;
    }
    const auto* cause = failure->underlying->systemError();
    if (!cause || cause->domain != ErrorDomain::posix || cause->code != EACCES) {
        return wrongCause;
    }
    return asExpected;
}

TEST(SourceEnumeratorTest, UnreadableFolderFailsUnderBothPolicies) {
    TempTree tree;
    tree.file("locked/inside.MOV", "x");
    // The child below runs as another user and must be able to read the root. Otherwise the walk
    // would fail there and never reach "locked".
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    // Comes after the file inside is created, since a folder with mode 0 would refuse it to an
    // ordinary user.
    ASSERT_EQ(::chmod((tree.root() / "locked").c_str(), 0), 0);
    for (const auto policy : bothPolicies) {
        SCOPED_TRACE(std::string(rawValue(policy)));
        // An ordinary user is already bound by the permissions, so the check can run in this
        // process.
        if (::geteuid() != 0) {
            EXPECT_EQ(enumerateUnreadable(tree.root(), policy), asExpected);
            continue;
        }
        // Root reads every folder; an unprivileged child sees the permissions.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit on both paths, so it runs no destructors and cannot clean
        // up the tree that the parent still uses.
        if (child == 0) {
            const gid_t nobody = 65534;
            // The groups have to be dropped before the user id, because the process loses the
            // right to change them once it is no longer root. If a step fails, the child exits
            // with 99, which is none of the outcome codes.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0) {
                ::_exit(99);
            }
            ::_exit(enumerateUnreadable(tree.root(), policy));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status has meaning only for a child that ended normally, not for one killed by
        // a signal. A status of 13, for instance, would then stand for wrongSource.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), asExpected);
    }
}

TEST(SourceEnumeratorTest, DeepTreeIsWalkedCompletelyWithBoundedDescriptors) {
    TempTree tree;
    constexpr int depth = 100;
    std::string folder;
    std::set<std::string> expected;
    // Builds "d", "d/d" and so on down to 100 levels. Each level adds one folder and three files,
    // so 400 entries are expected.
    for (int level = 0; level < depth; ++level) {
        folder += folder.empty() ? "d" : "/d";
        expected.insert(folder);
        for (const char* name : {"a", "m", "z"}) {
            tree.file(folder + "/" + name, name);
            expected.insert(folder + "/" + name);
        }
    }
    // Taken after the tree is built and before the walk, so the difference measured later belongs
    // to the walk.
    const std::size_t baseline = openDescriptorCount();
    std::size_t most = baseline;
    std::vector<SourceEntry> entries;
    enumerateSourceEntries(tree.root(), nullptr, MissingSourceFilePolicy::strictFail,
                           [&](const SourceEntry& entry) {
                               // Measured inside the visitor, while the walk still holds its
                               // folders open; after the return the peak could no longer be seen.
                               most = std::max(most, openDescriptorCount());
                               entries.push_back(entry);
                           });
    // Comparing the counts catches an entry listed twice, which the set on the next line would
    // hide.
    EXPECT_EQ(entries.size(), expected.size());
    EXPECT_EQ(pathsOf(entries), expected);
    expectFoldersBeforeContents(entries);
    // The limit of 40 lies well below the 100 levels, so a walk that kept a descriptor open for
    // each level would fail.
    EXPECT_LE(most - baseline, 40U) << "one descriptor per level would need " << depth;
    EXPECT_EQ(openDescriptorCount(), baseline) << "descriptors leaked";
}

TEST(SourceEnumeratorTest, IsMissingFileError) {
    // The domain matters as well as the code, and just a plain system error counts. The last two
    // rows concern a missing source too, but one is a typed error and the other is wrapped, so
    // both expect false.
    const struct {
        const char* name;
        CopyError error;
        bool missing;
    } cases[] = {
        {"posix ENOENT", CopyError::posix(ENOENT), true},
        {"no such file", CopyError::cocoa(cocoa::fileNoSuchFile), true},
        {"read: no such file", CopyError::cocoa(cocoa::fileReadNoSuchFile), true},
        {"posix EACCES", CopyError::posix(EACCES), false},
        {"posix code 4 is not a missing file", CopyError::posix(EINTR), false},
        {"read unknown", CopyError::cocoa(cocoa::fileReadUnknown), false},
        {"typed source missing", SecureCopyError::sourceMissing("/x"), false},
        {"wrapped in Copy file",
         CopyError::operationFailure("Copy file", fs::path("/a"), fs::path("/b"), CopyError::posix(ENOENT)),
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isMissingFileError(c.error), c.missing) << c.name;
    }
}

TEST(SourceEnumeratorTest, ItemExistsOrIsSymbolicLink) {
    TempTree tree;
    const auto file = tree.file("file", "x");
    const auto folder = tree.folder("folder");
    // A link counts as existing even if it dangles or loops, because the link itself is looked at.
    // A path that leads through a file or a dangling link cannot be resolved and counts as absent.
    // The rows are evaluated in order, so the dangling link is already there for the last one.
    const struct {
        const char* name;
        fs::path path;
        bool exists;
    } cases[] = {
        {"file", file, true},
        {"folder", folder, true},
        {"link to file", tree.link("linkToFile", "file"), true},
        {"dangling link", tree.link("dangling", "missing"), true},
        {"link loop", tree.link("loop", "loop"), true},
        {"nothing", tree.root() / "missing", false},
        {"below a file", file / "child", false},
        {"inside a dangling link", tree.root() / "dangling/child", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(itemExistsOrIsSymbolicLink(c.path), c.exists) << c.name;
    }
}

} // namespace
} // namespace brimvale

/*
 * Checks in which order ffmpeg and ffprobe are looked for, and what does not count as a find. Each
 * table row lays out a scratch tree of resource, system and search path folders, then asks one
 * locator with the normal lookup and one restricted to the fixed places, and compares both with
 * the folder the row expects. Separate tests cover what a table cannot hold well: the working
 * directory, symbolic links and the standard paths of the running process.
 */
#include "media/ToolLocator.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace brimvale {
namespace {

using test::TempDir;

// Folders of a search layout, by short name.
struct Layout {
    // A reference, so the TempDir has to outlive the layout. The folders vanish with it in any
    // case.
    const TempDir& root;
    std::filesystem::path at(const std::string& folder) const { return root / folder; }
};

// What is placed under a tool's name. The latter two must be passed over even though the name
// exists.
enum class Kind { executable, plain, directory };

struct Placed {
    std::string folder;
    std::string name;
    Kind kind = Kind::executable;
};

void place(const Layout& layout, const Placed& item) {
    const auto path = layout.at(item.folder) / item.name;
    switch (item.kind) {
    case Kind::executable:
        test::writeScript(path, "exit 0\n");
        break;
    case Kind::plain:
        // Mode 0644 has no execute bit for anyone, so the file is refused even when the tests run
        // as root.
        test::writeFile(path, "not a program\n", 0644);
        break;
    case Kind::directory:
        // The execute bits set below mean "may be entered" on a directory, so a check of
        // permissions alone would take it for a program.
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0755);
        break;
    }
}

// PATH text with "@" standing for the layout root.
std::string expandPath(const std::string& text, const Layout& layout) {
    // The root is known only at run time, so the table writes "@/p1::@/p2" and the root's path is
    // put in for each "@". Empty pieces and relative entries pass through unchanged, because the
    // locator has to deal with them.
    std::string out;
    for (char c : text) {
        if (c == '@') {
            out += layout.root.path().string();
        } else {
            out += c;
        }
    }
    return out;
}

// A missing searchPath leaves the field unset, as when PATH is not in the environment, which
// differs from an empty text.
ToolLocator locatorFor(const Layout& layout, std::optional<std::string> searchPath) {
    ToolSearchPaths paths;
    paths.resourceDirectory = layout.at("resources");
    // The order matters: the LocalBeforeUsr case relies on "local" being asked first.
    paths.systemDirectories = {layout.at("local"), layout.at("usr")};
    if (searchPath) {
        paths.searchPath = expandPath(*searchPath, layout);
    }
    return ToolLocator(paths);
}

// One layout and its four expected answers. The expected values are folder names only; the test
// adds the tool's name and the root.
struct LookupCase {
    const char* name;
    std::vector<Placed> files;
    // May use "@" for the root; nullopt means that no search path is given.
    std::optional<std::string> searchPath;
    // Folder of the expected result; empty for none.
    std::string expectedFfmpeg;
    // Differs from the ffmpeg folder when the two tools are found in different places.
    std::string expectedFfprobe;
    // The media preview's: never through the search path, and a bundled ffprobe only beside a bundled
    // ffmpeg.
    std::string expectedPreviewFfmpeg;
    std::string expectedPreviewFfprobe;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

class ToolLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ToolLookupTest, FindsTheFirstExecutableCandidateInOrder) {
    const auto& c = GetParam();
    TempDir root;
    const Layout layout{root};
    // All folders exist in each case, so a row differs from the others only in the files it places
    // and in its search path.
    for (const char* folder : {"resources", "local", "usr", "p1", "p2", "p3"}) {
        std::filesystem::create_directories(layout.at(folder));
    }
    for (const auto& item : c.files) {
        place(layout, item);
    }
    const auto locator = locatorFor(layout, c.searchPath);
    // An empty folder name in the table means that no tool may be found. The return type is
    // spelled out because the two returns have different types.
    const auto expected = [&](const std::string& folder,
                              const char* tool) -> std::optional<std::filesystem::path> {
        if (folder.empty()) {
            return std::nullopt;
        }
        return layout.at(folder) / tool;
    };
    EXPECT_EQ(locator.ffmpegPath(), expected(c.expectedFfmpeg, "ffmpeg"));
    EXPECT_EQ(locator.ffprobePath(), expected(c.expectedFfprobe, "ffprobe"));
    // The preview's locator starts from the very same paths, search path included. Only the lookup
    // mode changes, so a different answer comes from the mode alone.
    ToolSearchPaths preview = locator.searchPaths();
    preview.lookup = ToolLookup::fixedPlacesOnly;
    EXPECT_EQ(ToolLocator(preview).ffmpegPath(), expected(c.expectedPreviewFfmpeg, "ffmpeg"));
    EXPECT_EQ(ToolLocator(preview).ffprobePath(), expected(c.expectedPreviewFfprobe, "ffprobe"));
    // Asking by name has to obey the restriction as well, not just the dedicated getters.
    EXPECT_EQ(ToolLocator(preview).locate("ffmpeg"), expected(c.expectedPreviewFfmpeg, "ffmpeg"));
}

// The ffprobe rows together fix its order: the resource folder first, then the folder of the
// ffmpeg that was found, then the system folders. With ffmpeg and ffprobe in p2 and another
// ffprobe in usr, the normal lookup answers p2, while the preview, which may not see p2, answers
// usr. An ffprobe in a search path folder without an ffmpeg beside it is not found at all.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ToolLookupTest,
    ::testing::Values(
        LookupCase{"ResourceFolderWins",
                   {{"resources", "ffmpeg"},
                    {"local", "ffmpeg"},
                    {"usr", "ffmpeg"},
                    {"resources", "ffprobe"},
                    {"usr", "ffprobe"}},
                   "@/p1",
                   "resources",
                   "resources",
                   "resources",
                   "resources"},
        LookupCase{"NonExecutableResourceCopyIsSkipped",
                   {{"resources", "ffmpeg", Kind::plain},
                    {"usr", "ffmpeg"},
                    {"resources", "ffprobe", Kind::plain},
                    {"usr", "ffprobe"}},
                   std::nullopt,
                   "usr",
                   "usr",
                   "usr",
                   "usr"},
        LookupCase{"DirectoryNamedLikeTheToolIsSkipped",
                   {{"local", "ffmpeg", Kind::directory}, {"usr", "ffmpeg"}},
                   std::nullopt,
                   "usr",
                   "",
                   "usr",
                   ""},
        LookupCase{"LocalBeforeUsr",
                   {{"local", "ffmpeg"}, {"usr", "ffmpeg"}},
                   std::nullopt,
                   "local",
                   "",
                   "local",
                   ""},
        LookupCase{"SearchPathAfterFixedFoldersEmptyPiecesIgnored",
                   {{"p2", "ffmpeg"}, {"p3", "ffmpeg"}},
                   "@/p1::@/p2:@/p3",
                   "p2",
                   "",
                   "",
                   ""},
        LookupCase{"FixedFolderBeforeSearchPath",
                   {{"p1", "ffmpeg"}, {"usr", "ffmpeg"}},
                   "@/p1",
                   "usr",
                   "",
                   "usr",
                   ""},
        LookupCase{"RelativeSearchPathEntryIsNeverUsed",
                   {{"p1", "ffmpeg"}, {"p3", "ffmpeg"}},
                   "p1:./p1:@/p3",
                   "p3",
                   "",
                   "",
                   ""},
        LookupCase{"OnlyRelativeEntriesMeansNone", {{"p1", "ffmpeg"}}, "p1:.", "", "", "", ""},
        LookupCase{"FfprobeBesideAnFfmpegFoundThroughSearchPath",
                   {{"p2", "ffmpeg"}, {"p2", "ffprobe"}, {"usr", "ffprobe"}},
                   "@/p1:@/p2",
                   "p2",
                   "p2",
                   "",
                   "usr"},
        LookupCase{"ResourceFfprobeWithoutResourceFfmpeg",
                   {{"resources", "ffprobe"}, {"usr", "ffmpeg"}, {"usr", "ffprobe"}},
                   std::nullopt,
                   "usr",
                   "resources",
                   "usr",
                   "usr"},
        LookupCase{
            "FfprobeFixedFolderWithoutAnyFfmpeg", {{"local", "ffprobe"}}, "@/p1", "", "local", "", "local"},
        LookupCase{"FfprobeIsNotSearchedInSearchPathDirectly", {{"p1", "ffprobe"}}, "@/p1", "", "", "", ""},
        LookupCase{"NothingAnywhere", {}, "@/p1:@/p2", "", "", "", ""},
        LookupCase{"SearchPathUnset", {{"p1", "ffmpeg"}}, std::nullopt, "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolLookupTest, RelativeEntryIsIgnoredEvenWhenItResolvesFromTheWorkingDirectory) {
    TempDir root;
    test::writeScript(root / "bin/ffmpeg", "exit 0\n");
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back as soon as the lookup
    // is done, before root is deleted.
    std::filesystem::current_path(root.path());
    ToolSearchPaths paths;
    // No system folders, so an ffmpeg installed on the machine cannot answer in place of the
    // relative entry.
    paths.systemDirectories = {};
    // From the current directory this leads to the script just written, so finding nothing means
    // the entry was refused, not that the file was missing.
    paths.searchPath = "bin";
    const auto found = ToolLocator(paths).ffmpegPath();
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, std::nullopt);
}

TEST(ToolLookupTest, SymbolicLinkToAnExecutableCountsAndDanglingLinkDoesNot) {
    TempDir root;
    test::writeScript(root / "real/ffmpeg-7", "exit 0\n");
    std::filesystem::create_directories(root / "good");
    std::filesystem::create_directories(root / "bad");
    std::filesystem::create_symlink(root / "real/ffmpeg-7", root / "good/ffmpeg");
    std::filesystem::create_symlink(root / "real/missing", root / "bad/ffmpeg");
    ToolSearchPaths paths;
    // The dangling link comes first: the search has to pass over it and go on, not stop there.
    paths.systemDirectories = {root / "bad", root / "good"};
    // The answer is the link's own path, not the ffmpeg-7 it points to.
    EXPECT_EQ(ToolLocator(paths).ffmpegPath(), root / "good/ffmpeg");
}

TEST(ToolLookupTest, StandardSearchUsesTheExecutablesShareFolderAndTheProcessPath) {
    const auto paths = ToolSearchPaths::standard();
    ASSERT_TRUE(paths.resourceDirectory.has_value());
    // On Linux this link names the running test binary, the same starting point the standard paths
    // are expected to use.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    // Two levels up from the binary and down again: a program at /opt/x/bin/app would look in
    // /opt/x/share/brimvale/bin.
    EXPECT_EQ(*paths.resourceDirectory,
              (executable.parent_path().parent_path() / "share" / "brimvale" / "bin").lexically_normal());
    EXPECT_EQ(paths.systemDirectories, (std::vector<std::filesystem::path>{"/usr/local/bin", "/usr/bin"}));
    const char* processPath = std::getenv("PATH");
    // Only presence is compared: an unset PATH must stay unset.
    EXPECT_EQ(paths.searchPath.has_value(), processPath != nullptr);
}

} // namespace
} // namespace brimvale

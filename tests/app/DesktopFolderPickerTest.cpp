// The application's folder chooser where no portal answers: a child process shows it, so that nothing it
// reads of a drive can hold up the window's thread.
#include "app/DesktopFolderPicker.h"

#include "platform/UiThread.h"
#include "support/DBusDaemon.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/FuseMount.h"
#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::processEventsUntil;

// A chooser played by a shell script in place of the program's own: it gets the request's arguments as
// the program would.
DesktopFolderPicker::Options scriptedChooser(const std::string& script) {
    DesktopFolderPicker::Options options;
    options.busAddress = testsupport::noBusAddress;
    options.chooserProgram = "/bin/sh";
    options.chooserPrefix = {"-c", script, "chooser"};
    return options;
}

FolderPickerRequest sourceRequest(std::vector<fs::path> candidates) {
    return {"Select Source", "Select a source", false, std::move(candidates)};
}

struct Answer {
    std::optional<fs::path> folder;
};

bool processIsGone(int pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(DesktopFolderPicker, WithoutAPortalAChildChoosesAtTheFirstFolderOfTheCandidates) {
    testsupport::TempDir disk;
    const fs::path media = disk.makeFolder("media");
    const fs::path home = disk.makeFolder("home");
    struct Case {
        const char* what;
        std::string script;
        std::optional<fs::path> folder;
    };
    // The child is told the role, the message, whether folders may be made and where to open.
    const std::string echoStart = "[ \"$1\" = --choose-folder ] && [ \"$2\" = 'Select Source' ] && "
                                  "[ \"$3\" = 'Select a source' ] && [ \"$4\" = 0 ] && printf %s \"$5\"";
    const Case cases[] = {
        {"a folder chosen", echoStart, media},
        {"cancelled", "exit 1", std::nullopt},
        {"the chooser failed after writing", "printf /somewhere; exit 3", std::nullopt},
        {"the chooser was killed", "kill -9 $$", std::nullopt},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        DesktopFolderPicker picker(scriptedChooser(entry.script));
        std::optional<Answer> answer;
        picker.chooseFolder(sourceRequest({disk / "gone", media, home}),
                            [&](std::optional<fs::path> folder) { answer = Answer{std::move(folder)}; });
        EXPECT_FALSE(answer) << "answered before the chooser did";
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }, 30s));
        EXPECT_EQ(answer->folder, entry.folder);
        EXPECT_FALSE(picker.isOpen());
    }
}

TEST(DesktopFolderPicker, AnOpenChooserIsReplacedByTheNextAndEndedWithThePicker) {
    testsupport::TempDir disk;
    auto picker = std::make_unique<DesktopFolderPicker>(scriptedChooser("exec sleep 600"));
    std::vector<std::optional<fs::path>> answers;
    const auto record = [&](std::optional<fs::path> folder) {
        answers.push_back(std::move(folder));
    };
    picker->chooseFolder(sourceRequest({disk.path()}), record);
    ASSERT_TRUE(processEventsUntil([&] { return picker->chooserProcessId() != 0; }, 30s));
    const int first = picker->chooserProcessId();
    // The window's loop goes on while the chooser is open.
    processEventsUntil([] { return false; }, 300ms);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(picker->isOpen());

    picker->chooseFolder(sourceRequest({disk.path()}), record);
    EXPECT_EQ(answers, (std::vector<std::optional<fs::path>>{std::nullopt}))
        << "the first chooser was not answered";
    EXPECT_TRUE(processIsGone(first)) << "the first chooser is still there";
    ASSERT_TRUE(processEventsUntil([&] { return picker->chooserProcessId() != 0; }, 30s));
    const int second = picker->chooserProcessId();
    picker.reset();
    EXPECT_TRUE(processIsGone(second)) << "the chooser outlived the picker";
    EXPECT_EQ(answers.size(), 1u);
}

// The last folder chosen is on a card whose root's stat hangs: the chooser opens at the next place after
// a bounded wait, and asking for it never waits for the card.
TEST(DesktopFolderPicker, OpensBesideACardWhoseRootHangs) {
    if (const std::string reason = testsupport::fuseUnavailableReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const platform::UiThread uiThread;
    testsupport::TempDir scratch;
    const fs::path card = scratch.makeFolder("card");
    const fs::path home = scratch.makeFolder("home");
    const fs::path log = scratch / "calls.log";
    const fs::path release = scratch / "release";
    const fs::path armed = scratch / "armed";
    const testsupport::FuseMount mount(
        "hanging_fs.py", card, scratch / "CARD",
        {log.native(), release.native(), "getattr:/", "armed:" + armed.native()});
    const testsupport::ReleaseAtEnd releaseAtEnd{release};
    ASSERT_TRUE(mount.mounted());
    testsupport::writeFile(armed, "");

    DesktopFolderPicker picker(scriptedChooser("printf %s \"$5\""));
    std::optional<Answer> answer;
    picker.chooseFolder(sourceRequest({mount.mountPoint(), home}),
                        [&](std::optional<fs::path> folder) { answer = Answer{std::move(folder)}; });
    ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }, 30s));
    EXPECT_EQ(answer->folder, home);
    EXPECT_GT(testsupport::linesStarting(testsupport::readFileOrEmpty(log), "stalled"), 0u)
        << "the card's root was not looked at";
    EXPECT_EQ(testsupport::linesStarting(testsupport::readFileOrEmpty(log), "returned"), 0u)
        << "the card answered early";
}

} // namespace
} // namespace brimvale

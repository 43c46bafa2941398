#pragma once

#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "support/AddToBatch.h"
#include "support/DropFolder.h"

#include <QObject>
#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>

namespace brimvale::testing {

// A clock the test moves by hand; read on the main thread only.
struct ManualClock {
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

    void advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    Clock clock() {
        return [this] {
            return now;
        };
    }
};

// Holds a run's reports until the test delivers them; filled from worker threads.
class HeldReports final {
public:
    void post(Task report, bool endsRun) {
        std::lock_guard lock(mutex_);
        reports_.push_back({std::move(report), endsRun});
        ++count_;
    }
    std::size_t count() const { return count_; }
    // Delivers the first held report that ends a run; false when none is held yet.
    bool deliverEnd() {
        Task task;
        {
            std::lock_guard lock(mutex_);
            const auto found =
                std::find_if(reports_.begin(), reports_.end(), [](const auto& r) { return r.second; });
            if (found == reports_.end()) {
                return false;
            }
            task = std::move(found->first);
            reports_.erase(found);
        }
        task();
        return true;
    }
    // Delivers every report still held, in the order they came.
    std::size_t deliverRest() {
        std::deque<std::pair<Task, bool>> reports;
        {
            std::lock_guard lock(mutex_);
            reports.swap(reports_);
        }
        for (auto& report : reports) {
            report.first();
        }
        return reports.size();
    }

private:
    std::mutex mutex_;
    std::deque<std::pair<Task, bool>> reports_;
    std::atomic<std::size_t> count_ = 0;
};

// A desktop that records what it was asked.
class RecordingDesktop final : public DesktopActions {
public:
    bool openFile(const std::filesystem::path& file) override {
        opened.push_back(file);
        return canOpen;
    }
    void revealItems(const std::vector<std::filesystem::path>& items, std::function<void()>) override {
        revealed.push_back(items);
    }

    bool canOpen = true;
    std::vector<std::filesystem::path> opened;
    std::vector<std::vector<std::filesystem::path>> revealed;
};

// Every file beneath a folder with its bytes, by relative path.
inline std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            contents[entry.path().lexically_relative(folder).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return contents;
}

// A model whose jobs copy real folders under a scratch disk, with a hand-moved clock.
class BatchFixture : public ::testing::Test, public ModelFixture {
public:
    void SetUp() override { makeModel(); }

    void makeModel(std::function<void(AppModel::Environment&)> adjust = {}) {
        auto env = environment();
        env.clock = clock.clock();
        env.jobEnvironment.clock = clock.clock();
        // The scratch disk is the system disk: no drive of it can vanish here.
        env.jobEnvironment.captureVolumeIdentity = [](const std::filesystem::path&) {
            return std::optional<CopyVolumeIdentity>();
        };
        env.preflightSystem.readVolume = roomyLocalVolume;
        env.desktop = desktop;
        if (adjust) {
            adjust(env);
        }
        model = std::make_unique<AppModel>(std::move(env));
        QObject::connect(model.get(), &AppModel::batchFinished,
                         [this](const QString& message) { finalMessages.push_back(message.toStdString()); });
    }

    // A card folder holding the given files (relative path to content).
    std::filesystem::path makeCard(const std::string& name, const std::map<std::string, std::string>& files) {
        const auto root = disk.makeFolder(name);
        for (const auto& [relative, content] : files) {
            std::filesystem::create_directories((root / relative).parent_path());
            std::ofstream(root / relative, std::ios::binary) << content;
        }
        return root;
    }

    // A card of `count` files of `size` bytes each, every file different.
    std::filesystem::path makeCardOfSize(const std::string& name, int count, std::size_t size) {
        std::map<std::string, std::string> files;
        for (int index = 0; index < count; ++index) {
            std::string content(size, '\0');
            for (std::size_t at = 0; at < size; ++at) {
                content[at] = static_cast<char>((at * 31 + static_cast<std::size_t>(index) * 7) % 251);
            }
            files["DCIM/CLIP" + std::to_string(index) + ".MOV"] = std::move(content);
        }
        return makeCard(name, files);
    }

    // Adds a job through the setup, as "Add To Batch" does; fails the test on an alert. The model has no
    // way to drop a backup destination once set, so jobs without one are added first.
    BatchJob* addJob(const std::filesystem::path& source, const std::filesystem::path& primary,
                     const std::optional<std::filesystem::path>& backup, const std::string& folderName,
                     ChecksumMode mode = ChecksumMode::md5) {
        model->setChecksumModeSelection(mode);
        model->setSelectedSourceURL(source);
        EXPECT_TRUE(testsupport::dropFolder(*model, DropRole::destination, primary));
        EXPECT_EQ(model->destinationURL(), primary);
        if (backup) {
            EXPECT_TRUE(testsupport::dropFolder(*model, DropRole::backupDestination, *backup));
            EXPECT_EQ(model->backupDestinationURL(), *backup);
        }
        return addJobToCurrentDestinations(folderName);
    }

    // Presses "Add To Batch" for the setup's current source and destinations; fails the test on an alert.
    BatchJob* addJobToCurrentDestinations(const std::string& folderName) {
        model->setFolderNameInput(folderName);
        const std::size_t before = model->jobs().size();
        EXPECT_TRUE(testsupport::addToBatch(*model));
        EXPECT_TRUE(answered([&] { return model->jobs().size() == before + 1; }));
        EXPECT_FALSE(model->isShowingAlert()) << model->alertMessage();
        EXPECT_EQ(model->jobs().size(), before + 1);
        return model->jobs().size() == before + 1 ? model->jobs().back() : nullptr;
    }

    // Resumes a waiting job and waits until its drives have answered and the resume has had its effect.
    bool resumeWaitingJob(const platform::Uuid& jobID) {
        model->resumeWaitingJob(jobID);
        return processEventsUntil([&] { return !model->isCheckingDrivesOf(jobID); },
                                  std::chrono::seconds(60));
    }

    // Whether `holds` comes true, or an alert shows, within a generous bound.
    bool answered(const std::function<bool()>& holds) {
        return processEventsUntil([&] { return holds() || model->isShowingAlert(); },
                                  std::chrono::seconds(60));
    }

    bool waitForBatchEnd(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        return processEventsUntil([this] { return !model->isBatchRunning(); }, timeout);
    }

    TempDir disk;
    ManualClock clock;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::unique_ptr<AppModel> model;
    std::vector<std::string> finalMessages;
};

// The checksum tool accepts every line of the manifest, run inside the job folder.
inline bool checksumToolAccepts(const std::filesystem::path& manifest) {
    const std::string tool = manifest.extension() == ".md5" ? "md5sum" : "sha256sum";
    return programSucceeds(
        {"env", "-C", manifest.parent_path().string(), tool, "--quiet", "-c", manifest.filename().string()});
}

} // namespace brimvale::testing

/*
 * Checks how the model's settings move between memory and the settings file: defaults for absent
 * keys, loading, writing from the setters, and the lists of recent destinations and copied
 * sources. The models use ModelFixture's settings file, while store() or a plain QSettings reads
 * and writes the same file from outside. A value has to be stored before makeModel() if the model
 * is to load it. Recent folders and newly remembered sources pass through background work, so the
 * tests process events until those arrive.
 */
#include "ModelTestSupport.h"
#include "model/AppModel.h"
#include "support/DropFolder.h"

#include <QSettings>
#include <gtest/gtest.h>
#include <sstream>

namespace brimvale {
namespace {

using testing::ModelFixture;

// Returns the raw contents. A file that cannot be opened gives an empty string, so a search in it
// fails without an exception.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream stream(path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

class PreferencesTest : public ::testing::Test, protected ModelFixture {
protected:
    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(environment()); }
    // Opens another store on the settings file at each call, apart from the one the model holds.
    // The stores are kept until the test ends, and held by pointer, so a returned reference stays
    // valid when the vector grows.
    PreferencesStore& store() {
        return *stores_.emplace_back(std::make_unique<PreferencesStore>(settingsFile));
    }

private:
    std::vector<std::unique_ptr<PreferencesStore>> stores_;
};

TEST_F(PreferencesTest, FreshModelHasTheDefaultsAndWritesNothingForAbsentKeys) {
    auto model = makeModel();
    EXPECT_EQ(model->checksumModeSelection(), ChecksumMode::md5);
    EXPECT_EQ(model->missingSourceFilePolicySelection(), MissingSourceFilePolicy::strictFail);
    EXPECT_TRUE(model->textReportsEnabled());
    EXPECT_FALSE(model->pdfReportsEnabled());
    EXPECT_TRUE(model->cameraMetadataInReportsEnabled());
    EXPECT_TRUE(model->timecodeInReportsEnabled());
    EXPECT_TRUE(model->pdfThumbnailsEnabled());
    EXPECT_FALSE(model->revealDestinationAfterCopy());
    EXPECT_FALSE(model->ejectSourceAfterCopy());
    EXPECT_FALSE(model->notificationsEnabled());
    EXPECT_TRUE(model->recentDestinationURLs().empty());
    EXPECT_FALSE(model->preflightSummary().has_value());
    // Loading must not write the defaults back, or an absent key could no longer be told from a
    // value that was chosen.
    for (const char* name : {"checksumMode", "missingSourceFilePolicy", "notificationsEnabled",
                             "textReportsEnabled", "pdfReportsEnabled", "cameraMetadataInReportsEnabled",
                             "timecodeInReportsEnabled", "pdfThumbnailsEnabled", "revealDestinationAfterCopy",
                             "ejectSourceAfterCopy", "recentDestinationPaths", "copiedSourceFingerprints"}) {
        EXPECT_FALSE(store().contains(name)) << name;
    }
}

// One stored value each: what the model shows after loading it and what stays stored.
struct LoadCase {
    const char* name;
    QVariant stored;
    // Turns the property under test into text, so one table can cover both the enum settings and
    // the switches.
    std::function<std::string(const AppModel&)> shown;
    std::string expectedShown;
    // Differs from the shown value when the stored text is invalid, because the model then falls
    // back to its default without touching the file.
    QVariant expectedStored;
};

std::string text(bool value) {
    return value ? "true" : "false";
}

TEST_F(PreferencesTest, LoadsValidValuesIgnoresInvalidOnesAndWritesBackAsTheRulesSay) {
    const auto checksum = [](const AppModel& m) {
        return std::string(rawValue(m.checksumModeSelection()));
    };
    const auto policy = [](const AppModel& m) {
        return std::string(rawValue(m.missingSourceFilePolicySelection()));
    };
    // Each switch row stores the opposite of that switch's default, so a value that was not loaded
    // is noticed. An invalid text shows the default, md5 or strictFail: "md5 " with its trailing
    // space shows as md5 and stays in the file with the space.
    const LoadCase cases[] = {
        {"checksumMode", "md5", checksum, "md5", "md5"},
        {"checksumMode", "sha256", checksum, "sha256", "sha256"},
        {"checksumMode", "none", checksum, "none", "none"},
        // Another letter case is not a mode: ignored, and not rewritten.
        {"checksumMode", "SHA256", checksum, "md5", "SHA256"},
        {"checksumMode", "md5 ", checksum, "md5", "md5 "},
        {"missingSourceFilePolicy", "skipMissing", policy, "skipMissing", "skipMissing"},
        {"missingSourceFilePolicy", "ignore", policy, "strictFail", "ignore"},
        // Presence, not truth, decides whether a stored switch applies.
        {"textReportsEnabled", false, [](const AppModel& m) { return text(m.textReportsEnabled()); }, "false",
         false},
        {"pdfReportsEnabled", true, [](const AppModel& m) { return text(m.pdfReportsEnabled()); }, "true",
         true},
        {"cameraMetadataInReportsEnabled", false,
         [](const AppModel& m) { return text(m.cameraMetadataInReportsEnabled()); }, "false", false},
        {"timecodeInReportsEnabled", false,
         [](const AppModel& m) { return text(m.timecodeInReportsEnabled()); }, "false", false},
        {"pdfThumbnailsEnabled", false, [](const AppModel& m) { return text(m.pdfThumbnailsEnabled()); },
         "false", false},
        {"revealDestinationAfterCopy", true,
         [](const AppModel& m) { return text(m.revealDestinationAfterCopy()); }, "true", true},
        {"ejectSourceAfterCopy", true, [](const AppModel& m) { return text(m.ejectSourceAfterCopy()); },
         "true", true},
        // Stored true stands even if the desktop would not allow notifications now.
        {"notificationsEnabled", true, [](const AppModel& m) { return text(m.notificationsEnabled()); },
         "true", true},
    };
    for (const LoadCase& row : cases) {
        SCOPED_TRACE(std::string(row.name) + "=" + row.stored.toString().toStdString());
        {
            // Clearing removes the key of the row before, so the model finds just one setting. The
            // inner block ends before the model is built because QSettings writes its pending
            // changes when it is destroyed.
            QSettings settings(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
            settings.clear();
            // The key in the file is longer than the short name: checksumMode is stored as
            // Brimvale.preferences.checksumMode.
            settings.setValue(PreferencesStore::key(row.name), row.stored);
        }
        auto model = makeModel();
        EXPECT_EQ(row.shown(*model), row.expectedShown);
        QSettings settings(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
        // Both sides are compared as text because an INI file does not keep a value's type, and a
        // bool can come back from it as a string.
        EXPECT_EQ(settings.value(PreferencesStore::key(row.name)).toString(), row.expectedStored.toString());
    }
}

TEST_F(PreferencesTest, EverySetterWritesItsKeyAtOnceEvenWithTheSameValue) {
    auto model = makeModel();
    struct SetterCase {
        const char* name;
        std::function<void()> writeCurrentValue;
        // Equals the property's default, which the model still holds because the file had no
        // settings when it was built.
        bool expectedStored;
    };
    // The stored value is made to disagree first; writing the property's own value must restore it.
    const SetterCase cases[] = {
        {"textReportsEnabled", [&] { model->setTextReportsEnabled(model->textReportsEnabled()); }, true},
        {"pdfReportsEnabled", [&] { model->setPdfReportsEnabled(model->pdfReportsEnabled()); }, false},
        {"cameraMetadataInReportsEnabled",
         [&] { model->setCameraMetadataInReportsEnabled(model->cameraMetadataInReportsEnabled()); }, true},
        {"timecodeInReportsEnabled",
         [&] { model->setTimecodeInReportsEnabled(model->timecodeInReportsEnabled()); }, true},
        {"pdfThumbnailsEnabled", [&] { model->setPdfThumbnailsEnabled(model->pdfThumbnailsEnabled()); },
         true},
        {"revealDestinationAfterCopy",
         [&] { model->setRevealDestinationAfterCopy(model->revealDestinationAfterCopy()); }, false},
        {"ejectSourceAfterCopy", [&] { model->setEjectSourceAfterCopy(model->ejectSourceAfterCopy()); },
         false},
    };
    for (const SetterCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Changes the file without the model's knowledge. For textReportsEnabled the model holds
        // true and the file now says false; a setter that skipped equal values would leave false
        // there.
        store().setBoolean(row.name, !row.expectedStored);
        row.writeCurrentValue();
        EXPECT_EQ(store().boolean(row.name), row.expectedStored);
    }
    // The same check for a text setting: the model is still at md5 while the file says none.
    store().setText("checksumMode", "none");
    model->setChecksumModeSelection(ChecksumMode::md5);
    EXPECT_EQ(store().text("checksumMode"), "md5");
    // Unlike the calls before it, this one changes the property, from strictFail.
    model->setMissingSourceFilePolicySelection(MissingSourceFilePolicy::skipMissing);
    EXPECT_EQ(store().text("missingSourceFilePolicy"), "skipMissing");
}

TEST_F(PreferencesTest, ValuesSurviveANewModelOnTheSameSettingsFile) {
    testing::TempDir folders;
    const auto destination = folders.makeFolder("Only Destination");
    {
        // This model is destroyed at the end of the block, so the next one can get these values
        // only from the settings file.
        auto model = makeModel();
        model->setChecksumModeSelection(ChecksumMode::sha256);
        model->setMissingSourceFilePolicySelection(MissingSourceFilePolicy::skipMissing);
        model->setTextReportsEnabled(false);
        model->setPdfReportsEnabled(true);
        model->setEjectSourceAfterCopy(true);
        // A single remembered destination is the case a settings file keeps without list markers.
        testsupport::dropFolder(*model, DropRole::destination, destination);
        model->rememberCopiedSource(folders.path());
        // Remembered once a worker has read the source's drive.
        ASSERT_TRUE(
            testsupport::processEventsUntil([&] { return model->copiedSourceFingerprints().size() == 1; }));
    }
    // The raw text is searched as well, because a round trip through the same code would still
    // succeed if the key's name or the value's spelling changed, and existing settings files would
    // then no longer load.
    const std::string onDisk = fileText(settingsFile);
    EXPECT_NE(onDisk.find("Brimvale.preferences.checksumMode=sha256"), std::string::npos) << onDisk;

    auto model = makeModel();
    EXPECT_EQ(model->checksumModeSelection(), ChecksumMode::sha256);
    EXPECT_EQ(model->missingSourceFilePolicySelection(), MissingSourceFilePolicy::skipMissing);
    EXPECT_FALSE(model->textReportsEnabled());
    EXPECT_TRUE(model->pdfReportsEnabled());
    EXPECT_TRUE(model->ejectSourceAfterCopy());
    // Shown once a worker has found the folder still there.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !model->recentDestinationURLs().empty(); }));
    EXPECT_EQ(model->recentDestinationURLs(), std::vector<std::filesystem::path>{destination});
    EXPECT_EQ(model->copiedSourceFingerprints().size(), 1u);
}

TEST_F(PreferencesTest, RecentDestinationsKeepOrderDropStaleEntriesAndAreCutToEightOnTheNextWrite) {
    testing::TempDir folders;
    std::vector<std::string> stored;
    for (int index = 0; index < 10; ++index) {
        stored.push_back(folders.makeFolder("dest" + std::to_string(index)).string());
    }
    const std::string aFile = folders.makeFile("a-file").string();
    const std::string missing = (folders / "missing").string();
    // Once both entries are in, the list runs dest0, dest1, dest2, a-file, dest3, missing, dest4
    // and on to dest9: twelve entries, ten of them folders. The second position counts the entry
    // added by the first.
    stored.insert(stored.begin() + 3, aFile);
    stored.insert(stored.begin() + 5, missing);
    store().setTextList("recentDestinationPaths", stored);

    auto model = makeModel();
    // All ten folders are expected in their stored order, since the limit of eight does not apply
    // on loading. Only the plain file and the missing folder are left out.
    std::vector<std::filesystem::path> expected;
    for (int index = 0; index < 10; ++index) {
        expected.push_back(folders / ("dest" + std::to_string(index)));
    }
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !model->recentDestinationURLs().empty(); }));
    EXPECT_EQ(model->recentDestinationURLs(), expected);
    // Not purged until a destination is remembered.
    EXPECT_EQ(store().textList("recentDestinationPaths"), stored);

    // An entry already in the list moves to the front, once.
    testsupport::dropFolder(*model, DropRole::destination, folders / "dest4/");
    // The dropped path ended in a slash, yet it has to match the stored dest4 and be written
    // without the slash. With dest4 in front, dest0 to dest3 and dest5 to dest7 fill the eight
    // places, so dest8 and dest9 are cut, and the two stale entries are gone.
    const std::vector<std::string> afterWrite = *store().textList("recentDestinationPaths");
    const std::vector<std::string> expectedPaths{(folders / "dest4").string(), (folders / "dest0").string(),
                                                 (folders / "dest1").string(), (folders / "dest2").string(),
                                                 (folders / "dest3").string(), (folders / "dest5").string(),
                                                 (folders / "dest6").string(), (folders / "dest7").string()};
    EXPECT_EQ(afterWrite, expectedPaths);
    EXPECT_EQ(model->recentDestinationURLs(),
              std::vector<std::filesystem::path>(expectedPaths.begin(), expectedPaths.end()));

    // Backups are remembered too.
    testsupport::dropFolder(*model, DropRole::backupDestination, folders / "dest9");
    // The previous write cut dest9, so it returns as a new entry, and an older one has to go for
    // the size to stay at eight.
    EXPECT_EQ(model->recentDestinationURLs().front(), folders / "dest9");
    EXPECT_EQ(model->recentDestinationURLs().size(), 8u);
}

TEST_F(PreferencesTest, FingerprintsLoadAsASetAndAreWrittenSortedWithoutRepetition) {
    // Out of order and with one value twice, so both the loading and the later writing have
    // something to put right.
    store().setTextList("copiedSourceFingerprints", {"b|x|1|0", "a|x|1|0", "b|x|1|0"});
    auto model = makeModel();
    EXPECT_EQ(model->copiedSourceFingerprints(), (std::set<std::string>{"a|x|1|0", "b|x|1|0"}));
    testing::TempDir source;
    // Remembering the same source twice must add a single fingerprint: two loaded and one new make
    // three.
    model->rememberCopiedSource(source.path());
    model->rememberCopiedSource(source.path());
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return model->copiedSourceFingerprints().size() == 3; }));
    // Read back from the file, because the model's std::set is sorted and free of repeats by its
    // type and would not show how the list was written.
    const auto written = *store().textList("copiedSourceFingerprints");
    ASSERT_EQ(written.size(), 3u);
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), 3u);
}

} // namespace
} // namespace brimvale

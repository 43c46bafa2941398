/*
 * Pins the text and order contracts of the engine's enumerations. One template helper takes a
 * hand-written table of values and stored texts and checks both directions, value to text and text
 * to value, plus altered spellings that must give nullopt. The remaining tests cover display
 * names, the sequence from allCases and equality of SourceFileChange. The tests share no state and
 * can run in any order.
 */
#include "engine/BatchJobStatus.h"
#include "engine/ChecksumMode.h"
#include "engine/CopyInspectResult.h"
#include "engine/CopyRecords.h"
#include "engine/FolderNamingMode.h"
#include "engine/MissingSourceFilePolicy.h"

#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {
namespace {

// Every case's stored text parses back to the case, and near misses parse to nothing.
template <class T> void expectRawValues(const std::vector<std::pair<T, std::string>>& table) {
    for (const auto& [value, text] : table) {
        EXPECT_EQ(rawValue(value), text);
        // An empty optional never equals a value, so a failed parse fails here without a separate
        // has_value check.
        EXPECT_EQ(fromRawValue<T>(text), value) << text;
        std::string upper = text;
        for (auto& c : upper) {
            // Passing a negative char to toupper is undefined behaviour, so the character goes
            // through unsigned char first.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // A text without lowercase letters equals its uppercase form and must parse, so the
        // nullopt check applies only when the two differ, as with "md5" and "MD5".
        if (upper != text) {
            EXPECT_EQ(fromRawValue<T>(upper), std::nullopt) << upper;
        }
        // Parsing must not trim: "done " and " done" are both refused although "done" is accepted.
        EXPECT_EQ(fromRawValue<T>(text + " "), std::nullopt) << text;
        EXPECT_EQ(fromRawValue<T>(" " + text), std::nullopt) << text;
    }
    EXPECT_EQ(fromRawValue<T>(""), std::nullopt);
}

TEST(ModelEnumerationsTest, RawValuesRoundTripExactly) {
    // The helper sees only the rows given here, so a new enumerator goes untested until its row is
    // added.
    expectRawValues<BatchJobStatus>({{BatchJobStatus::queued, "queued"},
                                     {BatchJobStatus::copying, "copying"},
                                     {BatchJobStatus::verifying, "verifying"},
                                     {BatchJobStatus::done, "done"},
                                     {BatchJobStatus::failed, "failed"},
                                     {BatchJobStatus::cancelled, "cancelled"},
                                     {BatchJobStatus::waitingForDrive, "waitingForDrive"}});
    expectRawValues<ChecksumMode>(
        {{ChecksumMode::none, "none"}, {ChecksumMode::md5, "md5"}, {ChecksumMode::sha256, "sha256"}});
    expectRawValues<MissingSourceFilePolicy>({{MissingSourceFilePolicy::strictFail, "strictFail"},
                                              {MissingSourceFilePolicy::skipMissing, "skipMissing"}});
    expectRawValues<FolderNamingMode>(
        {{FolderNamingMode::manual, "manual"}, {FolderNamingMode::cameraRoll, "cameraRoll"}});
    // These stored texts are not the enumerator names: differentSize is kept as "Size mismatch",
    // space and capital included, so renaming an enumerator must leave its text alone.
    expectRawValues<CopyInspectIssue>({{CopyInspectIssue::missing, "Missing"},
                                       {CopyInspectIssue::differentSize, "Size mismatch"},
                                       {CopyInspectIssue::extra, "Extra"},
                                       {CopyInspectIssue::unreadable, "Unreadable"}});
    expectRawValues<SourceFileChange::Kind>({{SourceFileChange::Kind::added, "Added"},
                                             {SourceFileChange::Kind::modified, "Modified"},
                                             {SourceFileChange::Kind::removed, "Removed"}});
}

TEST(ModelEnumerationsTest, NearMissesConstructNothing) {
    // "MD5" and "SHA-256" are the display names of two modes, so this also keeps display text from
    // being accepted as stored text; "sha" shows that a prefix is not enough.
    const std::vector<std::string> notChecksumModes{"MD5", "Sha256", "SHA-256", "md5 ", "None", "sha"};
    for (const auto& text : notChecksumModes) {
        EXPECT_EQ(fromRawValue<ChecksumMode>(text), std::nullopt) << text;
    }
    // The enumerator's own name is refused because only "Size mismatch" stands for this case.
    EXPECT_EQ(fromRawValue<CopyInspectIssue>("differentSize"), std::nullopt);
    EXPECT_EQ(fromRawValue<CopyInspectIssue>("size mismatch"), std::nullopt);
    EXPECT_EQ(fromRawValue<SourceFileChange::Kind>("added"), std::nullopt);
    EXPECT_EQ(fromRawValue<BatchJobStatus>("waitingfordrive"), std::nullopt);
}

TEST(ModelEnumerationsTest, DisplayNames) {
    EXPECT_EQ(displayName(ChecksumMode::none), "No Checksum");
    EXPECT_EQ(displayName(ChecksumMode::md5), "MD5");
    EXPECT_EQ(displayName(ChecksumMode::sha256), "SHA-256");
    EXPECT_EQ(displayName(MissingSourceFilePolicy::strictFail), "Strict (Fail)");
    EXPECT_EQ(displayName(MissingSourceFilePolicy::skipMissing), "Skip Vanished Files");
    EXPECT_EQ(displayName(FolderNamingMode::manual), "Manual");
    EXPECT_EQ(displayName(FolderNamingMode::cameraRoll), "Date + Label");
}

TEST(ModelEnumerationsTest, AllCasesInDeclarationOrder) {
    const auto modes = allCases<ChecksumMode>();
    // Parentheses select the iterator-range constructor; braces would build a vector of two
    // iterators. The expected vector has its own parentheses because the macro would otherwise
    // split its arguments at the commas inside the braces.
    EXPECT_EQ(std::vector(modes.begin(), modes.end()),
              (std::vector{ChecksumMode::none, ChecksumMode::md5, ChecksumMode::sha256}));
    const auto policies = allCases<MissingSourceFilePolicy>();
    EXPECT_EQ(std::vector(policies.begin(), policies.end()),
              (std::vector{MissingSourceFilePolicy::strictFail, MissingSourceFilePolicy::skipMissing}));
    const auto naming = allCases<FolderNamingMode>();
    EXPECT_EQ(std::vector(naming.begin(), naming.end()),
              (std::vector{FolderNamingMode::manual, FolderNamingMode::cameraRoll}));
}

TEST(ModelEnumerationsTest, SourceFileChangesCompareByPathAndKind) {
    const SourceFileChange change{"DCIM/A001.MOV", SourceFileChange::Kind::modified};
    EXPECT_EQ(change, (SourceFileChange{"DCIM/A001.MOV", SourceFileChange::Kind::modified}));
    // Each unequal pair differs in one field only, here the kind and next the path, so an equality
    // that ignored either field would fail.
    EXPECT_NE(change, (SourceFileChange{"DCIM/A001.MOV", SourceFileChange::Kind::removed}));
    EXPECT_NE(change, (SourceFileChange{"DCIM/A002.MOV", SourceFileChange::Kind::modified}));
}

} // namespace
} // namespace brimvale

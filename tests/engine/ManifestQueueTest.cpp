#include "engine/ManifestQueue.h"

#include "CopyTestSupport.h"
#include "engine/ManifestReader.h"
#include "platform/Digest.h"
#include "platform/DirectoryHandle.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimvale {
namespace {

using copytest::digestHex;
using copytest::patternBytes;
using copytest::readAllRecords;
using copytest::ScratchDirectory;
using platform::DigestAlgorithm;
using platform::DirectoryHandle;

std::vector<std::byte> bytesOf(const std::string& text) {
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return {first, first + text.size()};
}

// Records hashed on the pool and records with known checksums, of every size up to the largest kept
// (enough of those to fill the waiting memory many times over), come out in the order they were added,
// each with its own checksum.
TEST(ManifestQueueTest, RecordsAreWrittenInTheOrderAddedWithTheirOwnChecksums) {
    for (const auto algorithm : {DigestAlgorithm::md5, DigestAlgorithm::sha256}) {
        SCOPED_TRACE(algorithm == DigestAlgorithm::md5 ? "md5" : "sha256");
        ScratchDirectory scratch;
        const auto folder = DirectoryHandle::open(scratch.path());
        std::vector<ManifestRecord> expected;
        std::vector<std::string> written;
        {
            ManifestWriter writer(folder, "m");
            writer.writeHeader(algorithm == DigestAlgorithm::md5 ? ChecksumMode::md5 : ChecksumMode::sha256);
            ManifestQueue queue(writer, algorithm, written);
            const std::size_t sizes[] = {0, 1, 4096, 65'537,
                                         static_cast<std::size_t>(ManifestQueue::maxContentsSize)};
            const std::size_t largest = std::size(sizes) - 1;
            std::size_t largeCount = 0;
            for (unsigned i = 0; i < 400; ++i) {
                const std::string path = "DCIM/" + std::to_string(i);
                if (i % 7 == 3) {
                    // Known already (a reused or imported file): it waits behind those being hashed.
                    const std::string checksum = digestHex(algorithm, std::to_string(i));
                    queue.add(path, checksum);
                    expected.push_back({checksum, path});
                    continue;
                }
                std::size_t size = sizes[i % std::size(sizes)];
                if (size == sizes[largest] && ++largeCount > 12) {
                    size = sizes[0];
                }
                const std::string contents = patternBytes(size, i);
                queue.addHashing(path, bytesOf(contents));
                expected.push_back({digestHex(algorithm, contents), path});
            }
            queue.flush();
            writer.close();
        }
        EXPECT_EQ(readAllRecords(folder, "m"), expected);
        ASSERT_EQ(written.size(), expected.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(written[i], expected[i].relativePath);
        }
    }
}

// A queue dropped with records still waiting (a stopped run) writes none of them and joins its threads.
TEST(ManifestQueueTest, DroppedQueueWritesNothingThatWasStillWaiting) {
    ScratchDirectory scratch;
    const auto folder = DirectoryHandle::open(scratch.path());
    std::vector<std::string> written;
    {
        ManifestWriter writer(folder, "m");
        writer.writeHeader(ChecksumMode::sha256);
        {
            ManifestQueue queue(writer, DigestAlgorithm::sha256, written);
            queue.add("first", digestHex(DigestAlgorithm::sha256, "first"));
            for (unsigned i = 0; i < 40; ++i) {
                queue.addHashing("waiting" + std::to_string(i), bytesOf(patternBytes(1000, i)));
            }
        }
        writer.close();
    }
    EXPECT_EQ(written, std::vector<std::string>{"first"});
    EXPECT_EQ(readAllRecords(folder, "m"),
              (std::vector<ManifestRecord>{{digestHex(DigestAlgorithm::sha256, "first"), "first"}}));
}

} // namespace
} // namespace brimvale

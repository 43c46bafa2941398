#include "model/DriveQuery.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// A question stuck in a drive costs the asker its limit and no more; its late answer still arrives, and
// while as many questions as allowed are stuck, a new one gets no answer at once and starts no thread.
TEST(DriveQueryTest, AStuckQuestionCostsItsLimitAndItsAnswerComesLate) {
    DriveQuery query;
    EXPECT_EQ(query.ask<int>([] { return 7; }, 5s), 7);

    std::promise<void> drive;
    std::shared_future<void> answers = drive.get_future().share();
    std::vector<std::future<int>> lateAnswers;
    std::vector<std::shared_ptr<std::promise<int>>> late;
    for (int index = 0; index < DriveQuery::maxStuck; ++index) {
        late.push_back(std::make_shared<std::promise<int>>());
        lateAnswers.push_back(late.back()->get_future());
        const auto askedAt = std::chrono::steady_clock::now();
        const std::optional<int> answer = query.ask<int>(
            [answers, index] {
                // Bounded, so a fault cannot hang the suite.
                answers.wait_for(20s);
                return index;
            },
            100ms, [promise = late.back()](int value) { promise->set_value(value); });
        EXPECT_FALSE(answer);
        EXPECT_LT(std::chrono::steady_clock::now() - askedAt, 5s);
    }
    bool asked = false;
    const auto askedAt = std::chrono::steady_clock::now();
    EXPECT_FALSE(query.ask<int>(
        [&asked] {
            asked = true;
            return 0;
        },
        5s));
    EXPECT_LT(std::chrono::steady_clock::now() - askedAt, 1s);
    EXPECT_FALSE(asked);

    drive.set_value();
    for (int index = 0; index < DriveQuery::maxStuck; ++index) {
        ASSERT_EQ(lateAnswers[static_cast<std::size_t>(index)].wait_for(20s), std::future_status::ready);
        EXPECT_EQ(lateAnswers[static_cast<std::size_t>(index)].get(), index);
    }
    // The stuck ones have ended: questions are asked again.
    const auto again = [&] {
        return query.ask<int>([] { return 8; }, 5s);
    };
    for (int attempt = 0; attempt < 100 && !again(); ++attempt) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(again(), 8);
}

} // namespace
} // namespace brimvale

#include "model/DriveQuery.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// Every outcome a question gets, in order, with how often its `done` ran.
struct Outcomes {
    std::mutex mutex;
    std::vector<DriveOutcome<int>> seen;
    std::vector<std::promise<void>> firsts;

    std::function<void(DriveOutcome<int>)> record(std::size_t index) {
        return [this, index](DriveOutcome<int> outcome) {
            std::lock_guard lock(mutex);
            seen.push_back(outcome);
            if (seen.size() <= firsts.size()) {
                firsts[index].set_value();
            }
        };
    }
};

// The test's thread waits for the one outcome, as no window's thread may.
DriveOutcome<int> outcomeOfQuestion(DriveQuery& query, std::function<int()> question,
                                    std::chrono::milliseconds limit) {
    auto outcome = std::make_shared<std::promise<DriveOutcome<int>>>();
    std::future<DriveOutcome<int>> ended = outcome->get_future();
    query.ask<int>(std::move(question), limit,
                   [outcome](DriveOutcome<int> given) { outcome->set_value(std::move(given)); });
    return ended.get();
}

// A question stuck in a drive ends its wait once when its time is up, never again when the drive answers
// late; while as many as allowed are stuck, a new one is refused before the ask returns and starts no
// thread; every ask returns at once however the drive behaves.
TEST(DriveQueryTest, EveryQuestionEndsOnceAnsweredTimedOutOrRefused) {
    DriveQuery query;
    std::promise<void> drive;
    std::shared_future<void> driveAnswers = drive.get_future().share();
    const auto hangingQuestion = [driveAnswers](int value) {
        return [driveAnswers, value] {
            // Bounded, so a fault cannot hang the suite.
            driveAnswers.wait_for(60s);
            return value;
        };
    };

    std::vector<std::shared_ptr<Outcomes>> stuck;
    for (int index = 0; index < DriveQuery::maxStuck; ++index) {
        auto outcomes = std::make_shared<Outcomes>();
        outcomes->firsts.resize(1);
        std::future<void> ended = outcomes->firsts[0].get_future();
        query.ask<int>(hangingQuestion(index), 1s, outcomes->record(0));
        // Returned before the wait it started has ended.
        EXPECT_NE(ended.wait_for(0s), std::future_status::ready);
        ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
        std::lock_guard lock(outcomes->mutex);
        ASSERT_EQ(outcomes->seen.size(), 1U);
        EXPECT_EQ(outcomes->seen[0].kind, DriveOutcomeKind::timedOut);
        EXPECT_FALSE(outcomes->seen[0].answer);
        stuck.push_back(outcomes);
    }

    std::atomic<bool> asked = false;
    DriveOutcome<int> refused{DriveOutcomeKind::answered, 0};
    int refusals = 0;
    query.ask<int>(
        [&asked] {
            asked = true;
            return 0;
        },
        10s,
        [&](DriveOutcome<int> outcome) {
            refused = outcome;
            ++refusals;
        });
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(refused.kind, DriveOutcomeKind::refused);
    EXPECT_FALSE(refused.answer);
    EXPECT_FALSE(asked);

    drive.set_value();
    // The stuck ones end: questions are asked and answered again, each once.
    DriveOutcome<int> again;
    for (int attempt = 0; attempt < 500; ++attempt) {
        again = outcomeOfQuestion(
            query, [] { return 8; }, 10s);
        if (again.kind != DriveOutcomeKind::refused) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(again.kind, DriveOutcomeKind::answered);
    EXPECT_EQ(again.answer, 8);
    // Their late answers came and went without a second outcome.
    for (const auto& outcomes : stuck) {
        std::lock_guard lock(outcomes->mutex);
        EXPECT_EQ(outcomes->seen.size(), 1U);
    }
}

// Questions that are slow but answer in time count as stuck only once their time is up: many asked
// together, as a window asks on a loaded machine, are all answered and none is refused.
TEST(DriveQueryTest, ManyQuestionsAnsweringInTimeAreAllAnswered) {
    DriveQuery query;
    std::promise<void> drive;
    std::shared_future<void> driveAnswers = drive.get_future().share();
    constexpr int asked = 3 * DriveQuery::maxStuck;
    std::vector<std::shared_ptr<Outcomes>> all;
    std::vector<std::future<void>> ended;
    for (int index = 0; index < asked; ++index) {
        auto outcomes = std::make_shared<Outcomes>();
        outcomes->firsts.resize(1);
        ended.push_back(outcomes->firsts[0].get_future());
        query.ask<int>(
            [driveAnswers, index] {
                driveAnswers.wait_for(60s);
                return index;
            },
            60s, outcomes->record(0));
        all.push_back(outcomes);
    }
    drive.set_value();
    for (int index = 0; index < asked; ++index) {
        SCOPED_TRACE("question " + std::to_string(index));
        ASSERT_EQ(ended[index].wait_for(60s), std::future_status::ready);
        std::lock_guard lock(all[index]->mutex);
        ASSERT_EQ(all[index]->seen.size(), 1U);
        EXPECT_EQ(all[index]->seen[0].kind, DriveOutcomeKind::answered);
        EXPECT_EQ(all[index]->seen[0].answer, index);
    }
}

// An answer within the limit is the one outcome; the clock that would end the wait later gives none.
TEST(DriveQueryTest, AnAnswerInTimeIsTheOnlyOutcome) {
    DriveQuery query;
    auto outcomes = std::make_shared<Outcomes>();
    outcomes->firsts.resize(1);
    std::future<void> ended = outcomes->firsts[0].get_future();
    query.ask<int>([] { return 7; }, 2s, outcomes->record(0));
    ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
    // Past that limit: the clock has ended a later question's wait, so it has passed the first one's.
    std::promise<void> drive;
    std::shared_future<void> driveAnswers = drive.get_future().share();
    EXPECT_EQ(outcomeOfQuestion(
                  query,
                  [driveAnswers] {
                      driveAnswers.wait_for(60s);
                      return 0;
                  },
                  2500ms)
                  .kind,
              DriveOutcomeKind::timedOut);
    drive.set_value();
    std::lock_guard lock(outcomes->mutex);
    ASSERT_EQ(outcomes->seen.size(), 1U);
    EXPECT_EQ(outcomes->seen[0].kind, DriveOutcomeKind::answered);
    EXPECT_EQ(outcomes->seen[0].answer, 7);
}

} // namespace
} // namespace brimvale

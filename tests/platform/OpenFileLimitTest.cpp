/*
 * Checks that raiseOpenFileLimit lifts the soft limit on open files to the hard one, returns it
 * and leaves the hard limit alone.
 */
#include "platform/OpenFileLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace brimvale::platform {
namespace {

// A soft limit below the hard one is raised to it; one already there stays.
TEST(OpenFileLimitTest, SoftLimitIsRaisedToTheHardLimit) {
    struct ::rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max < 64) {
        GTEST_SKIP() << "the hard limit on open files is too low to lower the soft one";
    }
    for (const rlim_t soft : {rlim_t{32}, original.rlim_max}) {
        SCOPED_TRACE(soft);
        // The hard limit is passed unchanged: an unprivileged process that lowers it cannot raise
        // it again.
        const struct ::rlimit lowered { soft, original.rlim_max };
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        EXPECT_EQ(raiseOpenFileLimit(), original.rlim_max);
        struct ::rlimit now {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, original.rlim_max);
        EXPECT_EQ(now.rlim_max, original.rlim_max);
    }
    // The limit holds for the whole process, so later tests need it restored.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
}

} // namespace
} // namespace brimvale::platform

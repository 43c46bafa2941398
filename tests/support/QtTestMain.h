#pragma once

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brimvale::testsupport {

// Runs every test with an application object of type Application alive on the main thread.
template <typename Application = QCoreApplication> int runTestsWithApplication(int argc, char** argv) {
    Application application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace brimvale::testsupport

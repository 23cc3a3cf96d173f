/*
 * Console test runner: prepares the test environment, then starts QCoreApplication, then runs the
 * gtest cases.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "test_environment.h"

int main(int argc, char** argv) {
    obroty::test::PrepareTestEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

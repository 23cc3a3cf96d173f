/*
 * Widget test runner: prepares the test environment, then starts QApplication so dialogs can show,
 * then runs the gtest cases.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "test_environment.h"

int main(int argc, char** argv) {
    obroty::test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The main of the test programs that play through Qt's audio output. It ends as a
// program normally does, so a fault in tearing the host down fails the test run.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

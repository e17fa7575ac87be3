// The main of the test programs that play through Qt's audio output.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Qt 6.4's PulseAudio backend now and then crashes in its own teardown after main
    // returns (its mainloop thread against static destruction); the verdict is in.
    std::fflush(nullptr);
    std::_Exit(status);
}

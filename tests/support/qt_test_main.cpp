// The main of the test programs that run on a Qt event loop: the program's own
// application name, so QStandardPaths finds the same folders the player uses (each
// test points the XDG directories at a temporary folder).

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Checks the text layout of a log record and the life of the log file: records before init are
 * dropped, init opens the file once, and a later run appends to it. AppLogger is used through
 * static calls, so its state outlasts a test and the fixture resets it on both sides. The tests
 * work on the app.log file in the application's data folder, which is emptied before each fixture
 * test.
 */
#include "services/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString logsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logs");
}

QString readLog()
{
    QFile f(logsDir() + QStringLiteral("/app.log"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

class AppLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLogger::_resetForTests();
        QDir(logsDir()).removeRecursively();
        // removeRecursively leaves a plain file standing, such as the blocker of an interrupted
        // failed-init test, so that is removed separately.
        QFile::remove(logsDir());
    }
    void TearDown() override { AppLogger::_resetForTests(); }
};

TEST(AppLoggerFormat, RecordLayout)
{
    const QDateTime t(QDate(2025, 3, 8), QTime(21, 7, 45, 118));
    struct Case {
        // The microseconds beyond the time's milliseconds, padded to three digits: 4 after .118
        // gives .118004, while 0 adds no digits at all.
        qint64 micro;
        std::optional<QString> error;
        std::optional<QString> trace;
        QString expected;
    } cases[] = {
        {204, std::nullopt, std::nullopt, "2025-03-08T21:07:45.118204 Logger initialized\n"},
        {0, std::nullopt, std::nullopt, "2025-03-08T21:07:45.118 Logger initialized\n"},
        {4, QStringLiteral("boom"), std::nullopt, "2025-03-08T21:07:45.118004 Logger initialized | error: boom\n"},
        {0, QStringLiteral("boom"), QStringLiteral("#0 a\n#1 b"),
         "2025-03-08T21:07:45.118 Logger initialized | error: boom\n#0 a\n#1 b\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppLogger::formatRecord(t, c.micro, QStringLiteral("Logger initialized"), c.error, c.trace),
                  c.expected);
}

TEST_F(AppLoggerTest, DropsEarlyRecordsOpensOnceAndAppends)
{
    AppLogger::_writeLine(QStringLiteral("before init"));
    AppLogger::init();
    AppLogger::init(); // a second init in the same run writes nothing
    AppLogger::_writeLine(QStringLiteral("Uncaught zone error"), QStringLiteral("bad state"), QStringLiteral("#0 f()"));

    QString log = readLog();
    EXPECT_FALSE(log.contains(QStringLiteral("before init")));
    EXPECT_EQ(log.count(QStringLiteral("Logger initialized")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral(" Uncaught zone error | error: bad state\n#0 f()\n")));
    // The fraction has three digits when the extra microseconds happen to be 0 and six otherwise,
    // so both must match.
    const QRegularExpression firstLine(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? Logger initialized\n)"));
    EXPECT_TRUE(firstLine.match(log).hasMatch()) << log.toStdString();

    // A later run appends and keeps the earlier lines.
    AppLogger::_resetForTests();
    AppLogger::init();
    log = readLog();
    EXPECT_EQ(log.count(QStringLiteral("Logger initialized")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("bad state")));
}

TEST_F(AppLoggerTest, FailedInitSaysSoAndDropsLaterRecords)
{
    // The parent folder may not exist yet, and without it the blocking file could not be created.
    QDir().mkpath(QFileInfo(logsDir()).absolutePath());
    QFile blocker(logsDir()); // a file where the directory belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    testing::internal::CaptureStderr();
    AppLogger::init();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to initialize logger: "), std::string::npos) << err;
    EXPECT_TRUE(AppLogger::filePath().isEmpty());
    AppLogger::_writeLine(QStringLiteral("Runloop error"), QStringLiteral("x"));
    EXPECT_TRUE(AppLogger::filePath().isEmpty());
    // Left behind, this plain file would keep a later init from making its folder here.
    QFile::remove(logsDir());
}

} // namespace

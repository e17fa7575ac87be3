/*
 * Exercises the coroutine helpers, the dialog bridge, the native channel hosts and the atomic file
 * writes. runTask drives a task to its end and hands back its value or exception, while spawn
 * starts a task nobody awaits, so those tests turn the event loop with pump or waitUntil before
 * looking at the effects. The logger and the dialog bridge are shared by the whole process, so the
 * tests using them reset the one and close the dialogs of the other before they end.
 */
#include "platform/channel/scripted_host.h"
#include "services/app_logger.h"
#include "utilities/async.h"
#include "utilities/atomic_write.h"
#include "utilities/my_show_dialog.h"

#include "../support/run_task.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using halvera::test::runTask;
using halvera::test::waitUntil;

namespace {

QCoro::Task<int> answerAfter(std::chrono::milliseconds wait, int value)
{
    co_await halvera::delay(wait);
    co_return value;
}

// Throws only after the delay, so the failure arises when the event loop resumes the task and not
// in the call that starts it.
QCoro::Task<void> failAfter(std::chrono::milliseconds wait)
{
    co_await halvera::delay(wait);
    throw std::runtime_error("disk on fire");
}

TEST(Async, WithTimeoutGivesTheValueOrNothing)
{
    // The waits and limits lie far apart, 10 ms against 500 and 400 ms against 30, so a slow
    // machine does not easily turn one outcome into the other.
    EXPECT_EQ(runTask(halvera::withTimeout(answerAfter(10ms, 7), 500ms)), std::optional<int>(7));
    EXPECT_EQ(runTask(halvera::withTimeout(answerAfter(400ms, 7), 30ms)), std::nullopt);
    // A task without a value has nothing to put in an optional, so the answer is a bool: true when
    // it ended in time.
    EXPECT_TRUE(runTask(halvera::withTimeout(halvera::delay(5ms), 500ms)));
    EXPECT_FALSE(runTask(halvera::withTimeout(halvera::delay(400ms), 20ms)));
    // A failure inside the time reaches the caller.
    EXPECT_THROW(runTask(halvera::withTimeout(failAfter(5ms), 500ms)), std::runtime_error);
}

TEST(Async, EscapedFailureOfADetachedTaskIsLogged)
{
    // The reset lets init open the log afresh, whatever an earlier test in this process left, so
    // that filePath() names a file to read below.
    AppLogger::_resetForTests();
    AppLogger::init();
    testing::internal::CaptureStderr();
    halvera::spawn(failAfter(1ms));
    halvera::test::pump(50ms);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Uncaught zone error: disk on fire"), std::string::npos);

    QFile log(AppLogger::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" Uncaught zone error | error: disk on fire\n#0 "))) << text.toStdString();
    AppLogger::_resetForTests();
}

TEST(MyShowDialog, DialogsStackAndEachCallEndsWhenItsDialogCloses)
{
    auto *bridge = DialogBridge::i();
    bool firstDone = false, secondDone = false;
    // The flag is a parameter, not a capture: captures live in the lambda object, which is gone
    // after this statement while the coroutine is still suspended. The parameter refers to a local
    // that outlives both dialogs.
    halvera::spawn([](bool &done) -> QCoro::Task<void> {
        co_await myShowDialog(QStringLiteral("first"));
        done = true;
    }(firstDone));
    halvera::spawn([](bool &done) -> QCoro::Task<void> {
        co_await myShowDialog(QStringLiteral("second"));
        done = true;
    }(secondDone));
    // No event loop turn is needed before this check, as a spawned task runs at once up to its
    // first suspension.
    EXPECT_EQ(bridge->messages(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    bridge->closeTop();
    EXPECT_TRUE(waitUntil([&] { return secondDone; }));
    EXPECT_FALSE(firstDone);
    EXPECT_EQ(bridge->messages(), QStringList{QStringLiteral("first")});

    bridge->closeTop();
    EXPECT_TRUE(waitUntil([&] { return firstDone; }));
    EXPECT_TRUE(bridge->messages().isEmpty());
    bridge->closeTop(); // nothing open: nothing happens
}

TEST(NativeChannelTest, ScriptedHostAnswersRecordsAndCallsBack)
{
    ScriptedHost host;
    // answer() sets a reply for the method, queueAnswers() a list that is used up: the first seek
    // below gets "not_playing", the second an invalid QVariant.
    host.answer(HostMethod::playWithLocalPath, QStringLiteral("error"));
    host.queueAnswers(HostMethod::seek, {QStringLiteral("not_playing")});
    host.fail(HostMethod::stop, QStringLiteral("device lost"));

    EXPECT_EQ(runTask(host.invokeMethod(HostMethod::playWithLocalPath, {{"path", "/a.mp3"}})).toString(),
              QStringLiteral("error"));
    EXPECT_EQ(runTask(host.invokeMethod(HostMethod::seek, {{"seconds", 3}})).toString(), QStringLiteral("not_playing"));
    EXPECT_FALSE(runTask(host.invokeMethod(HostMethod::seek, {{"seconds", 4}})).isValid());
    EXPECT_THROW(runTask(host.invokeMethod(HostMethod::stop)), NativeChannelError);
    // The failed stop is in the list too, so a call is recorded even when it ends in an exception.
    EXPECT_EQ(host.methodsCalled(),
              (QStringList{HostMethod::playWithLocalPath, HostMethod::seek, HostMethod::seek, HostMethod::stop}));
    EXPECT_EQ(host.callsOf(HostMethod::seek).at(1).arguments.value("seconds").toInt(), 4);

    // Calls from the host: the handler answers what it knows; anything else is nothing.
    int ended = 0;
    host.setMethodCallHandler([&](const QString &method, const QVariantMap &) -> QCoro::Task<QVariant> {
        if (method == HostMethod::songEnded)
            ++ended;
        co_return QVariant();
    });
    EXPECT_FALSE(runTask(host.callFromHost(HostMethod::songEnded)).isValid());
    EXPECT_FALSE(runTask(host.callFromHost(QStringLiteral("somethingElse"))).isValid());
    // Both calls above answer with an invalid QVariant, so only this count shows that the handler
    // was reached and told the two methods apart.
    EXPECT_EQ(ended, 1);
}

TEST(NativeChannelTest, UnavailableHostFailsEveryCallClearly)
{
    UnavailableHost host(QStringLiteral("test"));
    // Caught by hand because the error's method and message are checked, which EXPECT_THROW alone
    // does not allow.
    try {
        runTask(host.invokeMethod(HostMethod::trackPosition));
        FAIL() << "expected an error";
    } catch (const NativeChannelError &e) {
        EXPECT_EQ(e.method(), HostMethod::trackPosition);
        EXPECT_TRUE(e.message().contains(QStringLiteral("unavailable")));
    }
}

TEST(AtomicWrite, ReplacesWholeFilesAndKeepsUnreadableOnesAside)
{
    QTemporaryDir dir;
    // The folder "nested" does not exist yet, so the first write must also create it.
    const QString path = dir.filePath(QStringLiteral("nested/playlists.json"));
    QString error;
    ASSERT_TRUE(halvera::atomicWrite(path, "first", &error)) << error.toStdString();
    ASSERT_TRUE(halvera::atomicWrite(path, "second version", &error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second version"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));

    // A directory standing where the file belongs: the write fails, nothing is lost.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // The folder is given content so that the failed write can be shown to have left it whole.
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_FALSE(halvera::atomicWrite(blocked, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());

    // keepAside moves the file: the old path is free afterwards and the returned one holds the
    // same bytes.
    const QString aside = halvera::keepAside(path);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("second version"));
    // A second file kept aside in the same second gets its own name.
    ASSERT_TRUE(halvera::atomicWrite(path, "third", &error));
    const QString aside2 = halvera::keepAside(path);
    EXPECT_FALSE(aside2.isEmpty());
    EXPECT_NE(aside2, aside);
}

} // namespace

// Where the playing bar and the desktop's media controls put the position when it
// jumps without a poll: a seek, paused or playing, and another song made current
// while paused. The real window offscreen over real state objects; the frame
// publishes the player on this test's private session bus, read by a second
// connection as a desktop widget would.

#include "view_test_support.h"

#include "platform/mpris/mpris_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

using namespace halvera::test;
using namespace std::chrono_literals;

// Readable failure output for Qt texts.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kFixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);

// Records which tracks the service announced in PropertiesChanged.
class MetadataRecorder : public QObject {
    Q_OBJECT
public:
    QStringList trackIds;

public slots:
    void propertiesChanged(const QString &, const QVariantMap &changed, const QStringList &)
    {
        if (!changed.contains(QStringLiteral("Metadata")))
            return;
        const QVariantMap metadata = qdbus_cast<QVariantMap>(changed.value(QStringLiteral("Metadata")));
        trackIds.append(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path());
    }
};

class DesktopWidget {
public:
    DesktopWidget()
    {
        EXPECT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run this test under dbus-run-session";
        m_bus.connect(MprisService::kServiceName, MprisService::kObjectPath,
                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                      &recorder, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    ~DesktopWidget() { QDBusConnection::disconnectFromBus(kName); }

    qlonglong position()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(MprisService::kServiceName, MprisService::kObjectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << MprisService::kPlayerInterface << QStringLiteral("Position");
        QDBusPendingCall pending = m_bus.asyncCall(get);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        const QList<QVariant> answer = pending.reply().arguments();
        return answer.isEmpty() ? -1 : answer.first().value<QDBusVariant>().variant().toLongLong();
    }

    MetadataRecorder recorder;

private:
    static inline const QString kName = QStringLiteral("desktop-widget");
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName);
};

enum class Jump { seekAt75Percent, songSwappedIn };

struct PositionCase {
    const char *name;
    bool playing;      // during the jump; else paused
    Jump jump;
    QString seekReply; // the host's answer to "seek"; empty: it moved there
    QString elapsed;
    QString remaining;
    double slider;
    double desktopSeconds;
};

void PrintTo(const PositionCase &c, std::ostream *out) { *out << c.name; }

class PlayingBarPosition : public ::testing::TestWithParam<PositionCase> {};

// A press at `fraction` of the slider's groove, where the slider maps it to that
// fraction of its range.
void clickSliderAt(ViewHarness &view, QQuickItem *slider, double fraction)
{
    const auto *handle = slider->property("handle").value<QQuickItem *>();
    const double handleWidth = handle ? handle->width() : 0;
    const double groove = slider->property("availableWidth").toDouble() - handleWidth;
    const double x = slider->property("leftPadding").toDouble() + handleWidth / 2 + fraction * groove;
    const QPointF at = slider->mapToScene(QPointF(x, slider->height() / 2));
    QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

// A song of 0:30 stands at 0:08, playing or paused, when the position jumps. The
// handle, both times and the desktop's position show the new place at once.
TEST_P(PlayingBarPosition, FollowsAJumpAtOnce)
{
    const PositionCase &c = GetParam();
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("Half minute"), QStringLiteral("Ann"), std::nullopt, 30000},
                       {QStringLiteral("Other"), QStringLiteral("Bob"), std::nullopt, 30000}});
    // The host keeps one position: where the track was left, moved by the seeks.
    auto hostPosition = std::make_shared<double>(8.0);
    view.host().respond(HostMethod::trackPosition, [hostPosition](const QVariantMap &) { return QVariant(*hostPosition); });
    view.host().respond(HostMethod::seek, [hostPosition, reply = c.seekReply](const QVariantMap &arguments) {
        if (!reply.isEmpty())
            return QVariant(reply);
        *hostPosition = arguments.value(QStringLiteral("seconds")).toDouble();
        return QVariant(true);
    });
    view.start();
    DesktopWidget desktop;
    PlayerProviderMacos *player = PlayerProviderMacos::i();

    Preferences::setIsListView(true);
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songRow")));
    view.click(view.findWith(QStringLiteral("songRow"), "trackName", QStringLiteral("Half minute")));
    auto elapsed = [&] { return view.text(view.find(QStringLiteral("elapsedLabel"))); };
    ASSERT_TRUE(waitUntil([&] { return elapsed() == QStringLiteral("0:08"); }, 5s));
    if (!c.playing) {
        view.click(view.find(QStringLiteral("playButton")));
        ASSERT_TRUE(waitUntil([&] { return !player->isPlaying; }));
    }
    pump(400ms); // a poll that was on its way has come back

    QTemporaryDir added;
    switch (c.jump) {
    case Jump::seekAt75Percent:
        clickSliderAt(view, view.find(QStringLiteral("positionSlider")), 0.75);
        break;
    case Jump::songSwappedIn: {
        // What adding a folder in the library dialog does: the player's state is
        // cleared and the library rebuilt, here from one short real file.
        ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.flac"), added.filePath("tagged.flac")));
        LibraryProvider *library = LibraryProvider::i();
        runTask(library->addFolderPath(added.path()));
        player->clearState();
        runTask(library->createLibrary(false));
        ASSERT_TRUE(player->currentSong);
        ASSERT_EQ(player->currentSong->path, added.filePath("tagged.flac"));
        const QString trackId = MprisService::trackIdFor(player->currentSong->path).path();
        EXPECT_TRUE(waitUntil([&] { return desktop.recorder.trackIds.contains(trackId); }))
            << "the desktop is told of the new song";
        break;
    }
    }

    QQuickItem *slider = view.find(QStringLiteral("positionSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(waitUntil([&] { return elapsed() == c.elapsed; }, 1s)) << elapsed().toStdString();
    EXPECT_EQ(view.text(view.find(QStringLiteral("remainingLabel"))), c.remaining);
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), c.slider);
    EXPECT_EQ(player->isPlaying, c.playing);
    const double desktopSeconds = double(desktop.position()) / 1e6;
    EXPECT_GE(desktopSeconds, c.desktopSeconds);
    // Paused, the desktop's position holds; playing, it runs on with the clock.
    EXPECT_LT(desktopSeconds, c.desktopSeconds + (c.playing ? 2.0 : 0.001));
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, PlayingBarPosition,
    ::testing::Values(
        PositionCase{"SeekWhilePaused", false, Jump::seekAt75Percent, {}, "0:22", "0:08", 22, 22},
        // The host had dropped the track: the player keeps the place for the next play.
        PositionCase{"SeekWhilePausedWithNothingLoadedInTheHost", false, Jump::seekAt75Percent,
                     QStringLiteral("not_playing"), "0:22", "0:08", 22, 22},
        PositionCase{"SeekWhilePlaying", true, Jump::seekAt75Percent, {}, "0:22", "0:08", 22, 22},
        // A half-second song from its beginning: nothing elapsed, 0:00 left.
        PositionCase{"AnotherSongMadeCurrentWhilePaused", false, Jump::songSwappedIn, {}, "--:--", "0:00", 0, 0},
        // The host is paused on the old track while the player still counts as
        // playing; what the host says of that track is not the new song's position.
        PositionCase{"AnotherSongMadeCurrentWhilePlaying", true, Jump::songSwappedIn, {}, "--:--", "0:00", 0, 0}),
    [](const ::testing::TestParamInfo<PositionCase> &info) { return std::string(info.param.name); });

} // namespace

#include "playing_bar_position_test.moc"

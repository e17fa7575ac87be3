// The list model the song views read: after each change of the owner's list it
// tells the view exactly what happened, and keeps the playing row marked.

#include "view_test_support.h"

#include "view_models/song_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <algorithm>

using namespace halvera::test;

namespace {

class Notifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

SongPtr song(const QString &name)
{
    auto s = std::make_shared<Song>();
    s->trackName = name;
    s->path = QStringLiteral("/music/") + name + QStringLiteral(".flac");
    s->platform = kThisPlatform;
    return s;
}

QStringList shown(const SongListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.data(model.index(row), SongListModel::TrackNameRole).toString());
    return names;
}

class SongListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useTemporaryHome(m_home);
        NativeChannel::setInstance(std::make_shared<ScriptedHost>());
        for (int i = 0; i < 100; ++i)
            m_songs.append(song(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'))));
    }
    void TearDown() override { PlayerProviderMacos::_resetForTests(); }

    QTemporaryDir m_home;
    SongList m_songs;
};

// Each kind of change reaches the view as the smallest fitting notification (a few
// songs replaced in place are told row by row; one song taken out and put back
// elsewhere, as a drag does, is a row move; a new order of many is a layout change);
// the model tester checks every notification's consistency.
TEST_F(SongListModelTest, ChangesReachTheViewAsTheyHappened)
{
    enum Kind { inserted, removed, changed, rowMoved, moved, reset };
    struct Case {
        const char *name;
        std::function<void(SongList &)> edit;
        Kind kind;
    };
    const QList<Case> cases{
        {"append", [&](SongList &l) { l.append(song("g")); }, inserted},
        {"insert in the middle", [&](SongList &l) { l.insert(2, song("h")); }, inserted},
        {"remove in the middle", [](SongList &l) { l.remove(1, 2); }, removed},
        {"replace one song", [&](SongList &l) { l[3] = song("d2"); }, changed},
        {"replace two neighbours", [&](SongList &l) { l[10] = song("k1"); l[11] = song("k2"); }, changed},
        {"swap two neighbours", [](SongList &l) { std::swap(l[10], l[11]); }, rowMoved},
        {"drag one song down five rows", [](SongList &l) { std::rotate(l.begin() + 4, l.begin() + 5, l.begin() + 10); }, rowMoved},
        {"drag one song up to the top", [](SongList &l) { std::rotate(l.begin(), l.begin() + 30, l.begin() + 31); }, rowMoved},
        {"reverse", [](SongList &l) { std::reverse(l.begin(), l.end()); }, moved},
        {"clear", [](SongList &l) { l.clear(); }, removed},
        {"another list", [&](SongList &l) {
             l.clear();
             for (int i = 0; i < 90; ++i)
                 l.append(song(QStringLiteral("n%1").arg(i)));
         }, reset},
    };
    for (const Case &c : cases) {
        SongList list = m_songs;
        Notifier notifier;
        SongListModel model;
        model.setCustomSource([&list] { return &list; }, SongListModel::Selection::playerList, QString(), {&notifier});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy insertedSpy(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedSpy(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changedSpy(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy rowMovedSpy(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy movedSpy(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);

        c.edit(list);
        emit notifier.changed();
        QStringList expected;
        for (const SongPtr &s : list)
            expected.append(s->trackName);
        EXPECT_EQ(shown(model), expected) << c.name;
        EXPECT_EQ(insertedSpy.size(), c.kind == inserted ? 1 : 0) << c.name;
        EXPECT_EQ(removedSpy.size(), c.kind == removed ? 1 : 0) << c.name;
        EXPECT_EQ(changedSpy.size() > 0, c.kind == changed) << c.name;
        EXPECT_EQ(rowMovedSpy.size(), c.kind == rowMoved ? 1 : 0) << c.name;
        EXPECT_EQ(movedSpy.size(), c.kind == moved ? 1 : 0) << c.name;
        EXPECT_EQ(resetSpy.size(), c.kind == reset ? 1 : 0) << c.name;

        // Nothing changed since: another notification tells the view nothing.
        const auto count = [&] {
            return insertedSpy.size() + removedSpy.size() + changedSpy.size() + rowMovedSpy.size() + movedSpy.size()
                + resetSpy.size();
        };
        const auto before = count();
        emit notifier.changed();
        EXPECT_EQ(count(), before)
            << c.name;
    }
}

// The playing row: only in the list named like the player's list, found by path;
// a change of song updates exactly the two rows involved.
TEST_F(SongListModelTest, PlayingRowFollowsThePlayer)
{
    auto library = Playlist::create(QStringLiteral("LibraryPlaylist"), PlaylistType::all, m_songs);
    PlayerProviderMacos *player = PlayerProviderMacos::i();
    SongListModel named;
    named.setCustomSource([library] { return library->songList.get(); }, SongListModel::Selection::playerListNamed,
                          QStringLiteral("LibraryPlaylist"), {player});
    SongListModel any;
    any.setCustomSource([library] { return library->songList.get(); }, SongListModel::Selection::playerList, QString(),
                        {player});
    auto selected = [](const SongListModel &model) {
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row), SongListModel::SelectedRole).toBool())
                rows.append(row);
        return rows;
    };

    player->currentPlaylist = library;
    player->currentSong = m_songs[2];
    emit player->changed();
    EXPECT_EQ(selected(named), QList<int>{2});
    EXPECT_EQ(selected(any), QList<int>{2});

    QSignalSpy updates(&named, &QAbstractItemModel::dataChanged);
    player->currentSong = m_songs[4];
    emit player->changed();
    EXPECT_EQ(selected(named), QList<int>{4});
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(updates[1][0].toModelIndex().row(), 4);

    // Another file with the same path counts as the same song.
    auto twin = song("s004");
    player->currentSong = twin;
    emit player->changed();
    EXPECT_EQ(selected(named), QList<int>{4});

    // The player plays another list: only the unnamed rule still marks a row.
    player->currentPlaylist = Playlist::create(QStringLiteral("Playing Queue"), PlaylistType::playlist, m_songs);
    emit player->changed();
    EXPECT_TRUE(selected(named).isEmpty());
    EXPECT_EQ(selected(any), QList<int>{4});
}

} // namespace

#include "song_list_model_test.moc"

// The catalogue as this system's own audio host answers it when the user has not
// chosen and there is no window to ask in: the permission is refused and the runs
// complete without pictures.

#include "artwork_test_support.h"

#include "platform/audio/audio_host.h"
#include "preferences/preferences.h"

TEST_F(ArtworkTest, WithTheAudioHostTheRunsCompleteWithoutPictures)
{
    Preferences::loadFromFile(m_root.filePath(QStringLiteral("preferences.ini")));
    NativeChannel::setInstance(std::make_shared<AudioHost>());
    start();
    QList<Album> albums = {makeAlbum("X", "A"), makeAlbum("Y", "B", "https://c/own.jpg"), makeAlbum("Z", "C")};
    QList<Artist> artists = {makeArtist("A"), makeArtist("B")};
    int albumReports = 0;
    int artistReports = 0;
    runTask(service->fetchArtistImages(artists, [&] { ++artistReports; }));
    runTask(service->fetchAlbumsArtwork(albums, [&] { ++albumReports; }));

    EXPECT_EQ(artistReports, 2);
    EXPECT_EQ(albumReports, 2);
    EXPECT_EQ(albums[0].albumArt, std::nullopt);
    EXPECT_EQ(albums[1].albumArt, "https://c/own.jpg");
    EXPECT_EQ(artists[0].imageUrl, std::nullopt);
    EXPECT_TRUE(service->authorizationRequested);
    EXPECT_FALSE(service->musicAuthorized);
    EXPECT_TRUE(service->artworks.isEmpty());
    EXPECT_TRUE(service->artistImages.isEmpty());
    EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

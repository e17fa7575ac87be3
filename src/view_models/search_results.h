#pragma once

// The search page's state: its query, whether it shows suggestions (while the query
// is edited) or results (after a submit), and what matched. As a list model it is
// the list form of the results: the "Artists" title and one row per artist, then the
// "Songs" title and one row per song. The card form reads `artists` and `songs`.
//
// Suggestions: after the restore check, a query of fewer than two characters shows
// an empty page; otherwise the term is remembered and the query matched. Results:
// after the restore check the query is matched whatever its length.

#include "models/artist.h"
#include "models/song.h"
#include "view_models/artist_list_model.h"
#include "view_models/song_list_model.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class SearchResults : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // True after a submit, until the query is edited again.
    Q_PROPERTY(bool showingResults READ showingResults NOTIFY resultsChanged)
    // The page shows nothing at all (a suggestion for fewer than two characters).
    Q_PROPERTY(bool blank READ blank NOTIFY resultsChanged)
    Q_PROPERTY(bool hasArtists READ hasArtists NOTIFY resultsChanged)
    Q_PROPERTY(bool hasSongs READ hasSongs NOTIFY resultsChanged)
    Q_PROPERTY(ArtistListModel *artists READ artists CONSTANT)
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT)

public:
    static inline const QString kArtistsTitle = QStringLiteral("Artists");
    static inline const QString kSongsTitle = QStringLiteral("Songs");
    static inline const QString kNoResults = QStringLiteral("No results");

    enum Kind { ArtistsTitle, ArtistRow, SongsTitle, SongRow };
    Q_ENUM(Kind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        // The title, the artist's name or the song's title.
        TextRole,
        // The song's artists or the artist's song count.
        SubtitleRole,
        DurationTextRole,
        // The row's position within its piece (artists or songs).
        PieceIndexRole,
        SongRole,
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    explicit SearchResults(QObject *parent = nullptr);

    QString query() const { return m_query; }
    // The query as edited: suggestions for it.
    void setQuery(const QString &query);
    bool showingResults() const { return m_showingResults; }
    bool blank() const { return m_blank; }
    bool hasArtists() const { return !m_artists.isEmpty(); }
    bool hasSongs() const { return !m_songs.isEmpty(); }
    ArtistListModel *artists() { return &m_artistModel; }
    SongListModel *songs() { return &m_songModel; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The search box was submitted with `text`: the term is remembered and the page
    // opens on it.
    Q_INVOKABLE void open(const QString &text);
    // The query was submitted on the page (Enter).
    Q_INVOKABLE void submitQuery();
    // The clear button.
    Q_INVOKABLE void clear();
    // Taps: the artist opens in the "Artists" section; the song plays with the library
    // list as the player's list; "Play next" queues the song. The page closes after
    // the first two.
    Q_INVOKABLE void openArtist(int artistIndex);
    Q_INVOKABLE void playSong(int songIndex);
    Q_INVOKABLE void playNext(int songIndex);

signals:
    void queryChanged();
    void resultsChanged();

private:
    void _rebuild();
    void _show(const QList<Artist> &artists, const SongList &songs, bool blank);

    QString m_query;
    bool m_showingResults = false;
    bool m_blank = true;
    QList<Artist> m_artists;
    SongList m_songs;
    ArtistListModel m_artistModel;
    SongListModel m_songModel;
};

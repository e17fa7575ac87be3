#pragma once

// A list of albums for the views: the album overview (the albums passing the genre
// filter) or the open artist's album strip. Rows are read on demand; the model
// keeps its own copy of the list and replaces it when the library's list changed.

#include "models/album.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class AlbumListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Source source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Source {
        NoSource,
        // The album overview: the library's albums with a song passing the genre filter.
        FilteredAlbums,
        // Every album of the library whose artist is the open artist (letter case aside).
        SelectedArtistAlbums,
    };
    Q_ENUM(Source)

    enum Role {
        AlbumNameRole = Qt::UserRole + 1,
        ArtistNamesRole,
        // What the artwork view loads: a file:// or web address, or empty for the logo.
        ArtworkSourceRole,
        // "Open album NAME by ARTIST".
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    explicit AlbumListModel(QObject *parent = nullptr);

    Source source() const { return m_source; }
    void setSource(Source source);
    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The album a row shows (none outside the list).
    std::optional<Album> albumAt(int row) const;
    // Opens the row's album: it is shown and starts playing. From the artist's strip
    // the library screen also changes to "Albums", where the album is open.
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void refresh();

    // The reference an album's picture comes from: the artwork found for its key, else
    // the link stored on the album.
    static QString artworkOf(const Album &album);

signals:
    void sourceChanged();
    void countChanged();

private:
    void _replace(const QList<Album> &next);

    Source m_source = NoSource;
    QList<Album> m_rows;
    // What the strip was worked out from: the library's album list and the artist.
    const Album *m_stripFrom = nullptr;
    qsizetype m_stripFromSize = -1;
    std::optional<QString> m_stripArtist;
};

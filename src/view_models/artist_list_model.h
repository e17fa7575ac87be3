#pragma once

// A list of artists for the views: the artist overview (the artists passing the
// genre filter) or a list of the caller's own (the search results). Rows are read on
// demand; the model keeps its own copy of the list and replaces it when the owner's
// list changed.

#include "models/artist.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ArtistListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Source source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Source {
        NoSource,
        // The artist overview: the library's artists under the genre filter.
        FilteredArtists,
    };
    Q_ENUM(Source)

    enum Role {
        NameRole = Qt::UserRole + 1,
        // "N song(s)", or nothing when the count is unknown.
        SongCountRole,
        // The artist's picture: a web or file:// address, or empty for the logo.
        ImageSourceRole,
        // "Open artist NAME".
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    explicit ArtistListModel(QObject *parent = nullptr);

    Source source() const { return m_source; }
    void setSource(Source source);
    // A list of the caller's own: `list` answers it (null: none); refresh() reads it.
    void setCustomSource(std::function<const QList<Artist> *()> list);
    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    std::optional<Artist> artistAt(int row) const;
    // Shows the row's artist's songs in the "Artists" section (nothing plays).
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void refresh();

    // The reference an artist's picture comes from: the one stored on the artist,
    // else the one the catalogue found for the name.
    static QString imageOf(const Artist &artist);

signals:
    void sourceChanged();
    void countChanged();

private:
    Source m_source = NoSource;
    std::function<const QList<Artist> *()> m_list;
    QList<Artist> m_rows;
};

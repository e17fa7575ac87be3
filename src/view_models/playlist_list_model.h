#pragma once

// The user's playlists for the playlists section, in store order.

#include "models/playlist.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class PlaylistListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        // "Open playlist NAME".
        AccessibleLabelRole,
    };
    Q_ENUM(Role)

    explicit PlaylistListModel(QObject *parent = nullptr);

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows the row's playlist's songs.
    Q_INVOKABLE void open(int row);
    // Removes the row's playlist from the store (and its file).
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void refresh();

signals:
    void countChanged();

private:
    QList<PlaylistPtr> m_rows;
};

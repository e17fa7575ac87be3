#pragma once

// The library screen's selected section. Sections are plain names compared by
// equality; the screen shows the view of the selected one and an empty area for any
// other name. Lives in memory only: every start begins at "Playing Queue".

#include <QObject>
#include <QString>
#include <QStringList>

class MenuProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedItem READ selectedItem NOTIFY changed)
    Q_PROPERTY(QStringList sections READ sections CONSTANT)

public:
    static inline const QString kPlayingQueue = QStringLiteral("Playing Queue");
    static inline const QString kArtists = QStringLiteral("Artists");
    static inline const QString kAlbums = QStringLiteral("Albums");
    static inline const QString kSongs = QStringLiteral("Songs");
    static inline const QString kPlaylists = QStringLiteral("Playlists");

    explicit MenuProvider(QObject *parent = nullptr);

    // The instance the frame made (the QML singleton answers it); null without a frame.
    static MenuProvider *current();

    QString selectedItem() const { return m_selectedItem; }
    // The five section names in the order of their tabs.
    static QStringList sections();

    Q_INVOKABLE void setSelectedItem(const QString &name);
    // Back to "Playing Queue".
    Q_INVOKABLE void resetState();

signals:
    void changed();

private:
    QString m_selectedItem = kPlayingQueue;
};

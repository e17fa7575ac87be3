#pragma once

// What the views read of the library, with one change signal per property (emitted
// only when the value changed), and the library actions of the header menus and the
// empty screen.

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

class LibraryProvider;
class QQmlEngine;
class QJSEngine;

class LibraryView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Library)
    QML_SINGLETON
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(bool isBuilding READ isBuilding NOTIFY isBuildingChanged)
    // allSongList holds at least one song.
    Q_PROPERTY(bool hasSongs READ hasSongs NOTIFY hasSongsChanged)
    // The genre menu's items: "All", then the library's genres.
    Q_PROPERTY(QStringList genreItems READ genreItems NOTIFY genreItemsChanged)
    Q_PROPERTY(bool genreFilterActive READ genreFilterActive NOTIFY genreFilterActiveChanged)
    Q_PROPERTY(int folderCount READ folderCount NOTIFY folderCountChanged)
    // [{text, value}] of the sort menu, in order.
    Q_PROPERTY(QVariantList sortItems READ sortItems CONSTANT)

public:
    explicit LibraryView(QObject *parent = nullptr);
    static LibraryView *create(QQmlEngine *engine, QJSEngine *);

    bool isLoaded() const { return m_isLoaded; }
    bool isBuilding() const { return m_isBuilding; }
    bool hasSongs() const { return m_hasSongs; }
    QStringList genreItems() const { return m_genreItems; }
    bool genreFilterActive() const { return m_genreFilterActive; }
    int folderCount() const { return m_folderCount; }
    static QVariantList sortItems();

    // "All" clears the filter; any other item filters the songs, artists and albums.
    Q_INVOKABLE void filterByGenre(const QString &genre);
    // One of the sort menu's values; any other value does nothing.
    Q_INVOKABLE void sortSongs(const QString &value);

    // The sort menu's rule, for the view and for tests: applies `value` to `library`.
    static QCoro::Task<void> applySort(LibraryProvider *library, QString value);

signals:
    void isLoadedChanged();
    void isBuildingChanged();
    void hasSongsChanged();
    void genreItemsChanged();
    void genreFilterActiveChanged();
    void folderCountChanged();

private:
    void _sync();

    LibraryProvider *m_library;
    bool m_isLoaded = false;
    bool m_isBuilding = false;
    bool m_hasSongs = false;
    QStringList m_genreItems;
    bool m_genreFilterActive = false;
    int m_folderCount = 0;
};

#pragma once

// The real window rendered offscreen over real state objects: a temporary home with
// a real track database, the real frame and views, and a scripted host that records
// what the views ask of the player. Items are found by objectName and pressed with
// real mouse clicks, as a user would.

#include "app_frame.h"
#include "platform/channel/scripted_host.h"
#include "platform/folders/folder_bookmarks.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "providers/playlist_provider.h"
#include "services/artwork_service.h"
#include "services/library_database.h"
#include "settings/routes.h"

#include "../support/run_task.h"
#include "../support/temp_home.h"

#include <QAccessible>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <functional>

namespace halvera::test {

struct TrackSpec {
    QString title;
    std::optional<QString> artist = std::nullopt;
    std::optional<QString> genre = std::nullopt;
    qint64 durationMs = 180000;
    std::optional<QString> platform = QStringLiteral("macos");
    std::optional<QString> album = std::nullopt;
    std::optional<qint64> trackNumber = std::nullopt;
    std::optional<MeasuredPitch> measuredPitch = std::nullopt;
};

class ViewHarness {
public:
    ViewHarness()
    {
        useTemporaryHome(m_home);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
        QDir().mkpath(musicDir());
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        Preferences::setOnboardingCompleted(true);
        // The program counts every start; a first start never shows the rate prompt.
        Preferences::setAppOpenCount(1);
        m_host = std::make_shared<ScriptedHost>();
        m_host->answer(HostMethod::trackPosition, 0.0);
    }

    ~ViewHarness()
    {
        m_root.reset();
        LibraryProvider *library = LibraryProvider::i();
        waitUntil([library] { return library->loaded && !library->building; });
        PlaylistProvider *playlists = PlaylistProvider::i();
        waitUntil([playlists] { return !playlists->isLoading && !playlists->_isSaving(); });
    }

    QString musicDir() const { return m_home.filePath(QStringLiteral("music")); }
    ScriptedHost &host() { return *m_host; }

    // Stores songs in the track database and the music folder in the preferences, as
    // a scan would have left them.
    void storeLibrary(const QList<TrackSpec> &tracks)
    {
        QList<DbTrack> rows;
        int n = 0;
        for (const TrackSpec &track : tracks) {
            auto song = std::make_shared<Song>();
            song->trackName = track.title;
            song->artistNames = track.artist;
            song->genre = track.genre;
            song->trackDuration = track.durationMs;
            song->path = musicDir() + QStringLiteral("/%1.flac").arg(n++, 6, 10, QLatin1Char('0'));
            song->platform = track.platform;
            song->albumName = track.album;
            song->trackNumber = track.trackNumber;
            song->measuredPitch = track.measuredPitch;
            rows.append(DbTrack{song, 1, 1});
        }
        runTask(LibraryDatabase::i()->upsertTracks(rows));
        Preferences::setFolderPaths({musicDir()});
        Preferences::setBookmarks({folder_bookmarks::create(musicDir())});
    }

    // Starts the frame and waits until the library screen shows the loaded library.
    void start()
    {
        NativeChannel::setInstance(m_host);
        Routes::init();
        Routes::router()->go(Routes::root);
        m_root = std::make_unique<MyWindowsApp>();
        // Shown from the running event loop, as the program shows it.
        std::optional<bool> shown;
        QTimer::singleShot(0, [this, &shown]() { shown = m_root->show(); });
        ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
        ASSERT_TRUE(*shown);
        window()->resize(1280, 800);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        LibraryProvider *library = LibraryProvider::i();
        ASSERT_TRUE(waitUntil([library] { return library->loaded; }));
        pump(std::chrono::milliseconds(100));
    }

    QQuickWindow *window() const { return m_root->window(); }
    // A C++ singleton of the views, as the window's engine made it.
    template <typename T>
    T *singleton(const char *name) const
    {
        return m_root->engine()->singletonInstance<T *>(qmlTypeId("Halvera", 1, 0, name));
    }
    MyWindowsApp &root() { return *m_root; }

    // Visible items with this objectName, in tree order.
    QList<QQuickItem *> findAll(const QString &name, QQuickItem *under = nullptr) const
    {
        QList<QQuickItem *> found;
        collect(under ? under : window()->contentItem(), name, found);
        return found;
    }
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        const auto all = findAll(name, under);
        return all.isEmpty() ? nullptr : all.first();
    }
    // The visible item with this objectName whose `property` equals `value`.
    QQuickItem *findWith(const QString &name, const char *property, const QVariant &value) const
    {
        for (QQuickItem *item : findAll(name))
            if (item->property(property) == value)
                return item;
        return nullptr;
    }
    // Any object with this objectName (popups and dialogs are objects, not items):
    // the first one whose `visible` is true, else the first one found.
    QObject *findObject(const QString &name) const
    {
        const auto all = window()->findChildren<QObject *>(name);
        for (QObject *object : all)
            if (object->property("visible").toBool())
                return object;
        return all.isEmpty() ? nullptr : all.first();
    }
    // Whether a popup with this objectName is open (of several, any).
    bool isOpen(const QString &popupName) const
    {
        for (QObject *popup : window()->findChildren<QObject *>(popupName))
            if (popup->property("opened").toBool())
                return true;
        return false;
    }

    // The visible item whose "text" is `text` (menu entries, buttons), searched over
    // the whole window, popups included.
    QQuickItem *findByText(const QString &text) const
    {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (found || !item->isVisible())
                return;
            if (item->property("text").toString() == text && item->property("text").isValid()) {
                found = item;
                return;
            }
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(window()->contentItem());
        return found;
    }

    bool waitFor(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        return waitUntil([&] { return find(name) != nullptr; }, limit);
    }

    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        pump(std::chrono::milliseconds(50));
    }
    void clickSection(const QString &section) { click(findWith(QStringLiteral("sectionTab"), "section", section)); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window(), key, modifiers);
        pump(std::chrono::milliseconds(30));
    }

    // What a screen reader reads as the item's name.
    static QString accessibleName(QQuickItem *item)
    {
        QAccessibleInterface *accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
    }

    static QString text(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

private:
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
    {
        if (!item->isVisible())
            return;
        if (item->objectName() == name)
            found.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, name, found);
    }

    QTemporaryDir m_home;
    std::shared_ptr<ScriptedHost> m_host;
    std::unique_ptr<MyWindowsApp> m_root;
};

} // namespace halvera::test

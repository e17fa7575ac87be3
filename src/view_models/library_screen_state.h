#pragma once

// The library screen's checks after a frame: each time the screen's state objects
// notify (the screen "rebuilds"), one check runs right after the next frame is
// drawn. It opens the library dialog when the library asks for music folders (with
// the folder-access message under it when a stored folder was lost), and shows the
// rate prompt on every fifth start until the user has rated, once per run.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class LibraryScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool ratingLinkAvailable READ ratingLinkAvailable CONSTANT)

public:
    static inline const QString kFolderAccessMessage =
        QStringLiteral("We need access to your Music folder. Please select it again to continue.");

    explicit LibraryScreenState(QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    static bool ratingLinkAvailable();

    // Opens the store rating link with the desktop's handler; on success the user
    // counts as having rated. Answers whether the link opened.
    Q_INVOKABLE bool rate();

    // The process-wide "shown in this run" flag (tests start a new run with it).
    static void _resetRatePromptForTests();

signals:
    void windowChanged();
    void libraryDialogRequested();
    void ratePromptRequested();

private:
    void _arm();
    void _afterFrame();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frameConnection;
    bool m_armed = false;
};

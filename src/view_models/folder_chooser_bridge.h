#pragma once

// The desktop's folder chooser as the library's chooser: when the library asks for
// a folder, the window opens its folder dialog (QtQuick.Dialogs, the desktop portal's
// where one runs) and the library gets the chosen folder's path, or nothing when
// the user cancels.

#include "utilities/async.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

class FolderChooserBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FolderChooser)
    QML_SINGLETON
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
    // Where the dialog opens: the user's music folder, or the home folder without one.
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY isOpenChanged)

public:
    explicit FolderChooserBridge(QObject *parent = nullptr);
    ~FolderChooserBridge() override;
    static FolderChooserBridge *create(QQmlEngine *engine, QJSEngine *);

    bool isOpen() const { return m_pending.has_value(); }
    static QUrl startFolder();

    // The dialog's answers.
    Q_INVOKABLE void accept(const QUrl &folder);
    Q_INVOKABLE void cancel();

    // Asks the window for a folder. One dialog at a time: a request while the dialog
    // is open answers nothing at once.
    QCoro::Task<std::optional<QString>> choose();

signals:
    // The window opens its folder dialog.
    void openRequested();
    void isOpenChanged();

private:
    void _answer(std::optional<QString> path);

    std::optional<halvera::OneShot<std::optional<QString>>> m_pending;
};

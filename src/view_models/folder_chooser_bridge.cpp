/*
 * Turns a dialog that answers by callback into a coroutine the library can await. The constructor
 * installs a chooser that leads to choose(), which stores a pending answer and asks the window to
 * open; accept() or cancel() then settles it through _answer(). The pending answer doubles as the
 * open state.
 */
#include "view_models/folder_chooser_bridge.h"

#include "platform/folders/folder_chooser.h"

#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QStandardPaths>

FolderChooserBridge::FolderChooserBridge(QObject *parent) : QObject(parent)
{
    // The guarded pointer lets a call that comes after the bridge is gone answer nothing instead
    // of reaching a deleted object.
    QPointer<FolderChooserBridge> self(this);
    folder_chooser::install([self]() -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->choose();
    });
}

FolderChooserBridge::~FolderChooserBridge()
{
    // Settles a request still waiting in choose(), whose caller would otherwise stay suspended.
    _answer(std::nullopt);
    folder_chooser::install({});
}

FolderChooserBridge *FolderChooserBridge::create(QQmlEngine *engine, QJSEngine *)
{
    return new FolderChooserBridge(engine);
}

QUrl FolderChooserBridge::startFolder()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QDir(music).exists())
        return QUrl::fromLocalFile(music);
    return QUrl::fromLocalFile(QDir::homePath());
}

QCoro::Task<std::optional<QString>> FolderChooserBridge::choose()
{
    if (m_pending)
        co_return std::nullopt; // one chooser at a time: a second request is not asked
    m_pending.emplace();
    // The coroutine waits on its own copy, because _answer() empties the member before it
    // resolves.
    const auto answer = *m_pending;
    emit isOpenChanged();
    emit openRequested();
    co_return co_await answer;
}

void FolderChooserBridge::accept(const QUrl &folder)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    if (path.isEmpty()) {
        _answer(std::nullopt);
        return;
    }
    _answer(QDir::cleanPath(path));
}

void FolderChooserBridge::cancel()
{
    _answer(std::nullopt);
}

void FolderChooserBridge::_answer(std::optional<QString> path)
{
    if (!m_pending)
        return;
    const auto pending = std::move(*m_pending);
    // Emptied before resolving, so code that the answer wakes finds the chooser closed and can ask
    // again.
    m_pending.reset();
    pending.resolve(std::move(path));
    emit isOpenChanged();
}

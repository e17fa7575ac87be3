#pragma once

// Modal messages for code that has no view of its own (the player, for instance).
// The dialogs stack: each call adds one on top; "Close" closes the top one, and each
// call completes when its own dialog has been closed.

#include "utilities/async.h"

#include <QObject>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <vector>

class DialogBridge : public QObject {
    Q_OBJECT
    // The open messages, bottom first; the view shows one dialog per entry.
    Q_PROPERTY(QStringList messages READ messages NOTIFY changed)
public:
    static DialogBridge *i();

    QStringList messages() const;
    QCoro::Task<void> show(const QString &message);

    // Closes the top dialog (its "Close" button); nothing when none is open.
    Q_INVOKABLE void closeTop();

signals:
    void changed();

private:
    struct Open {
        QString message;
        halvera::OneShot<bool> closed;
    };
    std::vector<Open> m_open;
};

// Shows a modal dialog with `message` and a "Close" button; completes when it closes.
QCoro::Task<void> myShowDialog(const QString &message);

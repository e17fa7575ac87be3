#pragma once

// The sleep timer as the drawer, its time-left row and the timer dialog use it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class TimerProvider;
class QQmlEngine;
class QJSEngine;

class SleepTimerView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SleepTimer)
    QML_SINGLETON
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    // The remaining time as "M:SS".
    Q_PROPERTY(QString timeLeftText READ timeLeftText NOTIFY changed)

public:
    explicit SleepTimerView(TimerProvider *timer, QObject *parent = nullptr);
    static SleepTimerView *create(QQmlEngine *engine, QJSEngine *);

    bool isActive() const;
    QString timeLeftText() const;

    // The number of minutes a text of the dialog's field stands for (0 when none).
    Q_INVOKABLE static int minutesFrom(const QString &text);
    Q_INVOKABLE void startTimer(int minutes);
    Q_INVOKABLE void stopTimer();
    // Opening the dialog from the drawer: the running countdown ends at its next tick.
    Q_INVOKABLE void prepareDialog();

signals:
    void changed();

private:
    QPointer<TimerProvider> m_timer;
};

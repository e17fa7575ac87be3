/*
 * Passes state and commands between QML and a TimerProvider, and forwards the provider's changed()
 * so that bindings read the properties again. The provider is held by a QPointer, which turns null
 * if it is destroyed, so every use tests it first: without one the timer reads as inactive with 0
 * seconds left, and commands do nothing.
 */
#include "view_models/sleep_timer_view.h"

#include "providers/timer_provider.h"
#include "utilities/duration_format.h"
#include "view_models/settings_rules.h"

#include <QQmlEngine>

SleepTimerView::SleepTimerView(TimerProvider *timer, QObject *parent) : QObject(parent), m_timer(timer)
{
    if (m_timer)
        connect(m_timer, &TimerProvider::changed, this, &SleepTimerView::changed);
}

SleepTimerView *SleepTimerView::create(QQmlEngine *engine, QJSEngine *)
{
    return new SleepTimerView(TimerProvider::current(), engine);
}

bool SleepTimerView::isActive() const
{
    return m_timer && m_timer->isActive;
}

QString SleepTimerView::timeLeftText() const
{
    return formatMinutes(m_timer ? m_timer->secondsLeft : 0);
}

int SleepTimerView::minutesFrom(const QString &text)
{
    return settings_rules::timerMinutes(text);
}

void SleepTimerView::startTimer(int minutes)
{
    // minutesFrom() gives 0 for unusable text, so such input starts no countdown.
    if (m_timer && minutes > 0)
        m_timer->startTimer(minutes);
}

void SleepTimerView::stopTimer()
{
    if (m_timer)
        m_timer->stopTimer();
}

void SleepTimerView::prepareDialog()
{
    if (m_timer)
        m_timer->markInactiveForDialog();
}

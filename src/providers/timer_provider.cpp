#include "providers/timer_provider.h"

#include "providers/player_provider_macos.h"

#include <QPointer>

namespace {
QPointer<TimerProvider> g_current;
}

TimerProvider::TimerProvider(QObject *parent, std::function<void()> stopPlayer, std::chrono::milliseconds tick)
    : QObject(parent), m_stopPlayer(std::move(stopPlayer)), m_tick(tick)
{
    if (!m_stopPlayer)
        m_stopPlayer = [] { PlayerProviderMacos::i()->stop(); };
    g_current = this;
}

TimerProvider *TimerProvider::current()
{
    return g_current.data();
}

TimerProvider::~TimerProvider() = default; // the ticker goes with the provider

void TimerProvider::startTimer(int minutes)
{
    _cancelTicker();
    secondsLeft = minutes * 60;
    isActive = true;
    emit changed();
    m_ticker = std::make_unique<QTimer>();
    m_ticker->setInterval(m_tick);
    connect(m_ticker.get(), &QTimer::timeout, this, &TimerProvider::_onTick);
    m_ticker->start();
}

void TimerProvider::_onTick()
{
    secondsLeft -= 1;
    emit changed();
    // "At most zero" rather than "exactly zero": a countdown started with no time
    // still ends instead of counting below zero for ever.
    if (secondsLeft <= 0) {
        m_stopPlayer();
        isActive = false;
        _cancelTicker();
    }
    if (!isActive)
        _cancelTicker();
}

void TimerProvider::stopTimer()
{
    _cancelTicker();
    isActive = false;
    emit changed();
}

void TimerProvider::_cancelTicker()
{
    if (!m_ticker)
        return;
    m_ticker->stop();
    // The tick that called this may still be running on the timer: delete later.
    m_ticker.release()->deleteLater();
}

#pragma once

// The sleep timer: counts down once per second and stops the player when the count
// reaches zero. One instance lives with the application frame.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class TimerProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ active NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ remaining NOTIFY changed)

public:
    // `stopPlayer` runs when the count reaches zero (by default the player's stop);
    // `tick` is one second except in tests.
    explicit TimerProvider(QObject *parent = nullptr, std::function<void()> stopPlayer = {},
                           std::chrono::milliseconds tick = std::chrono::seconds(1));
    ~TimerProvider() override;

    // The instance the frame made (the views' sleep timer); null without a frame.
    static TimerProvider *current();

    bool isActive = false;
    int secondsLeft = 0;

    // Starts a countdown of `minutes` × 60 seconds, replacing any running one.
    Q_INVOKABLE void startTimer(int minutes);
    // Ends the countdown without touching playback.
    Q_INVOKABLE void stopTimer();
    // Opening the timer dialog marks the countdown inactive without cancelling its
    // ticker or notifying: the running countdown ends at its next tick.
    Q_INVOKABLE void markInactiveForDialog() { isActive = false; }

    bool active() const { return isActive; }
    int remaining() const { return secondsLeft; }
    bool hasTicker() const { return m_ticker != nullptr; }

signals:
    void changed();

private:
    void _cancelTicker();
    void _onTick();

    std::unique_ptr<QTimer> m_ticker;
    std::function<void()> m_stopPlayer;
    std::chrono::milliseconds m_tick;
};

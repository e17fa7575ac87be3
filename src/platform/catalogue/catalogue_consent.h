#pragma once

// The user's consent to looking up album artwork and artist pictures online. Asked
// once, in the player's own dialog, and remembered in the preferences
// ("onlineArtworkAllowed"), so later runs answer at once; the settings drawer's
// "Online artwork" switch changes it. Without a window to ask in (halvera-cli) the
// remembered choice answers, and no choice yet means no.

#include "utilities/async.h"

#include <QList>
#include <QObject>
#include <QCoro/QCoroTask>

class CatalogueConsent : public QObject {
    Q_OBJECT
    // The question is on screen, waiting for the user's answer.
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    // The remembered choice is "allow".
    Q_PROPERTY(bool allowed READ allowed WRITE setAllowed NOTIFY changed)
public:
    static inline const QString kQuestion = QStringLiteral("Look up album artwork and artist pictures online?");
    static inline const QString kExplanation = QStringLiteral(
        "%1 asks MusicBrainz and the Cover Art Archive for album covers, and Wikidata and Wikimedia Commons for "
        "artist pictures. Only album and artist names are sent. You can change this later in Settings.");

    static CatalogueConsent *i();

    bool asking() const { return m_asking; }
    bool allowed() const;
    // Remembers the choice (the settings switch, halvera-cli catalogue allow|deny).
    void setAllowed(bool allowed);

    // Whether a window exists to ask in; set by the application frame.
    void setPromptAvailable(bool available) { m_promptAvailable = available; }

    // The remembered choice; otherwise, with a window, asks the user once (callers
    // arriving meanwhile share the one question) and remembers the answer. A
    // question dismissed without an answer counts as no and is asked again next run.
    QCoro::Task<bool> request();

    // The dialog's answer: true "Allow", false "Don't allow".
    Q_INVOKABLE void answer(bool allow);
    // The dialog closed without an answer.
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    // The remembered choice changed (by the dialog, the switch or halvera-cli).
    void choiceChanged(bool allowed);

private:
    void _finish(std::optional<bool> answer);

    bool m_promptAvailable = false;
    bool m_asking = false;
    QList<halvera::OneShot<bool>> m_waiters;
};

/*
 * Keeps the choice about online artwork in the preferences and lets coroutines wait for it.
 * request() answers from the stored choice or parks its caller in m_waiters; answer() and
 * dismiss() both end in _finish(), which resumes the parked callers.
 */
#include "platform/catalogue/catalogue_consent.h"

#include "preferences/preferences.h"

CatalogueConsent *CatalogueConsent::i()
{
    static CatalogueConsent *consent = new CatalogueConsent();
    return consent;
}

bool CatalogueConsent::allowed() const
{
    return Preferences::onlineArtworkAllowed().value_or(false);
}

void CatalogueConsent::setAllowed(bool allowed)
{
    const std::optional<bool> before = Preferences::onlineArtworkAllowed();
    Preferences::setOnlineArtworkAllowed(allowed);
    // An unset choice equals neither value, so a first "no" is announced too.
    if (before == allowed)
        return;
    emit changed();
    emit choiceChanged(allowed);
}

QCoro::Task<bool> CatalogueConsent::request()
{
    if (const std::optional<bool> remembered = Preferences::onlineArtworkAllowed())
        co_return *remembered;
    if (!m_promptAvailable)
        co_return false;
    halvera::OneShot<bool> answer;
    m_waiters.append(answer);
    if (!m_asking) {
        m_asking = true;
        emit changed();
    }
    co_return co_await answer;
}

void CatalogueConsent::answer(bool allow)
{
    _finish(allow);
}

void CatalogueConsent::dismiss()
{
    _finish(std::nullopt);
}

void CatalogueConsent::_finish(std::optional<bool> answer)
{
    if (!m_asking)
        return;
    m_asking = false;
    if (answer)
        Preferences::setOnlineArtworkAllowed(*answer);
    emit changed();
    if (answer)
        emit choiceChanged(*answer);
    // The list is emptied before a waiter resumes, so a request() made by a resumed caller does
    // not disturb this loop.
    for (const auto &waiter : std::exchange(m_waiters, {}))
        waiter.resolve(answer.value_or(false));
}

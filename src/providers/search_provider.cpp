/*
 * Holds one search term in a lazily created single instance. updateTerm() records what is typed,
 * and restoreInto() hands the term back once until a different one is recorded.
 */
#include "providers/search_provider.h"

namespace {
SearchProvider *&instanceSlot()
{
    static SearchProvider *provider = nullptr;
    return provider;
}
} // namespace

SearchProvider *SearchProvider::instance()
{
    if (!instanceSlot())
        instanceSlot() = new SearchProvider();
    return instanceSlot();
}

void SearchProvider::_resetForTests()
{
    delete instanceSlot();
    instanceSlot() = nullptr;
}

void SearchProvider::updateTerm(const QString &text)
{
    // With "metal" remembered, "met" and an emptied field both leave it in place, which is what
    // gives restoreInto() something to return.
    if (lastTerm && text.size() < lastTerm->size() && lastTerm->startsWith(text))
        return;
    const QString term = text.trimmed();
    if (lastTerm == term)
        return;
    lastTerm = term;
    termRestored = false;
}

bool SearchProvider::restoreInto(QString &query)
{
    if (!query.isEmpty() || !lastTerm || lastTerm->isEmpty() || termRestored)
        return false;
    query = *lastTerm;
    termRestored = true;
    return true;
}

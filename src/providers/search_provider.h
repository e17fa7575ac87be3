#pragma once

// Remembers the last search term for the whole run, so that the search page can put
// it back once into an emptied query. It notifies no one.

#include <QString>

#include <optional>

class SearchProvider {
public:
    static SearchProvider *instance();
    // Forgets the term (tests only).
    static void _resetForTests();

    // Stored trimmed.
    std::optional<QString> lastTerm;
    // The remembered term has already been put back into an empty query once.
    bool termRestored = false;

    // Remembers `text` trimmed, unless it is a shortened beginning of the remembered
    // term (deleting characters keeps the longer term). Remembering a different term
    // lets it be restored once more; the same term again changes nothing.
    void updateTerm(const QString &text);

    // The restore check of the search page: an empty `query` receives the remembered
    // term when there is one that has not been put back yet. True when it did.
    bool restoreInto(QString &query);

private:
    SearchProvider() = default;
};

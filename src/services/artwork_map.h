#pragma once

// An insertion-ordered map from text to text: the artwork caches' in-memory form.
// Replacing a value keeps the entry's place; the oldest entries are the first ones.
// Lookups are hashed, so a cache of any size answers in constant time.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

class ArtworkMap {
public:
    bool contains(const QString &key) const { return m_values.contains(key); }
    std::optional<QString> value(const QString &key) const;
    qsizetype size() const { return qsizetype(m_order.size()); }
    bool isEmpty() const { return m_order.empty(); }

    // Adds an entry at the end, or replaces the value of an existing key in place.
    void insert(const QString &key, const QString &value);

    // Removes entries from the oldest end until at most `limit` remain.
    void removeOldest(qsizetype limit);

    void clear();

    // The keys, oldest first.
    const std::deque<QString> &keys() const { return m_order; }

    // One JSON object whose members are the entries in map order, as compact UTF-8.
    QByteArray toJson() const;

    // Reads a JSON object whose every member is a text. Members keep the file's
    // order; a key given twice keeps its first place and its last value. Throws
    // JsonReadError when the text is not such an object.
    static ArtworkMap fromJson(const QByteArray &text);

private:
    std::deque<QString> m_order;
    QHash<QString, QString> m_values;
};

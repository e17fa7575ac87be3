/*
 * Pairs a hash of values with a queue of keys in insertion order; every change leaves the same
 * keys in both. toJson() walks the queue and looks each value up in the hash, while fromJson()
 * rebuilds a map by sending each member through insert(), so a repeated key in a file is treated
 * like a repeated call.
 */
#include "services/artwork_map.h"

#include "models/json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

std::optional<QString> ArtworkMap::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void ArtworkMap::insert(const QString &key, const QString &value)
{
    auto it = m_values.find(key);
    // Only the value changes here: queuing the key again would make size() count it twice and
    // toJson() write it twice.
    if (it != m_values.end()) {
        *it = value;
        return;
    }
    m_values.insert(key, value);
    m_order.push_back(key);
}

void ArtworkMap::removeOldest(qsizetype limit)
{
    while (qsizetype(m_order.size()) > limit) {
        // The hash entry goes first, because front() refers to the key that pop_front() destroys.
        m_values.remove(m_order.front());
        m_order.pop_front();
    }
}

void ArtworkMap::clear()
{
    m_order.clear();
    m_values.clear();
}

QByteArray ArtworkMap::toJson() const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const QString &key : m_order) {
        // Lengths are passed explicitly, so texts holding NUL characters survive.
        const QByteArray k = key.toUtf8();
        const QByteArray v = m_values.value(key).toUtf8();
        writer.Key(k.constData(), rapidjson::SizeType(k.size()));
        writer.String(v.constData(), rapidjson::SizeType(v.size()));
    }
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

ArtworkMap ArtworkMap::fromJson(const QByteArray &text)
{
    const rapidjson::Document document = json::parse(text);
    if (!document.IsObject())
        throw JsonReadError(QStringLiteral("the file must hold an object, found %1").arg(json::typeName(&document)));
    ArtworkMap map;
    for (const auto &member : document.GetObject()) {
        const QString key = json::text(member.name);
        if (!member.value.IsString())
            throw JsonReadError(QStringLiteral("the value of \"%1\" must be a text, found %2")
                                    .arg(key, json::typeName(&member.value)));
        // Members read as a=1, b=2, a=3 end as a=3, b=2.
        map.insert(key, json::text(member.value));
    }
    return map;
}

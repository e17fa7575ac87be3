/*
 * Wraps RapidJSON for the record types: text is parsed to a document, fields are read with type
 * checks, and values are built and written back as text. The field readers share member() for
 * lookup and wrongType() for failure, so a missing key and a null are reported alike. Callers
 * check the record with requireObject() before reading its fields.
 */
#include "models/json.h"

#include <QFile>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace json {

rapidjson::Document parse(const QByteArray &text)
{
    rapidjson::Document document;
    // The length is passed explicitly, so the text needs no terminator. Empty input, or anything
    // but whitespace after the first value, is a parse error.
    document.Parse<rapidjson::kParseIterativeFlag>(text.constData(), size_t(text.size()));
    if (document.HasParseError()) {
        throw JsonReadError(QStringLiteral("invalid JSON at offset %1: %2")
                                .arg(document.GetErrorOffset())
                                .arg(QString::fromUtf8(rapidjson::GetParseError_En(document.GetParseError()))));
    }
    // The document owns the memory of its values, so pointers from member() are valid only while
    // it lives.
    return document;
}

rapidjson::Document readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray text = file.readAll();
    // readAll() cannot signal failure itself and may return part of the file, so the error is
    // checked before parsing.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return parse(text);
}

QByteArray serialize(const Value &value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    // The bytes are copied, as the buffer ends with this function.
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

const Value *member(const Value &object, const char *key)
{
    // The value must be an object, which RapidJSON asserts. With duplicate keys the first one is
    // found.
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

QString typeName(const Value *value)
{
    if (!value || value->IsNull())
        return QStringLiteral("null");
    if (value->IsBool())
        return QStringLiteral("a boolean");
    if (value->IsString())
        return QStringLiteral("a text");
    // A number written as 3.0 is held as a double and named a real number, which explains why the
    // integer readers refuse it.
    if (value->IsNumber())
        return value->IsDouble() ? QStringLiteral("a real number") : QStringLiteral("an integer");
    if (value->IsArray())
        return QStringLiteral("an array");
    return QStringLiteral("an object");
}

void requireObject(const Value &value, const char *what)
{
    if (!value.IsObject())
        throw JsonReadError(QStringLiteral("%1 must be an object, found %2").arg(QLatin1String(what), typeName(&value)));
}

QString text(const Value &value)
{
    // Using the stored length keeps a NUL character inside the text, where a terminated read would
    // stop.
    return QString::fromUtf8(value.GetString(), qsizetype(value.GetStringLength()));
}

namespace {
// Never returns, so the readers can use the value right after their check without a further null
// test.
[[noreturn]] void wrongType(const char *what, const char *key, const char *expected, const Value *found)
{
    throw JsonReadError(QStringLiteral("%1 \"%2\" must be %3, found %4")
                            .arg(QLatin1String(what), QLatin1String(key), QLatin1String(expected), typeName(found)));
}
} // namespace

QString requiredText(const Value &object, const char *key, const char *what)
{
    const Value *v = member(object, key);
    if (!v || !v->IsString())
        wrongType(what, key, "a text", v);
    return text(*v);
}

std::optional<QString> optionalText(const Value &object, const char *key, const char *what)
{
    const Value *v = member(object, key);
    if (!v || v->IsNull())
        return std::nullopt;
    if (!v->IsString())
        wrongType(what, key, "a text or null", v);
    return text(*v);
}

std::optional<qint64> optionalInteger(const Value &object, const char *key, const char *what)
{
    const Value *v = member(object, key);
    if (!v || v->IsNull())
        return std::nullopt;
    // Accepts the signed 64-bit range only; 9223372036854775808 is refused, not wrapped.
    if (!v->IsInt64())
        wrongType(what, key, "an integer or null", v);
    return v->GetInt64();
}

qint64 requiredInteger(const Value &object, const char *key, const char *what)
{
    const Value *v = member(object, key);
    if (!v || !v->IsInt64())
        wrongType(what, key, "an integer", v);
    return v->GetInt64();
}

Value textValue(const QString &text, Allocator &allocator)
{
    const QByteArray utf8 = text.toUtf8();
    // Passing the allocator makes RapidJSON copy the bytes; without it the value would point into
    // utf8, which is gone on return.
    return Value(utf8.constData(), rapidjson::SizeType(utf8.size()), allocator);
}

Value optionalTextValue(const std::optional<QString> &text, Allocator &allocator)
{
    return text ? textValue(*text, allocator) : Value(rapidjson::kNullType);
}

Value optionalIntegerValue(const std::optional<qint64> &number)
{
    return number ? Value(int64_t(*number)) : Value(rapidjson::kNullType);
}

} // namespace json

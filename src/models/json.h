#pragma once

// Reading and writing the records' JSON forms with RapidJSON, which keeps member
// order both ways. Readers throw JsonReadError naming the member that is wrong.

#include <QByteArray>
#include <QString>

#include <rapidjson/document.h>

#include <optional>
#include <stdexcept>

class JsonReadError : public std::runtime_error {
public:
    explicit JsonReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace json {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// Decodes a whole JSON text. Nesting depth does not use the stack, so a hostile
// file cannot overflow it. Throws JsonReadError with the offset of the fault.
rapidjson::Document parse(const QByteArray &text);

// Reads and decodes a whole JSON file; throws std::runtime_error when the file
// cannot be read and JsonReadError when it is not JSON.
rapidjson::Document readFile(const QString &path);

// Encodes a value as compact UTF-8 JSON text.
QByteArray serialize(const Value &value);

// The value of `key` in `object`, or nullptr when the key is absent.
const Value *member(const Value &object, const char *key);

// Throws unless `value` is an object; `what` names the record for the message.
void requireObject(const Value &value, const char *what);

// A JSON type's name for messages ("null", "number", "text", ...).
QString typeName(const Value *value);

QString text(const Value &value);

// Field readers: a missing key counts as null.
QString requiredText(const Value &object, const char *key, const char *what);
std::optional<QString> optionalText(const Value &object, const char *key, const char *what);
// An integer or null; a real number fails.
std::optional<qint64> optionalInteger(const Value &object, const char *key, const char *what);
qint64 requiredInteger(const Value &object, const char *key, const char *what);

// Field writers.
Value textValue(const QString &text, Allocator &allocator);
Value optionalTextValue(const std::optional<QString> &text, Allocator &allocator);
Value optionalIntegerValue(const std::optional<qint64> &number);

} // namespace json

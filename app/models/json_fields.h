#pragma once
// Typed reading and writing of record fields in their JSON map form. The readers enforce the
// record rules: a value of the wrong type is a RecordTypeError, never converted silently.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace harmora::app {

using Json = nlohmann::ordered_json;

// A map that does not have the form of its record. Callers catch it and drop the whole record.
class RecordTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// Throws RecordTypeError unless `map` is an object.
void requireObject(const Json& map, const char* record);

QString requiredText(const Json& map, const char* key, const char* record);
std::optional<QString> optionalText(const Json& map, const char* key, const char* record);
// As optionalText, but the empty text reads as no value.
std::optional<QString> optionalNonEmptyText(const Json& map, const char* key, const char* record);

std::int64_t requiredInt(const Json& map, const char* key, const char* record);
std::optional<std::int64_t> optionalInt(const Json& map, const char* key, const char* record);
// A finite number or null (or missing).
std::optional<double> optionalReal(const Json& map, const char* key, const char* record);
// As optionalInt, but a real number is accepted and cut toward zero.
std::optional<std::int64_t> optionalIntOrReal(const Json& map, const char* key, const char* record);

// The 64-bit integer a JSON value holds, or nothing when it holds another type or is out of range.
std::optional<std::int64_t> toInt64(const Json& value);

// Parses the whole of `bytes` as one JSON document. Unlike Json::parse, a NUL byte does not end
// the input early: anything after the document makes it invalid. Throws Json::exception or
// std::runtime_error naming the problem.
Json parseDocument(const QByteArray& bytes);

inline Json text(const QString& s) { return s.toStdString(); }
inline QString text(const Json& value) { return QString::fromStdString(value.get_ref<const std::string&>()); }
inline Json nullable(const std::optional<QString>& s) { return s ? text(*s) : Json(nullptr); }
inline Json nullable(const std::optional<std::int64_t>& n) { return n ? Json(*n) : Json(nullptr); }
inline Json nullable(const std::optional<double>& n) { return n ? Json(*n) : Json(nullptr); }

}  // namespace json
}  // namespace harmora::app

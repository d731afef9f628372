/*
 * Reads typed fields out of JSON records and parses whole documents for them. Each reader fetches
 * its value through field, checks the type, and throws an error naming the record, the key and the
 * type found. The optional readers take an absent key and an explicit null alike, while the
 * required ones reject both.
 */
#include "json_fields.h"

#include <cmath>
#include <limits>
#include <string>

namespace harmora::app::json {

namespace {

[[noreturn]] void typeError(const char* record, const char* key, const char* expected, const Json& found) {
    throw RecordTypeError(std::string("type error: ") + record + " field \"" + key + "\" must be " + expected +
                          ", found " + found.type_name());
}

const Json& field(const Json& map, const char* key) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

}  // namespace

// Record readers call this first: find on a value that is not an object just returns end, so every
// field would look absent and the error would blame the wrong thing.
void requireObject(const Json& map, const char* record) {
    if (!map.is_object())
        throw RecordTypeError(std::string("type error: ") + record + " must be an object, found " + map.type_name());
}

QString requiredText(const Json& map, const char* key, const char* record) {
    const Json& v = field(map, key);
    if (!v.is_string()) typeError(record, key, "a string", v);
    return text(v);
}

std::optional<QString> optionalText(const Json& map, const char* key, const char* record) {
    const Json& v = field(map, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) typeError(record, key, "a string or null", v);
    return text(v);
}

std::optional<QString> optionalNonEmptyText(const Json& map, const char* key, const char* record) {
    std::optional<QString> s = optionalText(map, key, record);
    if (s && s->isEmpty()) return std::nullopt;
    return s;
}

Json parseDocument(const QByteArray& bytes) {
    // The parser takes a NUL for the end of the input, which would let whatever follows it vanish
    // unnoticed at the next write. JSON text never holds a raw NUL, so any NUL makes it invalid.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        throw std::runtime_error("a NUL byte at offset " + std::to_string(nul) + ", which JSON text never holds");
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

std::optional<std::int64_t> toInt64(const Json& value) {
    // Tested first because is_number_integer is true for unsigned values too, and 2^63 read as
    // signed would come out negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::int64_t requiredInt(const Json& map, const char* key, const char* record) {
    const Json& v = field(map, key);
    const std::optional<std::int64_t> n = toInt64(v);
    if (!n) typeError(record, key, "a 64-bit integer", v);
    return *n;
}

std::optional<std::int64_t> optionalInt(const Json& map, const char* key, const char* record) {
    const Json& v = field(map, key);
    if (v.is_null()) return std::nullopt;
    const std::optional<std::int64_t> n = toInt64(v);
    if (!n) typeError(record, key, "a 64-bit integer or null", v);
    return n;
}

std::optional<double> optionalReal(const Json& map, const char* key, const char* record) {
    const Json& v = field(map, key);
    if (v.is_null()) return std::nullopt;
    // Integers pass as well, so 5 reads as 5.0; infinity and NaN are refused.
    if (!v.is_number() || !std::isfinite(v.get<double>())) typeError(record, key, "a number or null", v);
    return v.get<double>();
}

std::optional<std::int64_t> optionalIntOrReal(const Json& map, const char* key, const char* record) {
    const Json& v = field(map, key);
    // Integers, null, an absent key and wrong types all take the strict path; only a real number
    // is cut, so -3.7 becomes -3.
    if (!v.is_number_float()) return optionalInt(map, key, record);
    const double d = std::trunc(v.get<double>());
    // 2^63 is exact as a double; anything from there on does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. -2^63
    // itself still fits.
    if (!(d >= -kLimit && d < kLimit)) typeError(record, key, "a number within the 64-bit range", v);
    return std::int64_t(d);
}

}  // namespace harmora::app::json

/*
 * Turns JSON health messages into property maps and back, and expands numeric range groups in
 * component names. The two message readers pass the body through parseHealthJson, then take each
 * member through checked accessors that throw HealthFormatError on a missing member or a wrong
 * type. readHealthProperties builds the name-keyed map that both messages carry; such maps can be
 * merged and written out as text again. expandNameRanges stands apart from the JSON code and works
 * on a stack of partly expanded texts.
 */
#include "processing/HealthRecords.h"

#include "Presets/PresetJson.h"

#include <json/json.h>

#include <cctype>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

namespace XModel {
namespace {

// C's atoi, saturated instead of overflowing.
std::int64_t leadingNumber(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0)
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kCap = std::numeric_limits<std::int32_t>::max();
    // Stopping at kCap + 1 keeps value * 10 within 64 bits however many digits follow, and leaves
    // room for the lowest 32-bit number: "-2147483648" keeps its value, while "2147483648" becomes
    // 2147483647.
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0; ++pos)
        value = std::min<std::int64_t>(kCap + 1, value * 10 + (text[pos] - '0'));
    return negative ? -value : std::min(value, kCap);
}

[[noreturn]] void fail(const std::string& what) { throw HealthFormatError("JsonCppInput: " + what); }

const Json::Value& member(const Json::Value& object, const char* name)
{
    if (!object.isObject())
        fail("not an object");
    // find takes the name as a begin and an end pointer and returns null for a missing member,
    // where operator[] on a const value would hand back a null value that looks like a JSON null.
    const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
    if (found == nullptr)
        fail(std::string("member not found: ") + name);
    return *found;
}

std::string text(const Json::Value& object, const char* name)
{
    const Json::Value& v = member(object, name);
    if (!v.isString())
        fail(std::string("not a string: ") + name);
    return v.asString();
}

HealthPropertyValue valueOf(const Json::Value& v)
{
    switch (v.type()) {
    case Json::nullValue: return std::monostate{};
    case Json::booleanValue: return v.asBool();
    case Json::intValue:
    case Json::uintValue:
        // Only integers in the signed 32-bit range keep the integer type; 3000000000, for example,
        // goes on as a double.
        if (v.isInt())
            return static_cast<std::int32_t>(v.asInt());
        return v.asDouble();
    case Json::realValue: return v.asDouble();
    case Json::stringValue: return v.asString();
    default: fail("not a json value");
    }
}

} // namespace

void expandNameRanges(const std::string& text, std::size_t start, std::set<std::string>& names)
{
    // Depth first, as the groups nest from left to right; every item of
    // work either inserts a name or replaces one group, so the budget bounds
    // the names a text of many wide groups could ask for.
    // The bytes held, names and work together, are capped as well, so that
    // a long text with a wide group cannot ask for gigabytes.
    // Most component names hold no group at all.
    if (start > text.size() || text.find('[', start) == std::string::npos) {
        // The limit counts the whole set, including names left by earlier calls.
        if (names.size() < kMaxExpandedNames)
            names.insert(text);
        return;
    }
    std::vector<std::pair<std::string, std::size_t>> work{{text, start}};
    std::size_t budget = 16 * kMaxExpandedNames;
    // Counts the bytes of the names inserted by this call plus the waiting work; a finished name
    // stays counted, since its bytes only move from the stack to the set.
    std::size_t held = text.size();
    while (!work.empty() && budget-- > 0 && names.size() < kMaxExpandedNames) {
        auto [t, from] = std::move(work.back());
        work.pop_back();
        const std::size_t open = from <= t.size() ? t.find('[', from) : std::string::npos;
        if (open == std::string::npos) {
            names.insert(std::move(t));
            continue;
        }
        // This text is replaced or dropped from here on, so its bytes are released before its
        // replacements are counted.
        held -= t.size();
        if (open + 1 == t.size())
            continue;
        const std::size_t separator = t.find_first_of(",-", open + 1);
        if (separator == std::string::npos)
            continue;
        const std::size_t close = t.find(']', separator + 1);
        if (close == std::string::npos)
            continue;
        const std::int64_t first = leadingNumber(t, open + 1);
        const std::int64_t second = leadingNumber(t, separator + 1);
        // "[4-6]" gives 6 - 4 + 1 = 3 and "[4,3]" gives 3, both standing for 4, 5 and 6. A falling
        // range such as "[6-4]" gives -1 and is dropped with its text.
        const std::int64_t count = t[separator] == '-' ? second - first + 1 : second;
        if (count <= 0)
            continue;
        const std::string before = t.substr(0, open);
        const std::string after = t.substr(close + 1);
        const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(kMaxExpandedNames));
        // Last first, so that the stack hands them out in order.
        // As many of the lowest numbers as the byte cap holds.
        std::int64_t fit = 0;
        for (; fit < n; ++fit) {
            const std::size_t size = before.size() + std::to_string(first + fit).size() + after.size();
            if (held + size > kMaxExpandedBytes)
                break;
            held += size;
        }
        for (std::int64_t i = fit - 1; i >= 0; --i) {
            const std::string number = std::to_string(first + i);
            // The search resumes behind the inserted number, so finished groups are not scanned
            // again. "D[1-2]_[3,2]" first becomes D1_[3,2] and D2_[3,2], then D1_3, D1_4, D2_3 and
            // D2_4.
            work.emplace_back(before + number + after, before.size() + number.size());
        }
    }
}

Json::Value parseHealthJson(const std::string& text)
{
    // Building a reader costs a third of parsing a small message, and every
    // parse starts from a clean state, so each thread keeps one.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        builder["collectComments"] = false;
        builder["stackLimit"] = kMaxHealthDepth;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    Json::Value root;
    std::string errors;
    try {
        // HealthFormatError is no Json::Exception, so this throw passes the handler below and its
        // message is not prefixed twice.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            throw HealthFormatError("JsonCppInput: " + errors);
    } catch (const Json::Exception& e) {
        // jsoncpp throws for nesting beyond the stack limit.
        throw HealthFormatError(std::string("JsonCppInput: ") + e.what());
    }
    return root;
}

HealthProperties readHealthProperties(const Json::Value& array)
{
    if (!array.isArray())
        fail("not an array");
    HealthProperties properties;
    for (const Json::Value& record : array) {
        HealthProperty p;
        p.name = text(record, "name");
        p.state = text(record, "state");
        if (const Json::Value* v = presetjson::member(record, "value"))
            p.value = valueOf(*v);
        properties.emplace(p.name, std::move(p));
    }
    return properties;
}

std::vector<HealthComplianceEntry> readHealthCompliance(const std::string& body)
{
    const Json::Value root = parseHealthJson(body);
    if (!root.isArray())
        fail("not an array");
    std::vector<HealthComplianceEntry> entries;
    for (const Json::Value& e : root)
        entries.push_back({text(e, "location"), text(e, "script"), readHealthProperties(member(e, "properties"))});
    return entries;
}

HealthNotification readHealthNotification(const std::string& body)
{
    const Json::Value root = parseHealthJson(body);
    HealthNotification n;
    const Json::Value& hst = member(root, "hst");
    // Looser than a Boolean test: jsoncpp also converts numbers and null, so 0 and null read as
    // false. A string fails here, before asBool would throw jsoncpp's own exception type.
    if (!hst.isConvertibleTo(Json::booleanValue))
        fail("not a bool: hst");
    n.hst = hst.asBool();
    n.location = text(root, "location");
    n.properties = readHealthProperties(member(root, "properties"));
    return n;
}

void mergeHealthProperties(HealthProperties& into, const HealthProperties& from)
{
    // Whole records are replaced, not combined: a record in `from` without a value removes the
    // value held in `into`.
    for (const auto& [name, record] : from)
        into.insert_or_assign(name, record);
}

std::string writeHealthProperties(const HealthProperties& properties)
{
    // Written directly rather than through a Json::Value: every rewrite of a
    // branch's "properties" makes this text.
    std::string out = "[";
    const auto quoted = [&out](const std::string& text) {
        out += '"';
        for (const char c : text) {
            // Unsigned, so that the bytes of a UTF-8 sequence compare above 0x20 and pass
            // unchanged where a plain char may be negative. A line feed is 0x0a: high digit 0, low
            // digit a.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
        out += '"';
    };
    bool first = true;
    for (const auto& [name, p] : properties) {
        out += first ? "{\"name\":" : ",{\"name\":";
        first = false;
        quoted(p.name);
        out += ",\"state\":";
        quoted(p.state);
        // An empty optional leaves the member out, while a stored monostate is written as null, so
        // the two stay apart in the text.
        if (p.value) {
            out += ",\"value\":";
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, std::monostate>)
                        out += "null";
                    else if constexpr (std::is_same_v<V, bool>)
                        out += v ? "true" : "false";
                    else if constexpr (std::is_same_v<V, std::int32_t>)
                        out += std::to_string(v);
                    else if constexpr (std::is_same_v<V, double>)
                        out += Json::valueToString(v); // "1.0" stays a real
                    else
                        quoted(v);
                },
                *p.value);
        }
        out += '}';
    }
    out += "]\n";
    return out;
}

std::string styledTextArray(const std::set<std::string>& texts)
{
    // Typed as an array from the start, so that an empty set is written as an empty array and not
    // as null.
    Json::Value array(Json::arrayValue);
    for (const std::string& t : texts)
        array.append(t);
    return Json::StyledWriter().write(array);
}

} // namespace XModel

#include "messages/MultiSetGetWorker.h"

#include "messages/AsciiCase.h"
#include "messages/FormatValuePair.h"
#include "messages/JsonFormat.h"
#include "messages/JsonMembers.h"
#include "messages/LineHeader.h"
#include "messages/NumberText.h"
#include "messages/PathJoin.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace Quintrel {

namespace {

const char* const kMultiSetGetWorkerParams[] = {"path", "name", "value", "isflags", "format", "type", "error", "writeonly",
                                          nullptr};

bool NonEmpty(const char* text)
{
    return text != nullptr && *text != '\0';
}

// Text of a JSON value used as a format, error or path: scalars by the
// number-to-text rules, structures as compact JSON; null has none.
bool JsonText(const Json::Value& value, std::string& out)
{
    if (value.isNull())
        return false;
    if (!JsonFormat::ScalarToText(value, out))
        out = JsonFormat::Write(value);
    return true;
}

} // namespace

MultiSetGetWorker::MultiSetGetWorker(bool structureCheck) : _structureCheck(structureCheck)
{
    SetParameterNames(kMultiSetGetWorkerParams);
    SetLogModuleName("MGSW");
}

MultiSetGetWorker::~MultiSetGetWorker() = default;

MultiSetGetWorker::MultiSetGetWorker(const MultiSetGetWorker& other)
    : QuintrelLoggable(other), FixedOrderMessage(other), _structureCheck(other._structureCheck)
{
    *this = other;
}

MultiSetGetWorker::MultiSetGetWorker(MultiSetGetWorker&& other) noexcept
    : QuintrelLoggable(std::move(other)), FixedOrderMessage(std::move(other)), _entries(std::move(other._entries)),
      _structureCheck(other._structureCheck)
{
}

MultiSetGetWorker& MultiSetGetWorker::operator=(const MultiSetGetWorker& other)
{
    if (this == &other)
        return *this;
    FixedOrderMessage::operator=(other);
    _structureCheck = other._structureCheck;
    _entries = other._entries;
    return *this;
}

MultiSetGetWorker& MultiSetGetWorker::operator=(MultiSetGetWorker&& other) noexcept
{
    if (this == &other)
        return *this;
    FixedOrderMessage::operator=(std::move(other));
    _entries = std::move(other._entries);
    _structureCheck = other._structureCheck;
    return *this;
}

void MultiSetGetWorker::SplitPath(const std::string& path, std::string& objectPath, std::string& name)
{
    const size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) {
        objectPath.clear();
        name = path;
        return;
    }
    objectPath = path.substr(0, last);
    for (char& c : objectPath)
        if (c == '\\')
            c = '/';
    if (objectPath.empty())
        objectPath = "/";
    name = path.substr(last + 1);
    if (name.empty())
        name = ".";
}

const char* MultiSetGetWorker::Entry::GetParameter(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const std::string_view k = key;
    auto optional = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    if (k == "path")
        return path.c_str();
    if (k == "name")
        return name.c_str();
    if (k == "format")
        return optional(format);
    if (k == "type")
        return optional(type);
    if (k == "error")
        return optional(error);
    if (k == "isflags")
        return isFlags ? "1" : nullptr;
    if (k == "writeonly")
        return writeOnly ? "1" : nullptr;
    if (k == "value") {
        if (value.isNull())
            return nullptr;
        _valueText = value.isString() ? value.asString() : JsonFormat::WriteParameterValue(value);
        return _valueText.c_str();
    }
    return nullptr;
}

void MultiSetGetWorker::Entry::GetJsonParameter(Json::Value& out, const char* key) const
{
    if (key != nullptr && std::string_view(key) == "value") {
        out = value;
        return;
    }
    const char* text = GetParameter(key);
    out = text != nullptr ? Json::Value(text) : Json::Value(Json::nullValue);
}

const MessageParameter* MultiSetGetWorker::Find(const char* key) const
{
    const auto it = _parameters.find(key);
    return it == _parameters.end() ? nullptr : &it->second;
}

const char* MultiSetGetWorker::Text(const char* key) const
{
    const MessageParameter* parameter = Find(key);
    return parameter != nullptr ? parameter->ParameterValue(0) : nullptr;
}

void MultiSetGetWorker::AddValue(const char* path, const char* valueText, const char* format, const char* type,
                                 const char* error, bool isFlags)
{
    Json::Value value = valueText != nullptr ? Json::Value(valueText) : Json::Value();
    const std::string fullPath = path != nullptr ? path : "";
    if (fullPath == "/") {
        LogDebug(*this, "QN5600I Addvalue root path", fullPath);
        AddEntry("/", "/", "", std::move(value), format, type, error, isFlags, true);
        return;
    }
    std::string objectPath;
    std::string name;
    SplitPath(fullPath, objectPath, name);
    LogDebug(*this, "QN5601I Addvalue dir path", objectPath);
    LogDebug(*this, "QN5602I Addvalue name ", name);
    AddEntry(fullPath.c_str(), objectPath.c_str(), name.c_str(), std::move(value), format, type, error, isFlags, true);
}

void MultiSetGetWorker::AddValue(const char* path, const char* valueText, const char* format, const char* error,
                                 bool isFlags)
{
    AddValue(path, valueText, format, "string", error, isFlags);
}

void MultiSetGetWorker::AddValue(const char* path, const char* objectPath, const char* name, const Json::Value& value,
                                 const char* format, const char* type, const char* error, bool isFlags,
                                 bool hasValue)
{
    AddEntry(path, objectPath, name, Json::Value(value), format, type, error, isFlags, hasValue);
}

void MultiSetGetWorker::AddEntry(const char* path, const char* objectPath, const char* name, Json::Value&& value,
                                 const char* format, const char* type, const char* error, bool isFlags,
                                 bool hasValue)
{
    AddEntry(_entries[objectPath != nullptr ? objectPath : ""], path, name != nullptr ? name : "", std::move(value),
             format, type, error, isFlags, hasValue);
}

void MultiSetGetWorker::AddEntry(EntryList& list, const char* path, std::string_view name, Json::Value&& value,
                                 const char* format, const char* type, const char* error, bool isFlags,
                                 bool hasValue)
{
    Entry& entry = list.emplace_back();
    entry.path = path != nullptr ? path : "";
    entry.name = name;
    entry.value = std::move(value);
    entry.isFlags = isFlags;
    if (NonEmpty(format))
        entry.format = format;
    if (NonEmpty(type))
        entry.type = type;
    if (NonEmpty(error))
        entry.error = error;
    entry.writeOnly = !hasValue;
}

void MultiSetGetWorker::AddValue(const char* path, const char* objectPath, const char* name, const Json::Value& value,
                                 const Json::Value& format, const Json::Value& error, bool isFlags, bool hasValue)
{
    std::string formatText;
    std::string errorText;
    const bool hasFormat = JsonText(format, formatText);
    const bool hasError = JsonText(error, errorText);
    AddEntry(path, objectPath, name, Json::Value(value), hasFormat ? formatText.c_str() : nullptr, "string",
             hasError ? errorText.c_str() : nullptr, isFlags, hasValue);
}

void MultiSetGetWorker::AddReadEntry(EntryList& list, const char* path, std::string_view name, Json::Value&& value,
                                     const Json::Value& format, const Json::Value& error, bool hasValue)
{
    // Formats and errors are nearly always strings: their text is used as
    // it stands.
    std::string formatText;
    std::string errorText;
    const char* formatPtr = nullptr;
    const char* errorPtr = nullptr;
    if (format.isString())
        formatPtr = format.asCString();
    else if (JsonText(format, formatText))
        formatPtr = formatText.c_str();
    if (error.isString())
        errorPtr = error.asCString();
    else if (JsonText(error, errorText))
        errorPtr = errorText.c_str();
    AddEntry(list, path, name, std::move(value), formatPtr, "string", errorPtr, false, hasValue);
}

namespace {

constexpr double TwoPow63 = 9223372036854775808.0;

// The value of an entry as the wire wants it for its format and type; a
// null stored pointer is an entry without value. The stored value itself
// where it goes out as it is (most values), otherwise scratch holding the
// converted one.
const Json::Value& ConvertedValue(const Json::Value* storedValue, const char* formatText, const char* typeText,
                                  Json::Value& scratch)
{
    static const Json::Value none;
    const bool hasValue = storedValue != nullptr;
    const Json::Value& stored = hasValue ? *storedValue : none;
    if (stored.isArray() || stored.isObject())
        return stored;

    // Text of the stored value, made only when a rule needs it: a string as
    // it is, other scalars by the number-to-text rules (the same digits as
    // the parameter's own text, without its stream writer).
    auto text = [&]() {
        std::string out;
        JsonFormat::ScalarToText(stored, out);
        return out;
    };

    std::string_view format = formatText != nullptr ? formatText : "";
    const size_t paren = format.find('(');
    if (paren != std::string_view::npos)
        format = format.substr(0, paren);
    if (format.empty())
        format = "variant";

    if (format == "variant") {
        if (!hasValue)
            return scratch = Json::Value();
        const std::string_view type = typeText != nullptr ? typeText : "";
        if (type == "boolean")
            return scratch = Json::Value(EqualsIgnoreAsciiCase(text(), "true"));
        if (type == "float")
            return scratch = Json::Value(TextToDouble(text().c_str()));
        if (type == "integer" || type == "enum")
            return scratch = Json::Value(static_cast<Json::Int64>(TextToInt64(text())));
        if (stored.isString())
            return stored;
        return scratch = Json::Value(text());
    }
    if (format == "norm" || format == "number") {
        if (!hasValue)
            return scratch = Json::Value(0);
        // A number read from a line needs no trip through its text.
        if (stored.isInt64())
            return scratch = Json::Value(stored.asInt64());
        if (stored.isUInt64())
            return scratch = Json::Value(stored.asUInt64());
        if (stored.isDouble()) {
            const double d = stored.asDouble();
            if (d == std::trunc(d) && d >= -TwoPow63 && d < TwoPow63)
                return scratch = Json::Value(static_cast<Json::Int64>(d));
            return stored;
        }
        const std::string t = text();
        if (IsNumberText(t))
            return scratch = NumberTextValue(t);
        return scratch = Json::Value(t);
    }
    if (!hasValue)
        return scratch = Json::Value();
    if (stored.isString())
        return stored;
    return scratch = Json::Value(text());
}

const char* NonEmptyFormatOrVariant(const char* format)
{
    return NonEmpty(format) ? format : "variant";
}

// The body is written straight to text, in the wire writer's own escapes
// and number forms; members go in byte order of their names as the writer
// would sort them ("error" < "format" < "path" < "value").
bool NeedsEscape(char ch)
{
    const unsigned char c = static_cast<unsigned char>(ch);
    return c < 0x20 || c > 0x7F || c == '"' || c == '\\';
}

void AppendQuoted(std::string& out, const char* text)
{
    // Printable ASCII without quote or backslash needs no escape, which is
    // nearly every path and format; the rest goes through the writer's own
    // escaping so the bytes stay the same.
    const char* p = text;
    while (*p != '\0' && !NeedsEscape(*p))
        ++p;
    if (*p == '\0') {
        out += '"';
        out.append(text, static_cast<size_t>(p - text));
        out += '"';
        return;
    }
    out += Json::valueToQuotedString(text);
}

// The same for a text that need not end with a NUL; one inside it ends the
// text written, as it ends the C text.
void AppendQuoted(std::string& out, std::string_view text)
{
    for (const char c : text)
        if (NeedsEscape(c)) {
            AppendQuoted(out, std::string(text).c_str());
            return;
        }
    out += '"';
    out += text;
    out += '"';
}

// A parameter's path joined in place; a path that needs escapes is written
// as the joined text would be.
void AppendQuotedPath(std::string& out, std::string_view objectPath, std::string_view name)
{
    const size_t start = out.size();
    out += '"';
    AppendParameterPath(out, objectPath, name);
    for (size_t i = start + 1; i < out.size(); ++i)
        if (NeedsEscape(out[i])) {
            const std::string path = out.substr(start + 1);
            out.resize(start);
            AppendQuoted(out, path.c_str());
            return;
        }
    out += '"';
}

void AppendJson(std::string& out, const Json::Value& value)
{
    // Scalars as the wire writer spells them, without building a writer.
    switch (value.type()) {
    case Json::nullValue:
        out += "null";
        return;
    case Json::intValue:
        out += Json::valueToString(value.asLargestInt());
        return;
    case Json::uintValue:
        out += Json::valueToString(value.asLargestUInt());
        return;
    case Json::realValue:
        out += Json::valueToString(value.asDouble());
        return;
    case Json::booleanValue:
        out += Json::valueToString(value.asBool());
        return;
    default:
        break;
    }
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        // Stored strings end with a NUL; one inside needs the full writer.
        if (std::memchr(begin, '\0', static_cast<size_t>(end - begin)) == nullptr) {
            AppendQuoted(out, begin);
            return;
        }
    }
    out += JsonFormat::Write(value);
}

// Starts a member; first tells whether the object has none yet.
void AppendMember(std::string& out, bool& first, const char* name)
{
    out += first ? "\"" : ",\"";
    first = false;
    out += name;
    out += "\":";
}

const char* OptionalText(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

void MultiSetGetWorker::WriteEntries(std::string& body, size_t& count, const std::string& objectPath,
                                     const EntryList& list, bool namesOnly) const
{
    bool grouped = list.size() >= 2 && !namesOnly;
    bool anyFormat = false;
    const char* common = nullptr;
    if (grouped) {
        common = NonEmptyFormatOrVariant(list.front().format.c_str());
        for (const Entry& e : list) {
            anyFormat = anyFormat || !e.format.empty();
            if (std::strcmp(common, NonEmptyFormatOrVariant(e.format.c_str())) != 0) {
                grouped = false;
                break;
            }
        }
    }

    auto startObject = [&]() {
        if (count++ > 0)
            body += ',';
        body += '{';
    };

    if (grouped) {
        // Members sorted by name; a repeated name keeps its last value.
        std::vector<std::pair<std::string_view, const Entry*>> members;
        members.reserve(list.size());
        for (const Entry& e : list)
            if (!e.writeOnly)
                members.emplace_back(e.name.empty() ? std::string_view("name") : std::string_view(e.name), &e);
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& l, const auto& r) { return l.first < r.first; });
        startObject();
        bool first = true;
        if (anyFormat) {
            AppendMember(body, first, "format");
            AppendQuoted(body, common);
        }
        AppendMember(body, first, "path");
        AppendQuoted(body, objectPath.c_str());
        AppendMember(body, first, "value");
        body += '{';
        bool firstMember = true;
        for (size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i + 1].first == members[i].first)
                continue;
            if (!firstMember)
                body += ',';
            firstMember = false;
            AppendQuoted(body, std::string(members[i].first).c_str());
            body += ':';
            const Entry& e = *members[i].second;
            if (!e.error.empty()) {
                body += "{\"error\":";
                AppendQuoted(body, e.error.c_str());
                body += '}';
            } else {
                AppendJson(body, e.value);
            }
        }
        body += "}}";
        return;
    }

    for (const Entry& e : list)
        WriteEntry(body, count, objectPath,
                   {e.name, &e.value, OptionalText(e.format), OptionalText(e.type), OptionalText(e.error), e.isFlags,
                    e.writeOnly},
                   namesOnly);
}

void MultiSetGetWorker::WriteEntry(std::string& body, size_t& count, std::string_view objectPath,
                                   const ReplyEntry& e, bool namesOnly)
{
    const std::string_view name = e.name;
    // The path written: the name alone, the object path alone, or the two
    // joined (never empty).
    const bool nameAlone = objectPath.empty() || name.find(objectPath) != std::string_view::npos;
    const bool objectAlone = !nameAlone && (name.empty() || name == "/");
    const bool noPath = nameAlone ? name.empty() : objectAlone && objectPath.empty();

    const char* error = e.error;
    const char* format = e.format;
    const bool writesValue = error == nullptr && ((!namesOnly && !e.writeOnly) || (!name.empty() && name[0] == '.'));
    if (error == nullptr && format == nullptr && noPath && !writesValue)
        return; // an empty object is not written

    if (count++ > 0)
        body += ',';
    body += '{';
    bool first = true;
    if (error != nullptr) {
        AppendMember(body, first, "error");
        AppendQuoted(body, error);
    } else if (format != nullptr) {
        AppendMember(body, first, "format");
        AppendQuoted(body, format);
    }
    if (!noPath) {
        AppendMember(body, first, "path");
        if (nameAlone)
            AppendQuoted(body, name);
        else if (objectAlone)
            AppendQuoted(body, objectPath);
        else
            AppendQuotedPath(body, objectPath, name);
    }
    if (writesValue) {
        AppendMember(body, first, "value");
        if (e.isFlags) {
            AppendJson(body, *e.value);
        } else {
            Json::Value scratch;
            AppendJson(body, ConvertedValue(e.value->isNull() ? nullptr : e.value, format, e.type, scratch));
        }
    }
    body += '}';
}

void MultiSetGetWorker::WriteReplyLine(std::string& line, const MessageForwardInfo& route, const std::string& word,
                                       std::span<const PathEntry> entries)
{
    // As ToNetworkFormat writes a reply without an error of its own whose
    // object paths hold one entry each: no entry is grouped with another.
    // The body is written in place, behind the header: a short reply's line
    // grows once.
    line.clear();
    line.reserve(128);
    AppendLineHeader(line, route, false, word);
    const size_t start = line.size();
    size_t count = 0;
    for (const PathEntry& entry : entries)
        WriteEntry(line, count, entry.objectPath, entry.entry, false);
    if (count >= 2) {
        line.insert(start, 1, '[');
        line += ']';
    } else if (count == 0) {
        TrimLine(line);
    }
    line += '\n';
}

bool MultiSetGetWorker::WriteValuesLine(std::string& line, const MessageForwardInfo& route, const std::string& word,
                                        const std::string& path, const FormatText* values, size_t count,
                                        const char* type)
{
    // The root path and entries that would share one object are rare; the
    // message writes those.
    if (count == 0 || path == "/")
        return false;
    if (count >= 2) {
        const std::string_view first = NonEmptyFormatOrVariant(values[0].format->c_str());
        bool allSame = true;
        for (size_t i = 1; i < count && allSame; ++i)
            allSame = first == NonEmptyFormatOrVariant(values[i].format->c_str());
        if (allSame)
            return false;
    }
    std::string objectPath;
    std::string name;
    SplitPath(path, objectPath, name);
    // The path written for each entry, as the message rebuilds it from
    // object path and name.
    std::string written = name.empty() || name == "/" ? objectPath : JoinParameterPath(objectPath, name);
    if (objectPath.empty() || name.find(objectPath) != std::string::npos)
        written = name;
    const char* typeText = NonEmpty(type) ? type : nullptr;

    line.clear();
    AppendLineHeader(line, route, true, word);
    if (count >= 2)
        line += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            line += ',';
        line += '{';
        bool first = true;
        const char* format = values[i].format->empty() ? nullptr : values[i].format->c_str();
        if (format != nullptr) {
            AppendMember(line, first, "format");
            AppendQuoted(line, format);
        }
        if (!written.empty()) {
            AppendMember(line, first, "path");
            AppendQuoted(line, written.c_str());
        }
        AppendMember(line, first, "value");
        const Json::Value text(*values[i].text);
        Json::Value scratch;
        AppendJson(line, ConvertedValue(&text, format, typeText, scratch));
        line += '}';
    }
    if (count >= 2)
        line += ']';
    line += '\n';
    return true;
}

std::string MultiSetGetWorker::ToNetworkFormat(bool isRequest) const
{
    const std::string word = CommandName();
    std::string line;
    line.reserve(64);
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, word);

    bool namesOnly = false;
    if (word == "unsubscribe")
        namesOnly = true;
    else if (word == "publish")
        namesOnly = GetIsReply();
    else if (word == "get" || word == "subscribe")
        namesOnly = isRequest;

    // Objects are written one after another, then wrapped in an array when
    // there are two or more.
    std::string body;
    body.reserve(64);
    size_t count = 0;
    // A reply's own "error" (the device could not answer as a whole) goes
    // first, as an object of its own beside the entries it still carries.
    if (const char* error = Text("error"); !isRequest && error != nullptr && HasOwnError()) {
        body += "{\"error\":";
        AppendQuoted(body, error);
        body += '}';
        ++count;
    }
    for (const auto& [objectPath, list] : _entries)
        WriteEntries(body, count, objectPath, list, namesOnly);

    if (count >= 2) {
        line += '[';
        line += body;
        line += ']';
    } else if (count == 1) {
        line += body;
    } else {
        TrimLine(line);
    }
    return line;
}

namespace {

// True when a value object names a member with a NUL in it.
bool HasNulMemberName(const Json::Value& value)
{
    if (!value.isObject())
        return false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const char* end = nullptr;
        const char* key = it.memberName(&end);
        if (std::string_view(key, static_cast<size_t>(end - key)).find('\0') != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

bool MultiSetGetWorker::HasOwnError() const
{
    // Only a "get" or "set" reply answers for the whole message.
    const std::string word = CommandName();
    return EqualsIgnoreAsciiCase(word, "get") || EqualsIgnoreAsciiCase(word, "set");
}

bool MultiSetGetWorker::MessageLevelError(const Json::Value& element, const Json::Value& error, bool isRequest) const
{
    // The reply's own "error" stands in an object without "path".
    return !isRequest && error.isString() && FindJsonMember(element, "path") == nullptr && HasOwnError();
}

bool MultiSetGetWorker::ReadObjectParameters(Json::Value& element, bool nameRequired, bool isRequest,
                                             std::string& error)
{
    // One walk over the members rather than a lookup per name.
    Json::Value null;
    Json::Value* members[4] = {&null, &null, &null, &null}; // path, format, error, value
    for (auto it = element.begin(); it != element.end(); ++it) {
        const char* end = nullptr;
        const char* key = it.memberName(&end);
        const std::string_view name(key, static_cast<size_t>(end - key));
        if (name == "path")
            members[0] = &*it;
        else if (name == "format")
            members[1] = &*it;
        else if (name == "error")
            members[2] = &*it;
        else if (name == "value")
            members[3] = &*it;
    }
    const Json::Value& pathValue = *members[0];
    const Json::Value& format = *members[1];
    const Json::Value& errorValue = *members[2];
    Json::Value& value = *members[3];

    if (MessageLevelError(element, errorValue, isRequest)) {
        SetParameter("error", errorValue.asCString());
        return true;
    }
    if (pathValue.isNull() || (pathValue.isString() && pathValue.asString().empty())) {
        error = "Objects must contain a path";
        return false;
    }
    if (!pathValue.isString()) {
        if (!errorValue.isString()) {
            error = "Objects must contain a path or error";
            return false;
        }
        error = errorValue.asString();
        std::string pathText;
        JsonText(pathValue, pathText);
        AddReadEntry(_entries[""], pathText.c_str(), "", std::move(value), format, errorValue, true);
        return true;
    }

    // The path as received, read in place (jsoncpp ends its strings with a NUL).
    const char* begin = nullptr;
    const char* end = nullptr;
    pathValue.getString(&begin, &end);
    const std::string_view received(begin, static_cast<size_t>(end - begin));
    // Entries keep their paths and names as C texts, which a NUL would cut
    // short into another parameter's name.
    if (received.find('\0') != std::string_view::npos || HasNulMemberName(value)) {
        error = "Objects must contain a path";
        return false;
    }
    std::string path;
    std::string objectPath;
    std::string name;
    if (!SplitReceivedPath(received, nameRequired, path, objectPath, name, error))
        return false;
    if (value.isObject()) {
        ReadObject(element, path, begin);
        return true;
    }
    const bool hasValue = !value.isNull();
    AddReadEntry(_entries[objectPath], begin, name, std::move(value), format, errorValue, hasValue);
    return true;
}

bool MultiSetGetWorker::SplitReceivedPath(std::string_view received, bool nameRequired, std::string& path,
                                          std::string& objectPath, std::string& name, std::string& error)
{
    path.reserve(received.size() + 1);
    if (received[0] != '/')
        path += '/';
    path += received;
    if (path == "/")
        name = "/";
    else
        SplitPath(path, objectPath, name);
    if (name.empty() && nameRequired) {
        error = "Path must contain a param or attribute name";
        return false;
    }
    return true;
}

namespace {

// A JSON text of the plain kind most requests carry: printable ASCII with
// neither quote nor backslash, so it stands for itself. At begin (just past
// the opening quote), its end (the closing quote) into end.
bool PlainJsonText(const char* begin, const char* last, const char*& end)
{
    for (const char* p = begin; p < last; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            end = p;
            return true;
        }
        if (c < 0x20 || c > 0x7E || c == '\\')
            return false;
    }
    return false;
}

const char* SkipJsonBlanks(const char* p, const char* last)
{
    while (p < last && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

} // namespace

MultiSetGetWorker::PlainBody MultiSetGetWorker::ReadPlainRequest(std::string_view text, bool nameRequired,
                                                                  std::string& error)
{
    // {"path":"...","format":"..."} in either order, the format optional,
    // both texts plain; anything else (an array, escapes, a value, another
    // member, a second path) is left to the JSON reader.
    std::string_view members[2]; // path, format
    bool seen[2] = {false, false};
    const char* p = text.data();
    const char* const last = p + text.size();
    if (p == last || *p != '{')
        return PlainBody::NotPlain;
    p = SkipJsonBlanks(p + 1, last);
    for (;;) {
        const char* end = nullptr;
        if (p == last || *p != '"' || !PlainJsonText(p + 1, last, end))
            return PlainBody::NotPlain;
        const std::string_view key(p + 1, static_cast<size_t>(end - p - 1));
        const int slot = key == "path" ? 0 : key == "format" ? 1 : -1;
        if (slot < 0 || seen[slot])
            return PlainBody::NotPlain;
        p = SkipJsonBlanks(end + 1, last);
        if (p == last || *p != ':')
            return PlainBody::NotPlain;
        p = SkipJsonBlanks(p + 1, last);
        if (p == last || *p != '"' || !PlainJsonText(p + 1, last, end))
            return PlainBody::NotPlain;
        members[slot] = std::string_view(p + 1, static_cast<size_t>(end - p - 1));
        seen[slot] = true;
        p = SkipJsonBlanks(end + 1, last);
        if (p != last && *p == ',') {
            p = SkipJsonBlanks(p + 1, last);
            continue;
        }
        if (p == last || *p != '}')
            return PlainBody::NotPlain;
        break;
    }
    if (SkipJsonBlanks(p + 1, last) != last || !seen[0] || members[0].empty())
        return PlainBody::NotPlain;
    // From here on as the JSON reader takes an object of a text path
    // without value.
    std::string path;
    std::string objectPath;
    std::string name;
    if (!SplitReceivedPath(members[0], nameRequired, path, objectPath, name, error))
        return PlainBody::Refused;
    // The entry keeps the path as received: the same text as the one with
    // its leading "/" when it has one.
    std::string received;
    if (members[0].front() != '/')
        received = members[0];
    const std::string format(members[1]);
    AddEntry(_entries[std::move(objectPath)], received.empty() ? path.c_str() : received.c_str(), name, Json::Value(),
             seen[1] ? format.c_str() : nullptr, "string", nullptr, false, false);
    return PlainBody::Read;
}

void MultiSetGetWorker::ReadObject(Json::Value& element, const std::string& objectPath, const char* entryPath)
{
    const Json::Value& format = JsonMemberOrNull(element, "format");
    const Json::Value& elementError = JsonMemberOrNull(element, "error");
    // jsoncpp finds members only through a const pointer; the tree is ours.
    auto* values = const_cast<Json::Value*>(FindJsonMember(element, "value"));
    if (values == nullptr)
        return;
    EntryList& list = _entries[objectPath];
    list.reserve(list.size() + values->size());
    for (auto it = values->begin(); it != values->end(); ++it) {
        const char* end = nullptr;
        const char* key = it.memberName(&end);
        // Names with a NUL were refused before.
        const std::string_view name(key, static_cast<size_t>(end - key));
        if (it->isObject()) {
            // A member that is itself an object carries an error (and
            // possibly its own "value"), as a grouped reply writes it.
            auto* own = const_cast<Json::Value*>(FindJsonMember(*it, "value"));
            AddReadEntry(list, entryPath, name, own != nullptr ? std::move(*own) : Json::Value(), format,
                         JsonMemberOrNull(*it, "error"), true);
        } else {
            AddReadEntry(list, entryPath, name, std::move(*it), format, elementError, true);
        }
    }
}

bool MultiSetGetWorker::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    try {
        const std::string word = CommandName();
        if (word.empty()) {
            error = "No command found";
            return false;
        }
        // Only a line that starts with "[" can carry a routing header; the
        // others are read in place.
        std::string withoutHeader;
        const bool mayHaveHeader = !text.empty() && text[0] == '[';
        if (mayHaveHeader) {
            MessageForwardInfo scratch = GetMessageForwardInfo();
            withoutHeader = scratch.PullHeader(text);
        }
        const std::string& rest = mayHaveHeader ? withoutHeader : text;
        if (isRequest && !rest.empty() && rest[0] == '{') {
            // Most requests name one path in plain text: read without a
            // JSON tree, to the same entry.
            const PlainBody plain = ReadPlainRequest(rest, NameRequired(word, isRequest), error);
            if (plain != PlainBody::NotPlain)
                return plain == PlainBody::Read;
        }
        return FromJsonBody(isRequest, rest, error);
    } catch (const std::exception& e) {
        // Nothing above should throw on received text; should it, the line
        // is refused and the connection reads on.
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

bool MultiSetGetWorker::NameRequired(const std::string& word, bool isRequest)
{
    if (isRequest)
        return !EqualsIgnoreAsciiCase(word, "subscribe") && !EqualsIgnoreAsciiCase(word, "unsubscribe");
    return !EqualsIgnoreAsciiCase(word, "publish");
}

bool MultiSetGetWorker::FromJsonBody(bool isRequest, const std::string& rest, std::string& error)
{
    try {
        const std::string word = CommandName();
        Json::Value root;
        if (!ParseJson(rest, root, error))
            return false;

        const bool isUnsubscribe = EqualsIgnoreAsciiCase(word, "unsubscribe");
        const bool isPublish = EqualsIgnoreAsciiCase(word, "publish");
        const bool nameRequired = NameRequired(word, isRequest);

        if (root.isArray()) {
            for (Json::Value& element : root) {
                if (!element.isObject()) {
                    error = "Array must contain objects";
                    return false;
                }
                if (!ReadObjectParameters(element, nameRequired, isRequest, error))
                    return false;
            }
            return true;
        }
        if (root.isNull() || (root.isObject() && root.empty())) {
            if (isUnsubscribe || (isPublish && GetIsReply()))
                return true;
            error = "Path required";
            return false;
        }
        if (isRequest && FindJsonMember(root, "error") != nullptr) {
            error = "Request contained an error parameter";
            return false;
        }
        return ReadObjectParameters(root, nameRequired, isRequest, error);
    } catch (const std::exception& e) {
        // Nothing above should throw on received text; should it, the line
        // is refused and the connection reads on.
        error = std::string("Invalid message body: ") + e.what();
        return false;
    }
}

bool MultiSetGetWorker::CompareStrings(const char* left, const char* right)
{
    if (left == nullptr || right == nullptr)
        return left == right;
    return EqualsIgnoreAsciiCase(left, right);
}

bool MultiSetGetWorker::CompareParams(const Entry& left, const Entry& right, const std::string& word) const
{
    if (!CompareStrings(left.name.c_str(), right.name.c_str()))
        return false;
    if (EqualsIgnoreAsciiCase(word, "set"))
        return true;
    return CompareStrings(OptionalText(left.format), OptionalText(right.format));
}

bool MultiSetGetWorker::CompareStructure(const Message& other) const
{
    const auto* worker = dynamic_cast<const MultiSetGetWorker*>(&other);
    if (!_structureCheck || worker == nullptr || worker->_entries.size() != _entries.size())
        return false;
    const std::string word = other.CommandName();
    for (const auto& [objectPath, list] : _entries) {
        const auto it = worker->_entries.find(objectPath);
        if (it == worker->_entries.end() || it->second.size() != list.size())
            return false;
        for (size_t i = 0; i < list.size(); ++i)
            if (!CompareParams(list[i], it->second[i], word))
                return false;
    }
    return true;
}

} // namespace Quintrel

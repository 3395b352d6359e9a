#include "messages/MultiSetGetWorker.h"

#include "messages/AsciiCase.h"
#include "messages/FormatValuePair.h"
#include "messages/JsonFormat.h"
#include "messages/LineHeader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace Quintrel {

namespace {

const char* const ParameterNameTable[] = {"path", "name", "value", "isflags", "format", "type", "error", "writeonly",
                                          nullptr};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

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

const Json::Value* Member(const Json::Value& object, const char* name)
{
    return object.find(name, name + std::strlen(name));
}

const Json::Value& MemberOrNull(const Json::Value& object, const char* name)
{
    static const Json::Value null;
    const Json::Value* value = Member(object, name);
    return value != nullptr ? *value : null;
}

// The leading decimal integer of a text as strtoll reads it; 0 without one
// or beyond 64 bits.
Json::Int64 LeadingInteger(const char* text)
{
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    return (end == text || errno == ERANGE) ? 0 : v;
}

std::string JoinPath(const std::string& objectPath, const std::string& name)
{
    std::string path = objectPath;
    if (!objectPath.empty() && !IsSeparator(objectPath.back()) && objectPath.back() != ':' &&
        !(!name.empty() && IsSeparator(name.front())))
        path += '/';
    path += name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

} // namespace

MultiSetGetWorker::MultiSetGetWorker(bool structureCheck) : _structureCheck(structureCheck)
{
    SetParameterNames(ParameterNameTable);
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
    // Entries are owned: a copy gets its own.
    Entries copy;
    for (const auto& [objectPath, list] : other._entries) {
        EntryList& target = copy[objectPath];
        for (const auto& entry : list) {
            std::unique_ptr<MultiSetGetWorker> clone(entry->Factory());
            clone->_parameters = entry->_parameters;
            target.push_back(std::move(clone));
        }
    }
    _entries = std::move(copy);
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

void MultiSetGetWorker::PutText(const char* key, const char* text)
{
    _parameters.insert_or_assign(key, MessageParameter(std::string(key), Json::Value(text)));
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
    const Json::Value value = valueText != nullptr ? Json::Value(valueText) : Json::Value();
    const std::string fullPath = path != nullptr ? path : "";
    if (fullPath == "/") {
        LogDebug(*this, "QN5600I Addvalue root path", fullPath);
        AddValue("/", "/", "", value, format, type, error, isFlags, true);
        return;
    }
    std::string objectPath;
    std::string name;
    SplitPath(fullPath, objectPath, name);
    LogDebug(*this, "QN5601I Addvalue dir path", objectPath);
    LogDebug(*this, "QN5602I Addvalue name ", name);
    AddValue(fullPath.c_str(), objectPath.c_str(), name.c_str(), value, format, type, error, isFlags, true);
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
    std::unique_ptr<MultiSetGetWorker> entry(Factory());
    entry->PutText("path", path != nullptr ? path : "");
    entry->PutText("name", name != nullptr ? name : "");
    if (!value.isNull())
        entry->_parameters.insert_or_assign("value", MessageParameter(std::string("value"), value));
    if (isFlags)
        entry->PutText("isflags", "1");
    if (NonEmpty(format))
        entry->PutText("format", format);
    if (NonEmpty(type))
        entry->PutText("type", type);
    if (NonEmpty(error))
        entry->PutText("error", error);
    if (!hasValue)
        entry->PutText("writeonly", "1");
    _entries[objectPath != nullptr ? objectPath : ""].push_back(std::move(entry));
}

void MultiSetGetWorker::AddValue(const char* path, const char* objectPath, const char* name, const Json::Value& value,
                                 const Json::Value& format, const Json::Value& error, bool isFlags, bool hasValue)
{
    std::string formatText;
    std::string errorText;
    const bool hasFormat = JsonText(format, formatText);
    const bool hasError = JsonText(error, errorText);
    AddValue(path, objectPath, name, value, hasFormat ? formatText.c_str() : nullptr, "string",
             hasError ? errorText.c_str() : nullptr, isFlags, hasValue);
}

namespace {

constexpr double TwoPow63 = 9223372036854775808.0;

// The value of an entry as the wire wants it for its format and type.
Json::Value ConvertedValue(const MessageParameter* valueParameter, const char* formatText, const char* typeText)
{
    const bool hasValue = valueParameter != nullptr && valueParameter->GetNumberOfValues() > 0;
    Json::Value stored;
    if (hasValue)
        valueParameter->ParameterJsonValue(stored, 0);
    if (stored.isArray() || stored.isObject())
        return stored;

    // Text of the stored value: a string as it is, other scalars by the
    // number-to-text rules (cheaper than the parameter's JSON writer, same
    // digits).
    std::string text;
    if (hasValue)
        JsonFormat::ScalarToText(stored, text);

    std::string_view format = formatText != nullptr ? formatText : "";
    const size_t paren = format.find('(');
    if (paren != std::string_view::npos)
        format = format.substr(0, paren);
    if (format.empty())
        format = "variant";

    if (format == "variant") {
        if (!hasValue)
            return Json::Value();
        const std::string_view type = typeText != nullptr ? typeText : "";
        if (type == "boolean")
            return Json::Value(EqualsIgnoreAsciiCase(text, "true"));
        if (type == "float")
            return Json::Value(TextToDouble(text.c_str()));
        if (type == "integer" || type == "enum")
            return Json::Value(LeadingInteger(text.c_str()));
        return Json::Value(text);
    }
    if (format == "norm" || format == "number") {
        if (!hasValue)
            return Json::Value(0);
        // A number read from a line needs no trip through its text.
        if (stored.isInt64())
            return Json::Value(stored.asInt64());
        if (stored.isUInt64())
            return Json::Value(stored.asUInt64());
        if (stored.isDouble()) {
            const double d = stored.asDouble();
            if (d == std::trunc(d) && d >= -TwoPow63 && d < TwoPow63)
                return Json::Value(static_cast<Json::Int64>(d));
            return stored;
        }
        if (IsNumberText(text))
            return NumberTextValue(text);
        return Json::Value(text);
    }
    if (!hasValue)
        return Json::Value();
    return Json::Value(text);
}

const char* FormatOrVariant(const char* format)
{
    return NonEmpty(format) ? format : "variant";
}

bool IsOne(const char* text)
{
    return text != nullptr && text[0] == '1' && text[1] == '\0';
}

// The body is written straight to text, in the wire writer's own escapes
// and number forms; members go in byte order of their names as the writer
// would sort them ("error" < "format" < "path" < "value").
void AppendQuoted(std::string& out, const char* text)
{
    out += Json::valueToQuotedString(text);
}

void AppendJson(std::string& out, const Json::Value& value)
{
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

void AppendMember(std::string& object, const char* name)
{
    object += object.size() > 1 ? ",\"" : "\"";
    object += name;
    object += "\":";
}

} // namespace

void MultiSetGetWorker::WriteEntries(std::vector<std::string>& objects, const std::string& objectPath,
                                     const EntryList& list, bool namesOnly) const
{
    bool grouped = list.size() >= 2 && !namesOnly;
    bool anyFormat = false;
    std::string common;
    if (grouped) {
        common = FormatOrVariant(list.front()->Text("format"));
        for (const auto& entry : list) {
            const char* format = entry->Text("format");
            anyFormat = anyFormat || format != nullptr;
            if (common != FormatOrVariant(format)) {
                grouped = false;
                break;
            }
        }
    }

    if (grouped) {
        // Member texts by name: sorted, and a repeated name keeps its last value.
        std::map<std::string, std::string> members;
        for (const auto& entry : list) {
            if (IsOne(entry->Text("writeonly")))
                continue;
            const char* name = entry->Text("name");
            std::string& text = members[NonEmpty(name) ? name : "name"];
            text.clear();
            if (const char* error = entry->Text("error")) {
                text = "{\"error\":";
                AppendQuoted(text, error);
                text += '}';
            } else {
                Json::Value stored;
                entry->GetJsonParameter(stored, "value");
                AppendJson(text, stored);
            }
        }
        std::string object = "{";
        if (anyFormat) {
            AppendMember(object, "format");
            AppendQuoted(object, common.c_str());
        }
        AppendMember(object, "path");
        AppendQuoted(object, objectPath.c_str());
        AppendMember(object, "value");
        object += '{';
        bool first = true;
        for (const auto& [name, text] : members) {
            if (!first)
                object += ',';
            first = false;
            AppendQuoted(object, name.c_str());
            object += ':';
            object += text;
        }
        object += "}}";
        objects.push_back(std::move(object));
        return;
    }

    for (const auto& entry : list) {
        const char* nameText = entry->Text("name");
        if (nameText == nullptr)
            continue;
        const std::string name = nameText;

        std::string path = (name.empty() || name == "/") ? objectPath : JoinPath(objectPath, name);
        if (objectPath.empty() || name.find(objectPath) != std::string::npos)
            path = name;

        std::string object = "{";
        if (const char* error = entry->Text("error")) {
            AppendMember(object, "error");
            AppendQuoted(object, error);
            if (!path.empty()) {
                AppendMember(object, "path");
                AppendQuoted(object, path.c_str());
            }
        } else {
            const char* format = entry->Text("format");
            if (format != nullptr) {
                AppendMember(object, "format");
                AppendQuoted(object, format);
            }
            if (!path.empty()) {
                AppendMember(object, "path");
                AppendQuoted(object, path.c_str());
            }
            const bool isWriteOnly = IsOne(entry->Text("writeonly"));
            if ((!namesOnly && !isWriteOnly) || (!name.empty() && name[0] == '.')) {
                const MessageParameter* value = entry->Find("value");
                AppendMember(object, "value");
                if (IsOne(entry->Text("isflags"))) {
                    Json::Value stored;
                    if (value != nullptr)
                        value->ParameterJsonValue(stored, 0);
                    AppendJson(object, stored);
                } else {
                    AppendJson(object, ConvertedValue(value, format, entry->Text("type")));
                }
            }
        }
        if (object.size() > 1) {
            object += '}';
            objects.push_back(std::move(object));
        }
    }
}

std::string MultiSetGetWorker::ToNetworkFormat(bool isRequest) const
{
    const std::string word = CommandName();
    std::string line;
    AppendLineHeader(line, GetMessageForwardInfo(), isRequest, word);

    bool namesOnly = false;
    if (word == "unsubscribe")
        namesOnly = true;
    else if (word == "publish")
        namesOnly = GetIsReply();
    else if (word == "get" || word == "subscribe")
        namesOnly = isRequest;

    std::vector<std::string> objects;
    for (const auto& [objectPath, list] : _entries)
        WriteEntries(objects, objectPath, list, namesOnly);

    if (objects.size() >= 2) {
        line += '[';
        for (size_t i = 0; i < objects.size(); ++i) {
            if (i > 0)
                line += ',';
            line += objects[i];
        }
        line += ']';
    } else if (objects.size() == 1) {
        line += objects.front();
    } else {
        TrimLine(line);
    }
    return line;
}

bool MultiSetGetWorker::ReadObjectParameters(const Json::Value& element, bool nameRequired, std::string& error)
{
    const Json::Value& pathValue = MemberOrNull(element, "path");
    const Json::Value& format = MemberOrNull(element, "format");
    const Json::Value& errorValue = MemberOrNull(element, "error");
    const Json::Value& value = MemberOrNull(element, "value");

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
        AddValue(pathText.c_str(), "", "", value, format, errorValue, false, true);
        return true;
    }

    const std::string received = pathValue.asString();
    const std::string path = received[0] == '/' ? received : "/" + received;
    std::string objectPath;
    std::string name;
    if (path == "/")
        name = "/";
    else
        SplitPath(path, objectPath, name);
    if (name.empty() && nameRequired) {
        error = "Path must contain a param or attribute name";
        return false;
    }
    if (value.isObject()) {
        ReadObject(element, path, received);
        return true;
    }
    AddValue(received.c_str(), objectPath.c_str(), name.c_str(), value, format, errorValue, false,
             !value.isNull());
    return true;
}

void MultiSetGetWorker::ReadObject(const Json::Value& element, const std::string& objectPath,
                                   const std::string& entryPath)
{
    const Json::Value& format = MemberOrNull(element, "format");
    const Json::Value& elementError = MemberOrNull(element, "error");
    const Json::Value& values = MemberOrNull(element, "value");
    for (auto it = values.begin(); it != values.end(); ++it) {
        const std::string name = it.name();
        if (it->isObject()) {
            // A member that is itself an object carries an error (and
            // possibly its own "value"), as a grouped reply writes it.
            AddValue(entryPath.c_str(), objectPath.c_str(), name.c_str(), MemberOrNull(*it, "value"), format,
                     MemberOrNull(*it, "error"), false, true);
        } else {
            AddValue(entryPath.c_str(), objectPath.c_str(), name.c_str(), *it, format, elementError, false, true);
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
        MessageForwardInfo scratch = GetMessageForwardInfo();
        const std::string rest = scratch.PullHeader(text);
        Json::Value root;
        if (!ParseJson(rest, root, error))
            return false;

        const bool isSubscribe = EqualsIgnoreAsciiCase(word, "subscribe");
        const bool isUnsubscribe = EqualsIgnoreAsciiCase(word, "unsubscribe");
        const bool isPublish = EqualsIgnoreAsciiCase(word, "publish");
        const bool nameRequired = isRequest ? !(isSubscribe || isUnsubscribe) : !isPublish;

        if (root.isArray()) {
            for (const Json::Value& element : root) {
                if (!element.isObject()) {
                    error = "Array must contain objects";
                    return false;
                }
                if (!ReadObjectParameters(element, nameRequired, error))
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
        if (isRequest && Member(root, "error") != nullptr) {
            error = "Request contained an error parameter";
            return false;
        }
        return ReadObjectParameters(root, nameRequired, error);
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

bool MultiSetGetWorker::CompareParams(const MultiSetGetWorker& left, const MultiSetGetWorker& right,
                                      const std::string& word) const
{
    // Texts are copied: each lookup reuses the parameter's text buffer.
    auto text = [](const MultiSetGetWorker& m, const char* key, std::string& out) {
        const char* t = m.Text(key);
        if (t != nullptr)
            out = t;
        return t != nullptr;
    };
    std::string a;
    std::string b;
    bool hasA = text(left, "name", a);
    bool hasB = text(right, "name", b);
    if (!CompareStrings(hasA ? a.c_str() : nullptr, hasB ? b.c_str() : nullptr))
        return false;
    if (EqualsIgnoreAsciiCase(word, "set"))
        return true;
    hasA = text(left, "format", a);
    hasB = text(right, "format", b);
    return CompareStrings(hasA ? a.c_str() : nullptr, hasB ? b.c_str() : nullptr);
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
            if (!CompareParams(*list[i], *it->second[i], word))
                return false;
    }
    return true;
}

} // namespace Quintrel

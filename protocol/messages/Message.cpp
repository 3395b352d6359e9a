#include "messages/Message.h"

#include "messages/AsciiCase.h"
#include "messages/JsonFormat.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Quintrel {

namespace {

// Reads an optionally signed run of decimal digits that makes up the whole
// text. negative reports a leading "-"; magnitude is exact up to 2^64-1.
bool ParseDecimal(const char* text, bool& negative, uint64_t& magnitude)
{
    negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    if (*text == '\0')
        return false;
    uint64_t value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        const unsigned digit = static_cast<unsigned>(*text - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    magnitude = value;
    return true;
}

} // namespace

Message::~Message() = default;

std::string Message::GetParamValue(const char* name) const
{
    const char* value = GetParameter(name);
    if (!value || (name && std::strcmp(value, name) == 0))
        return {};
    return value;
}

std::vector<std::string> Message::AllParameterNames() const
{
    std::vector<std::string> names;
    if (_parameterNames)
        for (const char* const* p = _parameterNames; *p; ++p)
            names.emplace_back(*p);
    return names;
}

bool Message::IsValidParameterName(const char* name) const
{
    if (!name || !_parameterNames)
        return false;
    for (const char* const* p = _parameterNames; *p; ++p)
        if (EqualsIgnoreAsciiCase(*p, name))
            return true;
    return false;
}

bool Message::ParseJson(const std::string& text, Json::Value& root, std::string& error) const
{
    if (text.empty()) {
        root = Json::Value(Json::objectValue);
        return true;
    }
    const auto start = text.find_first_of("{[");
    if (start == std::string::npos) {
        error = JsonFormat::NoRootErrorText;
        return false;
    }
    return JsonFormat::Read(std::string_view(text).substr(start), root, error);
}

std::string Message::Build(bool isRequest) const
{
    return ToNetworkFormat(isRequest) + "\n";
}

bool Message::CompareStructure(const Message&) const
{
    return false;
}

void Message::SetMessageForwardInfo(const MessageForwardInfo& info)
{
    if (&info != &_forwardInfo)
        _forwardInfo = info;
}

bool Message::GetIsError(std::string& text) const
{
    const char* value = GetParameter("error");
    if (!value)
        return false;
    text = value;
    return true;
}

void Message::putString(Json::Value& object, const char* name, const char* text)
{
    if (!text) {
        putNul(object, name);
        return;
    }
    object[name] = text;
}

void Message::putNul(Json::Value& object, const char* name)
{
    object[name] = Json::Value(Json::nullValue);
}

void Message::putBool(Json::Value& object, const char* name, const char* text)
{
    if (!text) {
        putNul(object, name);
        return;
    }
    object[name] = EqualsIgnoreAsciiCase(text, "true");
}

void Message::putInt(Json::Value& object, const char* name, const char* text)
{
    if (!text || !*text) {
        putNul(object, name);
        return;
    }
    bool negative = false;
    uint64_t magnitude = 0;
    constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (ParseDecimal(text, negative, magnitude) && magnitude <= maxPositive + (negative ? 1 : 0)) {
        // Negate in unsigned arithmetic so the smallest value does not overflow.
        const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        object[name] = Json::Value(static_cast<Json::Int64>(value));
        return;
    }
    putString(object, name, text);
}

void Message::putUint(Json::Value& object, const char* name, const char* text)
{
    if (!text || !*text) {
        putNul(object, name);
        return;
    }
    bool negative = false;
    uint64_t magnitude = 0;
    if (ParseDecimal(text, negative, magnitude)) {
        object[name] = Json::Value(static_cast<Json::UInt64>(negative ? 0 - magnitude : magnitude));
        return;
    }
    putString(object, name, text);
}

int32_t Message::stoi(const char* text)
{
    if (!text)
        return 0;
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

double Message::stod(const char* text)
{
    if (!text)
        return 0.0;
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return 0.0;
    }
}

void Message::SeedParameters()
{
    if (_parameterNames)
        for (const char* const* p = _parameterNames; *p; ++p)
            SetParameter(*p, *p);
}

bool Message::IsParameterSet(const char* name) const
{
    const char* value = GetParameter(name);
    return value && *value && std::strcmp(value, name) != 0;
}

std::string Message::WriteLine(bool isRequest, const Json::Value& body) const
{
    std::ostringstream out;
    _forwardInfo.PutHeader(out, isRequest, CommandName());
    out << JsonFormat::Write(body);
    return out.str();
}

bool Message::ReadBody(const std::string& text, Json::Value& root, std::string& error) const
{
    try {
        MessageForwardInfo scratch;
        const std::string rest = scratch.PullHeader(text);
        root = Json::Value(Json::objectValue);
        return ParseJson(rest, root, error);
    } catch (const std::exception& e) {
        error = std::string(JsonFormat::ParseErrorText) + ": " + e.what();
        return false;
    }
}

const Json::Value* Message::Member(const Json::Value& root, const char* member)
{
    if (!root.isObject())
        return nullptr;
    return root.find(member, member + std::strlen(member));
}

bool Message::NonEmptyString(const Json::Value& root, const char* member, std::string& out)
{
    const Json::Value* value = Member(root, member);
    if (!value || !value->isString())
        return false;
    std::string text;
    JsonFormat::ScalarToText(*value, text);
    // A NUL would cut the text short once it is a parameter.
    if (text.empty() || text.find('\0') != std::string::npos)
        return false;
    out = std::move(text);
    return true;
}

bool Message::IntegerText(const Json::Value& root, const char* member, std::string& out)
{
    const Json::Value* value = Member(root, member);
    if (!value || (value->type() != Json::intValue && value->type() != Json::uintValue))
        return false;
    JsonFormat::ScalarToText(*value, out);
    return true;
}

} // namespace Quintrel

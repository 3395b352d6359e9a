// Typed values of the parameter store: the four formats, the conversions of
// each value type for get and set, and the change reports after a set.

#include "device/JsonModel.h"

#include "device/PresetsImpl.h"
#include "device/ValueText.h"
#include "messages/JsonMembers.h"
#include "services/ISubscriptionService.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Quintrel {

namespace {

const Json::Value* Member(const Json::Value& node, std::string_view name)
{
    if (!node.isObject())
        return nullptr;
    return node.find(name.data(), name.data() + name.size());
}

// Attribute texts (".type", ".access"): anything without a text form reads
// as the empty text.
std::string_view AttributeView(const Json::Value* value, std::string& storage)
{
    if (value == nullptr)
        return {};
    if (value->isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value->getString(&begin, &end);
        return std::string_view(begin, static_cast<size_t>(end - begin));
    }
    if (!ValueText::TextForm(*value, storage))
        storage.clear();
    return storage;
}

// A numeric attribute as a double: absent (or null) gives the fallback; a
// text, a list or an object cannot be read (false).
bool ReadNumber(const Json::Value* value, double fallback, double& out)
{
    if (value == nullptr || value->isNull()) {
        out = fallback;
        return true;
    }
    if (value->isNumeric() || value->isBool()) {
        out = value->asDouble();
        return true;
    }
    return false;
}

// The range of an integer or a float: ".min" (0) up to the larger of ".min"
// and ".max" (the largest finite double).
bool ReadRange(const Json::Value& param, double& lower, double& upper)
{
    double max = 0;
    if (!ReadNumber(Member(param, ".min"), 0.0, lower) || !ReadNumber(Member(param, ".max"), DBL_MAX, max))
        return false;
    upper = std::max(lower, max);
    return true;
}

// A position in [lower, upper] on the linear law; a range of one point has
// every value at position 0, where the law would divide by zero.
double Position(double x, double lower, double upper)
{
    const double width = upper - lower;
    return width > 0 ? (x - lower) / width : 0.0;
}

// A number result: an integer when there is no fractional part, a real
// otherwise. An integer must fit 32 bits; a number that does not, or that is
// not finite, is reported as out of range rather than raised.
bool NumberResult(double x, Json::Value& out)
{
    if (!std::isfinite(x))
        return false;
    if (x == std::trunc(x)) {
        if (x < static_cast<double>(INT32_MIN) || x > static_cast<double>(INT32_MAX))
            return false;
        out = Json::Value(static_cast<Json::Int>(x));
        return true;
    }
    out = Json::Value(x);
    return true;
}

bool IsJsonIntegerZero(const Json::Value& value)
{
    return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.asLargestInt() == 0;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The text of a set value, held as a JSON string.
std::string_view SetText(const Json::Value& value)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.isString() || !value.getString(&begin, &end))
        return {};
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

// The number a set of an integer or a float asks for, in the parameter's
// own units: a normalized set (0 to 1) is mapped onto the range first.
// False when the text is no number or falls outside the range.
bool RangedSetNumber(const Json::Value& param, bool normalized, const Json::Value& value, double& x)
{
    const std::string text(SetText(value));
    if (!ValueText::IsNumber(text))
        return false;
    x = ValueText::ToDouble(text);
    double lower = 0;
    double upper = 0;
    if (!ReadRange(param, lower, upper))
        return false;
    if (normalized) {
        if (x < 0 || x > 1)
            return false;
        x = (upper - lower) * x + lower;
        return true;
    }
    return !(x < lower || x > upper);
}

} // namespace

bool JsonModel::ParseFormat(const char* text, bool forGet, Format& format, const char*& name)
{
    if (text == nullptr) {
        format = Format::VARIANT;
        name = "variant";
        return true;
    }
    std::string_view f(text);
    if (size_t paren = f.find('('); paren != std::string_view::npos)
        f = f.substr(0, paren);
    if (forGet && f == "default")
        f = "variant";
    if (f == "norm") {
        format = Format::NORM;
        name = "norm";
    } else if (f == "number") {
        format = Format::NUMBER;
        name = "number";
    } else if (f == "string") {
        format = Format::STRING;
        name = "string";
    } else if (f == "variant") {
        format = Format::VARIANT;
        name = "variant";
    } else {
        return false;
    }
    return true;
}

IStorage::STATUS JsonModel::GetValueForPath(const char* path, const char* format, std::string& result)
{
    if (!_root.isObject())
        return NO_DOCUMENT;
    Json::Value value;
    // Through the interface, so a store that wraps this one sees the call.
    IStorage& self = *this;
    const STATUS status = self.GetValueForPath(path, format, value);
    // A list or an object has no text form of its own; its compact JSON
    // stands in for it.
    if (!ValueText::TextForm(value, result))
        result = ValueText::Compact(value);
    return status;
}

IStorage::STATUS JsonModel::GetValueForPath(const char* path, const char* format, Json::Value& result)
{
    if (path == nullptr)
        return INVALID_PATH;
    Format f;
    const char* formatName = nullptr;
    if (!ParseFormat(format, true, f, formatName))
        return INVALID_FORMAT;
    return GetValueForNode(Find(path), f, result);
}

// One pass over the members rather than a lookup each for the handful a node
// has: the members are held sorted by name, so every "." member comes in one
// run, and the pass ends at the first name behind that run.
JsonModel::NodeAttributes::NodeAttributes(const Json::Value& node)
{
    for (auto it = node.begin(), last = node.end(); it != last; ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        const std::string_view n(name, static_cast<size_t>(end - name));
        if (n.empty() || n.front() != '.') {
            if (!n.empty() && static_cast<unsigned char>(n.front()) > '.')
                break;
            continue;
        }
        if (n == ".kind")
            kind = &*it;
        else if (n == ".access")
            access = &*it;
        else if (n == ".default")
            def = &*it;
        else if (n == ".value")
            value = &*it;
        else if (n == ".type")
            type = &*it;
        else if (n == ".flags")
            flags = &*it;
    }
}

JsonModel::Type JsonModel::NodeAttributes::Kind() const
{
    return KindOf(kind);
}

IStorage::STATUS JsonModel::GetValueForNode(const Json::Value* node, Format f, Json::Value& result,
                                            const Json::Value** flags)
{
    if (flags != nullptr)
        *flags = nullptr;
    if (node == nullptr || IsNullOrEmptyJson(*node))
        return INVALID_PATH;

    if (node->isArray()) {
        if (flags != nullptr)
            *flags = node;
        result = *node;
        return PATH_OK;
    }
    if (node->isObject())
        return GetValueForNode(*node, NodeAttributes(*node), f, result, flags);

    result = *node;
    if (node->isString())
        return ProcessStringGet(f, result);
    if (node->isBool())
        return ProcessBooleanGet(f, result);
    // A plain number has no range of its own to normalise against.
    if (f == Format::NORM)
        return INVALID_FORMAT;
    return ProcessFloatGet(*node, f, result);
}

IStorage::STATUS JsonModel::GetValueForNode(const Json::Value& node, const NodeAttributes& attributes, Format f,
                                            Json::Value& result, const Json::Value** flags)
{
    if (flags != nullptr)
        *flags = attributes.flags;
    std::string storage;
    if (AttributeView(attributes.access, storage) == "wo")
        return PATH_WRITEONLY;
    const Json::Value* stored = attributes.value != nullptr ? attributes.value : attributes.def;
    const Json::Value* typeMember = attributes.type;
    const std::string_view type = typeMember ? AttributeView(typeMember, storage) : std::string_view("string");
    if (stored != nullptr && f != Format::STRING && (type == "float" || type == "integer")) {
        // A number is read from the stored value in place: the result is
        // written only once the conversion has its number, and takes a copy
        // of the stored value only when there is none.
        const STATUS status = ProcessNumberGet(node, f, *stored, result);
        if (status != PATH_OK)
            result = *stored;
        return status;
    }
    if (stored != nullptr)
        result = *stored;
    if (type == "block" || type == "byte_array")
        return ProcessBlockGet(f, result);
    if (type == "boolean")
        return ProcessBooleanGet(f, result);
    if (type == "enum")
        return ProcessEnumGet(node, f, result, nullptr);
    if (type == "float")
        return ProcessFloatGet(node, f, result);
    if (type == "integer")
        return ProcessIntegerGet(node, f, result);
    return ProcessStringGet(f, result);
}

IStorage::STATUS JsonModel::ProcessIntegerGet(const Json::Value& param, Format format, Json::Value& value)
{
    return ProcessFloatGet(param, format, value);
}

IStorage::STATUS JsonModel::ProcessFloatGet(const Json::Value& param, Format format, Json::Value& value)
{
    if (format == Format::STRING) {
        if (value.isString())
            return PATH_OK;
        std::string text;
        if (!ValueText::TextForm(value, text))
            return VALUE_OUT_OF_RANGE;
        value = Json::Value(text);
        return PATH_OK;
    }
    return ProcessNumberGet(param, format, value, value);
}

IStorage::STATUS JsonModel::ProcessNumberGet(const Json::Value& param, Format format, const Json::Value& input,
                                             Json::Value& value)
{
    double x = 0;
    if (input.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        input.getString(&begin, &end);
        // The stored texts are short; copy to get the terminator strtod needs.
        char buffer[128];
        const size_t n = static_cast<size_t>(end - begin);
        if (n < sizeof buffer) {
            std::memcpy(buffer, begin, n);
            buffer[n] = '\0';
            x = ValueText::ToDouble(buffer);
        } else {
            x = ValueText::ToDouble(std::string(begin, end));
        }
    } else if (input.isNumeric()) {
        // The text form of a number reads back as the same double.
        x = input.asDouble();
    } else {
        std::string text;
        if (!ValueText::TextForm(input, text))
            return VALUE_OUT_OF_RANGE;
        x = ValueText::ToDouble(text);
    }
    if (format == Format::NORM) {
        double lower = 0;
        double upper = 0;
        if (!ReadRange(param, lower, upper))
            return VALUE_OUT_OF_RANGE;
        x = Position(x, lower, upper);
    }
    return NumberResult(x, value) ? PATH_OK : VALUE_OUT_OF_RANGE;
}

IStorage::STATUS JsonModel::ProcessBooleanGet(Format format, Json::Value& value)
{
    if (value.isBool()) {
        // The text of a boolean is "true" or "false": no need to write it.
        const bool b = value.asBool();
        if (format == Format::NORM || format == Format::NUMBER)
            value = Json::Value(b ? 1 : 0);
        return PATH_OK;
    }
    std::string text;
    if (!ValueText::TextForm(value, text))
        return VALUE_OUT_OF_RANGE;
    text = Lower(text);
    const bool b = !(text.empty() || text == "false" || text == "0");
    if (format == Format::NORM || format == Format::NUMBER)
        value = Json::Value(b ? 1 : 0);
    else
        value = Json::Value(b);
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessEnumGet(const Json::Value& param, Format format, Json::Value& value,
                                           const Json::Value* input)
{
    return ListGet(param, ".enums", 0.0, format, value, input);
}

// Get of an index into a list of entry names (".enums" counted from ".min",
// ".flags" from 0).
IStorage::STATUS JsonModel::ListGet(const Json::Value& param, const char* listName, double /*lower*/,
                                    Format format, Json::Value& value, const Json::Value* input)
{
    const bool isEnums = std::strcmp(listName, ".enums") == 0;
    const Json::Value* minMember = isEnums ? Member(param, ".min") : nullptr;
    if (input != nullptr)
        value = *input;

    if (value.isNull()) {
        if (format == Format::NORM || format == Format::NUMBER) {
            std::string text;
            if (minMember != nullptr && !ValueText::TextForm(*minMember, text))
                return VALUE_OUT_OF_RANGE;
            value = Json::Value(minMember ? ValueText::ToInt(text) : 0);
        } else {
            value = Json::Value("");
        }
        return PATH_OK;
    }

    const Json::Value* list = Member(param, listName);
    if (list == nullptr || !list->isArray() || list->empty())
        return PATH_OK;

    int lower = 0;
    if (minMember != nullptr && !minMember->isNull()) {
        double d = 0;
        if (!ReadNumber(minMember, 0.0, d) || !std::isfinite(d) || d < INT32_MIN || d > INT32_MAX)
            return VALUE_OUT_OF_RANGE;
        lower = static_cast<int>(d);
    }
    const int count = static_cast<int>(list->size());

    std::string indexText;
    if ((value.isString() && SetText(value).empty()) || IsJsonIntegerZero(value)) {
        indexText = std::to_string(lower);
    } else if (!ValueText::TextForm(value, indexText)) {
        return VALUE_OUT_OF_RANGE;
    }

    switch (format) {
    case Format::NORM: {
        const double x = ValueText::ToDouble(indexText);
        const double position = count > 1 ? (x - lower) / (count - 1) : 0.0;
        return NumberResult(position, value) ? PATH_OK : VALUE_OUT_OF_RANGE;
    }
    case Format::NUMBER: {
        int index = 0;
        if (!ValueText::NearestInt32(ValueText::ToDouble(indexText), index))
            return VALUE_OUT_OF_RANGE;
        value = Json::Value(index);
        return PATH_OK;
    }
    case Format::STRING:
    case Format::VARIANT: {
        const long long i = ValueText::ToInt(indexText);
        if (i < lower || i >= static_cast<long long>(lower) + count)
            return VALUE_OUT_OF_RANGE;
        if (format == Format::VARIANT) {
            value = Json::Value(static_cast<Json::Int>(i));
            return PATH_OK;
        }
        std::string entry;
        if (!ValueText::TextForm((*list)[static_cast<Json::ArrayIndex>(i - lower)], entry))
            return VALUE_OUT_OF_RANGE;
        value = Json::Value(entry);
        return PATH_OK;
    }
    }
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessStringGet(Format format, Json::Value& value)
{
    if (format == Format::NORM)
        return INVALID_FORMAT;
    if (format == Format::NUMBER) {
        std::string text;
        if (!ValueText::TextForm(value, text))
            return VALUE_OUT_OF_RANGE;
        return NumberResult(ValueText::ToDouble(text), value) ? PATH_OK : VALUE_OUT_OF_RANGE;
    }
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessBlockGet(Format format, Json::Value& /*value*/)
{
    if (format == Format::NORM || format == Format::NUMBER)
        return INVALID_FORMAT;
    return PATH_OK;
}

IStorage::STATUS JsonModel::SetValueForPath(const char* path, const char* format, const char* value, bool fromClient)
{
    const CountChange counted{_changes};
    if (path == nullptr)
        return INVALID_PATH;
    Format f;
    const char* formatName = nullptr;
    if (!ParseFormat(format, false, f, formatName))
        return INVALID_FORMAT;
    // A set without a value text has nothing to store.
    if (value == nullptr)
        return VALUE_OUT_OF_RANGE;

    const StorePath::Components components = StorePath::Split(path);
    Json::Value* node = Find(components, components.size());
    if (node == nullptr || IsNullOrEmptyJson(*node))
        return INVALID_PATH;

    if (!node->isObject())
        return SetListEntry(path, formatName, value, fromClient, components);

    std::string accessStorage;
    const Json::Value* accessMember = Member(*node, ".access");
    const std::string access(accessMember ? AttributeView(accessMember, accessStorage) : std::string_view("rw"));
    const bool locked = (GetFlagInt(*node) & FLAG_LOCK) != 0;
    if (fromClient) {
        if (access == "c" || access == "ro")
            return PATH_READONLY;
        if (locked)
            return PATH_LOCKED;
    }

    std::string typeStorage;
    const Json::Value* typeMember = Member(*node, ".type");
    const std::string_view type = typeMember ? AttributeView(typeMember, typeStorage) : std::string_view("string");

    Json::Value converted(value);
    STATUS status;
    if (type == "block" || type == "byte_array")
        status = ProcessBlockSet(*node, f, converted);
    else if (type == "boolean")
        status = ProcessBooleanSet(f, converted);
    else if (type == "enum")
        status = ProcessEnumSet(*node, f, converted, nullptr, fromClient);
    else if (type == "float")
        status = ProcessFloatSet(*node, f, converted);
    else if (type == "integer")
        status = ProcessIntegerSet(*node, f, converted);
    else if (type == "dstring" || type == "string")
        status = ProcessStringSet(*node, f, converted);
    else
        status = PATH_DISABLED;
    if (status != PATH_OK)
        return status;

    const Json::Value* current = Member(*node, ".value");
    if (current == nullptr)
        current = Member(*node, ".default");
    if (current != nullptr ? *current == converted : converted.isNull())
        return PATH_OK;

    std::string text;
    ValueText::TextForm(converted, text);
    const std::string typeText(type);
    (*node)[".value"] = std::move(converted);

    if (_presets)
        _presets->ValueChanged(path, formatName, text.c_str());
    if (_subscriptionService != nullptr && !locked && access != "wo") {
        _subscriptionService->ValueChanged(path, formatName, text.c_str(), typeText.c_str(), true);
        if (LogLevel() >= 5) {
            LogDetail(*this, "QN6009I SetValueForPath _subscriptionService->ValueChanged Path", path);
            LogDetail(*this, "QN6010I SetValueForPath _subscriptionService->ValueChanged newval", text);
        }
    }
    return PATH_OK;
}

// A set whose path ends in an attribute or a plain member: a rename of an
// ".enums" or ".flags" entry, or an attribute write.
IStorage::STATUS JsonModel::SetListEntry(const char* path, const char* formatName, const char* value,
                                         bool fromClient, const StorePath::Components& components)
{
    const size_t n = components.size();
    const std::string_view entryName = n >= 1 ? components[n - 1] : std::string_view();
    const std::string_view listName = n >= 2 ? components[n - 2] : std::string_view();
    size_t paramCount = n >= 2 ? n - 2 : 0;
    if (LogLevel() >= 5) {
        LogDetail(*this, "QN6011I SetValueForPath arrayName", listName);
        LogDetail(*this, "QN6012I SetValueForPath indexName", entryName);
        LogDetail(*this, "QN6013I SetValueForPath parentPath", StorePath::ToText(components, paramCount));
    }

    Json::Value entry{std::string(entryName)};
    const char* list = nullptr;
    if (entryName == ".enums" || entryName == ".flags") {
        entry = Json::Value(0);
        paramCount = n - 1;
        list = entryName == ".enums" ? ".enums" : ".flags";
    } else if (listName == ".flags") {
        list = ".flags";
    } else if (listName == ".enums") {
        list = ".enums";
    }
    if (list == nullptr)
        return ProcessAttribute(path, formatName, value, fromClient);

    Json::Value* param = Find(components, paramCount);
    if (param == nullptr || !param->isObject())
        return INVALID_PATH;

    Format f;
    const char* canonical = nullptr;
    ParseFormat(formatName, false, f, canonical);
    Json::Value converted(value);
    const bool isFlags = std::strcmp(list, ".flags") == 0;
    STATUS status = isFlags ? ProcessFlagsSet(*param, f, converted, &entry, fromClient)
                            : ProcessEnumSet(*param, f, converted, &entry, fromClient);
    if (status != PATH_OK)
        return status;

    Json::Value* names = param->isObject() ? const_cast<Json::Value*>(Member(*param, list)) : nullptr;
    if (names == nullptr || !names->isArray() || !converted.isNumeric())
        return INVALID_PATH;
    double lower = 0;
    if (!isFlags && !ReadNumber(Member(*param, ".min"), 0.0, lower))
        return VALUE_OUT_OF_RANGE;
    const double position = converted.asDouble() - lower;
    if (!(position >= 0 && position < static_cast<double>(names->size())))
        return VALUE_OUT_OF_RANGE;
    Json::Value& slot = (*names)[static_cast<Json::ArrayIndex>(position)];
    std::string current;
    if (ValueText::TextForm(slot, current) && current == value)
        return PATH_OK;
    slot = Json::Value(value);

    if (_presets)
        _presets->ValueChanged(path, formatName, value);
    if (_subscriptionService != nullptr) {
        _subscriptionService->ValueChanged(path, formatName, value, list, true);
        if (LogLevel() >= 5) {
            LogDetail(*this, "QN6014I SetValueForPath _subscriptionService->ValueChanged Path", path);
            LogDetail(*this, "QN6015I SetValueForPath _subscriptionService->ValueChanged value", value);
        }
    }
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessIntegerSet(const Json::Value& param, Format format, Json::Value& value)
{
    double x = 0;
    if (!RangedSetNumber(param, format == Format::NORM, value, x))
        return VALUE_OUT_OF_RANGE;
    int n = 0;
    if (!ValueText::NearestInt32(x, n))
        return VALUE_OUT_OF_RANGE;
    value = Json::Value(n);
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessFloatSet(const Json::Value& param, Format format, Json::Value& value)
{
    double x = 0;
    if (!RangedSetNumber(param, format == Format::NORM, value, x))
        return VALUE_OUT_OF_RANGE;
    if (!std::isfinite(x))
        return VALUE_OUT_OF_RANGE;
    value = Json::Value(ValueText::HexFloat(x));
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessBooleanSet(Format format, Json::Value& value)
{
    const std::string text(SetText(value));
    const bool isNumber = ValueText::IsNumber(text);
    const double x = isNumber ? ValueText::ToDouble(text) : 0.0;
    bool b = false;
    switch (format) {
    case Format::NORM:
        if (!isNumber || x < 0 || x > 1)
            return VALUE_OUT_OF_RANGE;
        b = x >= 0.5;
        break;
    case Format::NUMBER:
        if (!isNumber)
            return VALUE_OUT_OF_RANGE;
        b = x != 0;
        break;
    case Format::STRING:
    case Format::VARIANT:
        if (text == "true" || text == "one" || text == "on" || text == "yes" || text == "1")
            b = true;
        else if (text == "false" || text == "zero" || text == "off" || text == "no" || text == "0")
            b = false;
        else if (isNumber)
            b = x != 0;
        else
            return VALUE_OUT_OF_RANGE;
        break;
    }
    value = Json::Value(b);
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessEnumSet(const Json::Value& param, Format format, Json::Value& value,
                                           const Json::Value* entry, bool fromClient)
{
    return ListSet(param, ".enums", 0.0, format, value, entry, fromClient);
}

IStorage::STATUS JsonModel::ProcessFlagsSet(const Json::Value& param, Format format, Json::Value& value,
                                            const Json::Value* entry, bool fromClient)
{
    return ListSet(param, ".flags", 0.0, format, value, entry, fromClient);
}

// Set of an index into a list of entry names, by number or by name; with an
// entry, the index of the entry to rename.
IStorage::STATUS JsonModel::ListSet(const Json::Value& param, const char* listName, double /*lower*/,
                                    Format format, Json::Value& value, const Json::Value* entry, bool fromClient)
{
    const bool isEnums = std::strcmp(listName, ".enums") == 0;
    const Json::Value* list = Member(param, listName);
    if (list == nullptr)
        return PATH_OK;
    if (!list->isArray() || list->empty())
        return INVALID_PATH;

    std::string input(SetText(value));
    if (entry != nullptr) {
        const Json::Value* dynamic = Member(param, ".dynamic");
        if (dynamic == nullptr || !dynamic->isBool() || !dynamic->asBool() || fromClient)
            return ATTRIBUTE_DISABLED;
        if (!ValueText::TextForm(*entry, input))
            return INVALID_PATH;
    }

    double lower = 0;
    if (isEnums && !ReadNumber(Member(param, ".min"), 0.0, lower))
        return VALUE_OUT_OF_RANGE;
    const double upper = lower + static_cast<double>(list->size()) - 1;
    const bool isNumber = ValueText::IsNumber(input);
    const double x = ValueText::ToDouble(input);

    int index = 0;
    if (format == Format::NORM || format == Format::NUMBER) {
        if (!isNumber)
            return VALUE_OUT_OF_RANGE;
        if (format == Format::NORM) {
            if (x < 0 || x > 1)
                return VALUE_OUT_OF_RANGE;
            if (!ValueText::NearestInt32((upper - lower) * x + lower, index))
                return VALUE_OUT_OF_RANGE;
        } else {
            if (x < lower || x > upper)
                return VALUE_OUT_OF_RANGE;
            if (!ValueText::NearestInt32(x, index))
                return VALUE_OUT_OF_RANGE;
        }
        value = Json::Value(index);
        return PATH_OK;
    }
    if (format == Format::VARIANT && isNumber) {
        if (!ValueText::NearestInt32(x, index) || index < lower || index > upper)
            return VALUE_OUT_OF_RANGE;
        value = Json::Value(index);
        return PATH_OK;
    }
    std::string name;
    for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        if (ValueText::TextForm((*list)[i], name) && name == input) {
            value = Json::Value(static_cast<double>(i) + lower);
            return PATH_OK;
        }
    }
    return VALUE_OUT_OF_RANGE;
}

IStorage::STATUS JsonModel::ProcessStringSet(const Json::Value& param, Format format, Json::Value& value)
{
    if (format == Format::NORM)
        return INVALID_FORMAT;
    const std::string text(SetText(value));
    if (format == Format::NUMBER)
        return NumberResult(ValueText::ToDouble(text), value) ? PATH_OK : VALUE_OUT_OF_RANGE;
    std::string limit;
    int minLength = 0;
    int maxLength = 0;
    if (const Json::Value* min = Member(param, ".min")) {
        if (!ValueText::TextForm(*min, limit))
            return VALUE_OUT_OF_RANGE;
        minLength = ValueText::ToInt(limit);
    }
    if (const Json::Value* max = Member(param, ".max")) {
        if (!ValueText::TextForm(*max, limit))
            return VALUE_OUT_OF_RANGE;
        maxLength = ValueText::ToInt(limit);
    }
    const long long upper = std::max(minLength, maxLength);
    const long long length = static_cast<long long>(text.size());
    if ((minLength != 0 && length < minLength) || (upper != 0 && length > upper))
        return VALUE_OUT_OF_RANGE;
    return PATH_OK;
}

IStorage::STATUS JsonModel::ProcessBlockSet(const Json::Value& param, Format format, Json::Value& value)
{
    if (format == Format::NORM || format == Format::NUMBER)
        return INVALID_FORMAT;
    const std::string_view text = SetText(value);
    if (!ValueText::IsBase64(text))
        return VALUE_OUT_OF_RANGE;
    auto readLimit = [](const Json::Value* member, unsigned long long& out) {
        out = 0;
        if (member == nullptr || member->isNull())
            return true;
        if (member->isUInt64() || (member->isNumeric() && member->asDouble() >= 0 && member->isIntegral())) {
            out = member->asLargestUInt();
            return true;
        }
        return false;
    };
    unsigned long long minLength = 0;
    unsigned long long maxLength = 0;
    if (!readLimit(Member(param, ".min"), minLength) || !readLimit(Member(param, ".max"), maxLength))
        return VALUE_OUT_OF_RANGE;
    const unsigned long long upper = std::max(minLength, maxLength);
    const unsigned long long length = text.size();
    if ((minLength != 0 && length < minLength) || (upper != 0 && length > upper))
        return VALUE_OUT_OF_RANGE;
    return PATH_OK;
}

} // namespace Quintrel

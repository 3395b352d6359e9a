// The only source file that includes the JSON archives: they redefine the
// JSON library's assertion macro to throw, which must hold for every use of
// that library in the program.
#include "Link/ICMessageJson.h"

#include "Exceptions/ModelExceptions.h"
#include "Link/LinkBase64.h"

#include <cereal/archives/json.hpp>

#include <cstring>
#include <istream>
#include <sstream>
#include <streambuf>

namespace XModel {
namespace {

using cereal::JSONInputArchive;
using cereal::JSONOutputArchive;

template <class T>
void put(JSONOutputArchive& ar, const char* name, const T& value)
{
    ar.setNextName(name);
    ar.writeName();
    ar.saveValue(value);
}

// Under the name set before, or by position when none was.
template <class T>
void take(JSONInputArchive& ar, T& value)
{
    ar.loadValue(value);
}

template <class T>
void take(JSONInputArchive& ar, const char* name, T& value)
{
    ar.setNextName(name);
    ar.loadValue(value);
}

void saveTextList(JSONOutputArchive& ar, const MDString& list)
{
    ar.startNode();
    ar.makeArray();
    for (const std::string& item : list) {
        ar.writeName();
        ar.saveValue(item);
    }
    ar.finishNode();
}

void loadTextList(JSONInputArchive& ar, MDString& list)
{
    ar.startNode();
    cereal::size_type count = 0;
    ar.loadSize(count); // the JSON library checks that it is an array
    MDString items(static_cast<std::size_t>(count));
    for (std::string& item : items)
        take(ar, item);
    ar.finishNode();
    list.swap(items);
}

// Record fields by type.
void saveField(JSONOutputArchive& ar, const char* name, const std::string& v) { put(ar, name, v); }
void saveField(JSONOutputArchive& ar, const char* name, std::int32_t v) { put(ar, name, static_cast<int>(v)); }
void saveField(JSONOutputArchive& ar, const char* name, std::uint64_t v) { put(ar, name, v); }
void saveField(JSONOutputArchive& ar, const char* name, bool v) { put(ar, name, v); }
void saveField(JSONOutputArchive& ar, const char* name, const MDString& v)
{
    ar.setNextName(name);
    saveTextList(ar, v);
}
void saveField(JSONOutputArchive& ar, const char* name, const MBlock& v)
{
    ar.setNextName(name);
    saveBlockJson(ar, v.data(), v.size());
}
void saveField(JSONOutputArchive& ar, const char* name, const ValueWithMembers& v)
{
    ar.setNextName(name);
    saveValueWithMembersJson(ar, v);
}

void loadField(JSONInputArchive& ar, const char* name, std::string& v) { take(ar, name, v); }
void loadField(JSONInputArchive& ar, const char* name, std::int32_t& v) { take(ar, name, v); }
void loadField(JSONInputArchive& ar, const char* name, std::uint64_t& v) { take(ar, name, v); }
void loadField(JSONInputArchive& ar, const char* name, bool& v) { take(ar, name, v); }
void loadField(JSONInputArchive& ar, const char* name, MDString& v)
{
    ar.setNextName(name);
    loadTextList(ar, v);
}
void loadField(JSONInputArchive& ar, const char* name, MBlock& v)
{
    ar.setNextName(name);
    loadBlockJson(ar, v);
}
void loadField(JSONInputArchive& ar, const char* name, ValueWithMembers& v)
{
    ar.setNextName(name);
    loadValueWithMembersJson(ar, v);
}

// One row per value type: its tag and how its payload is written and read.
// The payload is read by position, so only the AnyValue object's first
// member counts.
struct AnyValueJsonRow {
    const char* tag;
    void (*save)(JSONOutputArchive&, const char* tag, const AnyValue&);
    AnyValue (*load)(JSONInputArchive&);
};

template <class T, class Wide>
void saveWidened(JSONOutputArchive& ar, const char* tag, const AnyValue& v)
{
    put(ar, tag, static_cast<Wide>(v.as<T>()));
}

// Integers are read in the range the tag's width class allows and then cut
// to the type's low bits.
template <class T, class Wide>
AnyValue loadNarrowed(JSONInputArchive& ar)
{
    Wide wide{};
    take(ar, wide);
    return AnyValue(static_cast<T>(wide));
}

void saveBlockValue(JSONOutputArchive& ar, const char* tag, const AnyValue& v)
{
    const MBlock& block = v.as<MBlock>();
    ar.setNextName(tag);
    saveBlockJson(ar, block.data(), block.size());
}

AnyValue loadBlockValue(JSONInputArchive& ar)
{
    MBlock block;
    loadBlockJson(ar, block);
    return AnyValue(block);
}

void saveStringValue(JSONOutputArchive& ar, const char* tag, const AnyValue& v)
{
    put(ar, tag, static_cast<const std::string&>(v.as<MString>()));
}

AnyValue loadStringValue(JSONInputArchive& ar)
{
    std::string text;
    take(ar, text);
    return AnyValue(MString(std::move(text)));
}

void saveListValue(JSONOutputArchive& ar, const char* tag, const AnyValue& v)
{
    ar.setNextName(tag);
    saveTextList(ar, v.as<MDString>());
}

AnyValue loadListValue(JSONInputArchive& ar)
{
    MDString list;
    loadTextList(ar, list);
    return AnyValue(list);
}

void saveNullValue(JSONOutputArchive& ar, const char* tag, const AnyValue& v)
{
    (void)v.as<MNull>();
    put(ar, tag, std::string());
}

// Indexed by type id.
const AnyValueJsonRow kAnyValueRows[kValueTypeCount] = {
    {"mbyte", saveWidened<signed char, int>, loadNarrowed<signed char, std::int32_t>},
    {"mubyte", saveWidened<unsigned char, unsigned>, loadNarrowed<unsigned char, std::uint32_t>},
    {"mword", saveWidened<short, int>, loadNarrowed<short, std::int32_t>},
    {"muword", saveWidened<unsigned short, unsigned>, loadNarrowed<unsigned short, std::uint32_t>},
    {"mlong", saveWidened<int, int>, loadNarrowed<int, std::int32_t>},
    {"mulong", saveWidened<unsigned int, unsigned>, loadNarrowed<unsigned int, std::uint32_t>},
    {"mfloat32", saveWidened<float, double>, loadNarrowed<float, double>},
    {"mfloat64", saveWidened<double, double>, loadNarrowed<double, double>},
    {"mblock", saveBlockValue, loadBlockValue},
    {"mstring", saveStringValue, loadStringValue},
    {"mlong64", saveWidened<long long, std::int64_t>, loadNarrowed<long long, std::int64_t>},
    {"mulong64", saveWidened<unsigned long long, std::uint64_t>, loadNarrowed<unsigned long long, std::uint64_t>},
    {"mboolean", saveWidened<bool, bool>, loadNarrowed<bool, bool>},
    {"mdstring", saveListValue, loadListValue},
    {"null", saveNullValue, nullptr},
};

// Refuses text the parser should not see: too large, or nested deeper than
// the cap (counted outside strings).
void checkReceivedJson(const char* text, std::size_t size)
{
    if (size > kMaxLinkJsonBytes)
        throw XModelException("JSON record of " + std::to_string(size) + " bytes refused: more than " +
                              std::to_string(kMaxLinkJsonBytes));
    unsigned depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxLinkJsonNesting)
                throw XModelException("JSON record refused: nested deeper than " +
                                      std::to_string(kMaxLinkJsonNesting) + " levels");
        } else if ((c == '}' || c == ']') && depth != 0) {
            --depth;
        }
    }
}

} // namespace

void saveBlockJson(JSONOutputArchive& ar, const unsigned char* bytes, std::size_t count)
{
    ar.startNode();
    put(ar, "size", static_cast<std::uint64_t>(count));
    put(ar, "data", base64Encode(bytes, count));
    ar.finishNode();
}

void loadBlockJson(JSONInputArchive& ar, MBlock& block)
{
    ar.startNode();
    std::uint64_t size = 0;
    take(ar, "size", size);
    std::string data;
    take(ar, "data", data);
    const std::string decoded = base64Decode(data);
    if (decoded.size() != size)
        throw cereal::Exception("Decoded binary data size does not match specified size");
    ar.finishNode();
    block = MBlock(reinterpret_cast<const unsigned char*>(decoded.data()), static_cast<std::uint32_t>(decoded.size()));
}

void saveAnyValueJson(JSONOutputArchive& ar, const AnyValue& value)
{
    const auto type = static_cast<unsigned>(value.getTypeId());
    if (type >= kValueTypeCount)
        throw AnyValueTypeException();
    ar.startNode();
    kAnyValueRows[type].save(ar, kAnyValueRows[type].tag, value);
    ar.finishNode();
}

void loadAnyValueJson(JSONInputArchive& ar, AnyValue& value)
{
    ar.startNode();
    AnyValue read{MNull{}};
    if (const char* tag = ar.getNodeName()) {
        for (const AnyValueJsonRow& row : kAnyValueRows) {
            if (row.load && std::strcmp(tag, row.tag) == 0) {
                read = row.load(ar);
                break;
            }
        }
    }
    ar.finishNode();
    value = read;
}

void saveValueWithMembersJson(JSONOutputArchive& ar, const ValueWithMembers& value)
{
    ar.startNode();
    if (value.members.empty()) {
        ar.setNextName("any");
        saveAnyValueJson(ar, value.value);
    } else {
        ar.setNextName("many");
        ar.startNode();
        ar.makeArray();
        for (const auto& [path, member] : value.members) {
            ar.startNode();
            put(ar, "path", path);
            ar.setNextName("value");
            saveAnyValueJson(ar, member);
            ar.finishNode();
        }
        ar.finishNode();
    }
    ar.finishNode();
}

void loadValueWithMembersJson(JSONInputArchive& ar, ValueWithMembers& value)
{
    ar.startNode();
    const char* first = ar.getNodeName();
    if (first && std::strcmp(first, "any") == 0) {
        ar.setNextName("any");
        loadAnyValueJson(ar, value.value);
    } else {
        ar.setNextName("many");
        ar.startNode();
        cereal::size_type count = 0;
        ar.loadSize(count);
        std::map<std::string, AnyValue> members;
        for (cereal::size_type i = 0; i < count; ++i) {
            ar.startNode();
            std::string path;
            take(ar, "path", path);
            AnyValue member;
            ar.setNextName("value");
            loadAnyValueJson(ar, member);
            ar.finishNode();
            members.emplace(std::move(path), std::move(member));
        }
        ar.finishNode();
        value.members.swap(members);
    }
    ar.finishNode();
}

template <class Record>
std::string encodeICMessageJson(const Record& record)
{
    std::ostringstream text;
    {
        JSONOutputArchive ar(text, JSONOutputArchive::Options(324, JSONOutputArchive::Options::IndentChar::space, 4));
        forEachLinkField(record, [&](const char* name, const auto& field) { saveField(ar, name, field); });
    }
    return std::move(text).str();
}

// Every kind's writer is made here, where the archives are known.
template std::string encodeICMessageJson<ICMessageGet>(const ICMessageGet&);
template std::string encodeICMessageJson<ICMessageGetRsp>(const ICMessageGetRsp&);
template std::string encodeICMessageJson<ICMessageSet>(const ICMessageSet&);
template std::string encodeICMessageJson<ICMessageSetRsp>(const ICMessageSetRsp&);
template std::string encodeICMessageJson<ICMessageSubscribe>(const ICMessageSubscribe&);
template std::string encodeICMessageJson<ICMessageSubscribeRsp>(const ICMessageSubscribeRsp&);
template std::string encodeICMessageJson<ICMessageUnsubscribe>(const ICMessageUnsubscribe&);
template std::string encodeICMessageJson<ICMessageUnsubscribeRsp>(const ICMessageUnsubscribeRsp&);
template std::string encodeICMessageJson<ICMessagePublish>(const ICMessagePublish&);
template std::string encodeICMessageJson<ICMessagePublishRsp>(const ICMessagePublishRsp&);
template std::string encodeICMessageJson<ICMessageGetFile>(const ICMessageGetFile&);
template std::string encodeICMessageJson<ICMessageGetFileRsp>(const ICMessageGetFileRsp&);
template std::string encodeICMessageJson<ICMessagePutFile>(const ICMessagePutFile&);
template std::string encodeICMessageJson<ICMessagePutFileRsp>(const ICMessagePutFileRsp&);
template std::string encodeICMessageJson<ICMessageBlock>(const ICMessageBlock&);
template std::string encodeICMessageJson<ICMessageBlockRsp>(const ICMessageBlockRsp&);
template std::string encodeICMessageJson<ICMessageListFile>(const ICMessageListFile&);
template std::string encodeICMessageJson<ICMessageListFileRsp>(const ICMessageListFileRsp&);
template std::string encodeICMessageJson<ICMessageDeleteFile>(const ICMessageDeleteFile&);
template std::string encodeICMessageJson<ICMessageDeleteFileRsp>(const ICMessageDeleteFileRsp&);
template std::string encodeICMessageJson<ICMessageExec>(const ICMessageExec&);
template std::string encodeICMessageJson<ICMessageExecRsp>(const ICMessageExecRsp&);
template std::string encodeICMessageJson<ICMessageConnect>(const ICMessageConnect&);
template std::string encodeICMessageJson<ICMessageClose>(const ICMessageClose&);
template std::string encodeICMessageJson<ICMessageCloseAll>(const ICMessageCloseAll&);
template std::string encodeICMessageJson<ICMessageOnAccept>(const ICMessageOnAccept&);
template std::string encodeICMessageJson<ICMessageOnClose>(const ICMessageOnClose&);
template std::string encodeICMessageJson<ICMessageOnCloseAll>(const ICMessageOnCloseAll&);
template std::string encodeICMessageJson<ICMessageOnConnection>(const ICMessageOnConnection&);
template std::string encodeICMessageJson<ICMessageOnConnectionError>(const ICMessageOnConnectionError&);
template std::string encodeICMessageJson<ICMessageOnDeviceDiscovery>(const ICMessageOnDeviceDiscovery&);

ICMessagePtr readICMessage(JSONInputArchive& ar)
{
    std::string tag;
    take(ar, "tag", tag);
    return makeLinkRecord(tag, [&](auto& record) {
        forEachLinkField(record, [&](const char* name, auto& field) { loadField(ar, name, field); });
    });
}

ICMessagePtr decodeICMessageJson(const void* bytes, std::size_t size)
{
    const auto* text = static_cast<const char*>(bytes);
    checkReceivedJson(text, size);
    // The archive reads a standard stream; this one reads the received bytes
    // where they are, without a copy or a string stream's set-up.
    struct ReceivedBytes : std::streambuf {
        ReceivedBytes(const char* begin, std::size_t count)
        {
            char* start = const_cast<char*>(begin); // only ever read
            setg(start, start, start + count);
        }
    } bytesIn(text, size);
    std::istream in(&bytesIn);
    JSONInputArchive ar(in);
    return readICMessage(ar);
}

} // namespace XModel

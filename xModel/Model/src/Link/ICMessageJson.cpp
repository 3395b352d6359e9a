// The JSON archives' header comes before any other RapidJSON header: it
// redefines the JSON library's assertion macro to throw, which must hold for
// every use of that library in the program.
#include "Link/ICMessageJson.h"

#include "Exceptions/ModelExceptions.h"
#include "Link/LinkBase64.h"
#include "Stream/JsonDocumentHandler.h"
#include "Stream/JsonStringArchive.h"

#include <cereal/archives/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace XModel {
namespace {

using cereal::JSONInputArchive;

// Reads a parsed document with the input archive's lookups and failures:
// a field is taken by position when its name is the next one, else it is
// searched for among its object's members; a missing one throws the
// archive's "provided NVP" exception and a value of the wrong JSON type the
// JSON library's check. The decoder parses received bytes where they lie
// into a document it owns, which the archive, reading a standard stream one
// character at a time, cannot do.
class LinkJsonIn {
public:
    using Value = rapidjson::Value;

    explicit LinkJsonIn(const Value& root) : root_(root)
    {
        if (root.IsArray())
            push(root.Begin(), root.End());
        else
            push(root.MemberBegin(), root.MemberEnd());
    }

    void setNextName(const char* name) { nextName_ = name; }
    const char* getNodeName() const { return top().name(); }

    void startNode()
    {
        search();
        const Value& node = top().value();
        if (node.IsArray())
            push(node.Begin(), node.End());
        else
            push(node.MemberBegin(), node.MemberEnd());
    }

    void finishNode()
    {
        --depth_;
        top().next();
    }

    void loadSize(cereal::size_type& size) { size = depth_ == 1 ? root_.Size() : frames_[depth_ - 2].value().Size(); }

    void loadValue(std::int32_t& v) { v = take().GetInt(); }
    void loadValue(std::uint32_t& v) { v = take().GetUint(); }
    void loadValue(std::int64_t& v) { v = take().GetInt64(); }
    void loadValue(std::uint64_t& v) { v = take().GetUint64(); }
    void loadValue(double& v) { v = take().GetDouble(); }
    void loadValue(bool& v) { v = take().GetBool(); }
    // Up to the first NUL, as the archive reads texts; a view lies in the
    // parsed document.
    void loadValue(std::string& v) { v = take().GetString(); }
    void loadValue(std::string_view& v) { v = take().GetString(); }

private:
    // One open object or array and the position in it. Frames are left
    // unset until a node is opened on them, so the reader costs nothing to
    // make.
    class Frame {
    public:
        Frame() = default;
        Frame(Value::ConstMemberIterator begin, Value::ConstMemberIterator end)
            : members_(begin == end ? nullptr : &*begin), values_(nullptr), index_(0),
              size_(static_cast<std::size_t>(end - begin)), kind_(size_ == 0 ? Kind::Empty : Kind::Members)
        {
        }
        Frame(Value::ConstValueIterator begin, Value::ConstValueIterator end)
            : members_(nullptr), values_(begin), index_(0), size_(static_cast<std::size_t>(end - begin)),
              kind_(size_ == 0 ? Kind::Empty : Kind::Values)
        {
        }

        void next() { ++index_; }

        const Value& value() const
        {
            if (index_ >= size_)
                throw cereal::Exception("No more objects in input");
            return kind_ == Kind::Values ? values_[index_] : members_[index_].value;
        }

        const char* name() const
        {
            return kind_ == Kind::Members && index_ < size_ ? members_[index_].name.GetString() : nullptr;
        }

        // An array has no names to find.
        void search(const char* wanted)
        {
            const std::size_t length = std::strlen(wanted);
            const std::size_t count = members_ ? size_ : 0;
            for (std::size_t index = 0; index < count; ++index) {
                const char* name = members_[index].name.GetString();
                if (std::strncmp(wanted, name, length) == 0 && std::strlen(name) == length) {
                    index_ = index;
                    return;
                }
            }
            throw cereal::Exception("JSON Parsing failed - provided NVP (" + std::string(wanted) + ") not found");
        }

    private:
        enum class Kind { Values, Members, Empty };
        const Value::Member* members_;
        const Value* values_;
        std::size_t index_;
        std::size_t size_;
        Kind kind_;
    };

    template <class Iterator>
    void push(Iterator begin, Iterator end)
    {
        // Records nest a few levels; the text was checked against the
        // nesting cap, which bounds this too.
        if (depth_ == kFrames)
            throw cereal::Exception("JSON record nested too deeply");
        frames_[depth_++] = Frame(begin, end);
    }

    Frame& top() { return frames_[depth_ - 1]; }
    const Frame& top() const { return frames_[depth_ - 1]; }

    // The named field, or the next one when no name was set; the position
    // then moves past it.
    void search()
    {
        const char* wanted = nextName_;
        nextName_ = nullptr;
        if (wanted) {
            const char* actual = top().name();
            if (!actual || std::strcmp(wanted, actual) != 0)
                top().search(wanted);
        }
    }

    const Value& take()
    {
        search();
        const Value& found = top().value();
        top().next();
        return found;
    }

    static constexpr std::size_t kFrames = kMaxLinkJsonNesting + 2;
    const Value& root_;
    const char* nextName_ = nullptr;
    std::size_t depth_ = 0;
    Frame frames_[kFrames];
};

template <class T>
void put(JsonStringArchive& ar, const char* name, const T& value)
{
    ar.setNextName(name);
    ar.writeName();
    ar.saveValue(value);
}

// Under the name set before, or by position when none was.
template <class Archive, class T>
void take(Archive& ar, T& value)
{
    ar.loadValue(value);
}

template <class Archive, class T>
void take(Archive& ar, const char* name, T& value)
{
    ar.setNextName(name);
    ar.loadValue(value);
}

void saveTextList(JsonStringArchive& ar, const MDString& list)
{
    ar.startNode();
    ar.makeArray();
    for (const std::string& item : list) {
        ar.writeName();
        ar.saveValue(item);
    }
    ar.finishNode();
}

template <class Archive>
void loadTextList(Archive& ar, MDString& list)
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
void saveField(JsonStringArchive& ar, const char* name, const std::string& v) { put(ar, name, v); }
void saveField(JsonStringArchive& ar, const char* name, std::int32_t v) { put(ar, name, static_cast<int>(v)); }
void saveField(JsonStringArchive& ar, const char* name, std::uint64_t v) { put(ar, name, v); }
void saveField(JsonStringArchive& ar, const char* name, bool v) { put(ar, name, v); }
void saveField(JsonStringArchive& ar, const char* name, const MDString& v)
{
    ar.setNextName(name);
    saveTextList(ar, v);
}
void saveField(JsonStringArchive& ar, const char* name, const MBlock& v)
{
    ar.setNextName(name);
    saveBlockJson(ar, v.data(), v.size());
}
void saveField(JsonStringArchive& ar, const char* name, const ValueWithMembers& v)
{
    ar.setNextName(name);
    saveValueWithMembersJson(ar, v);
}

template <class Archive>
void loadBlock(Archive& ar, MBlock& block);
template <class Archive>
void loadValueWithMembers(Archive& ar, ValueWithMembers& value);

template <class Archive, class T>
void loadField(Archive& ar, const char* name, T& v)
{
    ar.setNextName(name);
    if constexpr (std::is_same_v<T, MDString>)
        loadTextList(ar, v);
    else if constexpr (std::is_same_v<T, MBlock>)
        loadBlock(ar, v);
    else if constexpr (std::is_same_v<T, ValueWithMembers>)
        loadValueWithMembers(ar, v);
    else
        ar.loadValue(v);
}

// One row per value type: its tag and how its payload is written; the
// readers are in a table of their own with the same order. The payload is
// read by position, so only the AnyValue object's first member counts.
struct AnyValueJsonRow {
    const char* tag;
    void (*save)(JsonStringArchive&, const char* tag, const AnyValue&);
};

template <class T, class Wide>
void saveWidened(JsonStringArchive& ar, const char* tag, const AnyValue& v)
{
    put(ar, tag, static_cast<Wide>(v.as<T>()));
}

// Integers are read in the range the tag's width class allows and then cut
// to the type's low bits.
template <class T, class Wide, class Archive>
AnyValue loadNarrowed(Archive& ar)
{
    Wide wide{};
    take(ar, wide);
    return AnyValue(static_cast<T>(wide));
}

void saveBlockValue(JsonStringArchive& ar, const char* tag, const AnyValue& v)
{
    const MBlock& block = v.as<MBlock>();
    ar.setNextName(tag);
    saveBlockJson(ar, block.data(), block.size());
}

template <class Archive>
AnyValue loadBlockValue(Archive& ar)
{
    MBlock block;
    loadBlock(ar, block);
    return AnyValue(block);
}

void saveStringValue(JsonStringArchive& ar, const char* tag, const AnyValue& v)
{
    put(ar, tag, static_cast<const std::string&>(v.as<MString>()));
}

template <class Archive>
AnyValue loadStringValue(Archive& ar)
{
    std::string text;
    take(ar, text);
    return AnyValue(MString(std::move(text)));
}

void saveListValue(JsonStringArchive& ar, const char* tag, const AnyValue& v)
{
    ar.setNextName(tag);
    saveTextList(ar, v.as<MDString>());
}

template <class Archive>
AnyValue loadListValue(Archive& ar)
{
    MDString list;
    loadTextList(ar, list);
    return AnyValue(list);
}

void saveNullValue(JsonStringArchive& ar, const char* tag, const AnyValue& v)
{
    (void)v.as<MNull>();
    put(ar, tag, std::string());
}

// Indexed by type id.
const AnyValueJsonRow kAnyValueRows[kValueTypeCount] = {
    {"mbyte", saveWidened<signed char, int>},
    {"mubyte", saveWidened<unsigned char, unsigned>},
    {"mword", saveWidened<short, int>},
    {"muword", saveWidened<unsigned short, unsigned>},
    {"mlong", saveWidened<int, int>},
    {"mulong", saveWidened<unsigned int, unsigned>},
    {"mfloat32", saveWidened<float, double>},
    {"mfloat64", saveWidened<double, double>},
    {"mblock", saveBlockValue},
    {"mstring", saveStringValue},
    {"mlong64", saveWidened<long long, std::int64_t>},
    {"mulong64", saveWidened<unsigned long long, std::uint64_t>},
    {"mboolean", saveWidened<bool, bool>},
    {"mdstring", saveListValue},
    {"null", saveNullValue},
};

// The readers by type id, in the order of the rows above; "null" is never
// read as a tag of its own.
template <class Archive>
constexpr AnyValue (*kAnyValueLoaders[kValueTypeCount])(Archive&) = {
    loadNarrowed<signed char, std::int32_t, Archive>,
    loadNarrowed<unsigned char, std::uint32_t, Archive>,
    loadNarrowed<short, std::int32_t, Archive>,
    loadNarrowed<unsigned short, std::uint32_t, Archive>,
    loadNarrowed<int, std::int32_t, Archive>,
    loadNarrowed<unsigned int, std::uint32_t, Archive>,
    loadNarrowed<float, double, Archive>,
    loadNarrowed<double, double, Archive>,
    loadBlockValue<Archive>,
    loadStringValue<Archive>,
    loadNarrowed<long long, std::int64_t, Archive>,
    loadNarrowed<unsigned long long, std::uint64_t, Archive>,
    loadNarrowed<bool, bool, Archive>,
    loadListValue<Archive>,
    nullptr,
};

// The JSON library's own reading of numbers in full precision misreads
// some (a zero written with many digits, "0.00000000000000000000000",
// reads as about -4e292, and a significand that rounds up past 2^64 goes
// wrong alike). The parser hands each number over as its text instead,
// checked against the JSON number form, and it is read here: integers into
// the same JSON number types as the library's reading gives, and the rest
// correctly rounded, a value beyond the range of a double as an infinity
// and one below it as zero, each with its sign.
template <class Document>
class LinkNumberReader : public JsonDocumentHandler<Document> {
    using JsonDocumentHandler<Document>::document_;

public:
    using typename JsonDocumentHandler<Document>::Ch;

    explicit LinkNumberReader(Document& document) : JsonDocumentHandler<Document>(document) {}

    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool)
    {
        const char* end = text + length;
        const bool minus = *text == '-';
        const char* digits = text + minus;
        if (digits < end && (*digits == 'N' || *digits == 'I'))
            return document_.Double(*digits == 'N'   ? std::numeric_limits<double>::quiet_NaN()
                                    : minus ? -std::numeric_limits<double>::infinity()
                                            : std::numeric_limits<double>::infinity());
        if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            // At most 20 digits name an integer the 64-bit types may hold;
            // the form has no leading zeros.
            std::uint64_t value = 0;
            const auto [stop, failure] = std::from_chars(digits, end, value);
            if (failure == std::errc() && stop == end) {
                if (!minus && value <= std::numeric_limits<std::uint32_t>::max())
                    return document_.Uint(static_cast<unsigned>(value));
                if (!minus)
                    return document_.Uint64(value);
                if (value <= std::uint64_t{1} << 31)
                    return document_.Int(static_cast<int>(-static_cast<std::int64_t>(value)));
                if (value <= std::uint64_t{1} << 63)
                    return document_.Int64(static_cast<std::int64_t>(0 - value));
            }
        }
        double value = 0;
        const auto [stop, failure] = std::from_chars(text, end, value);
        if (failure == std::errc::result_out_of_range)
            value = beyondRange(digits, end, minus);
        else if (failure != std::errc() || stop != end)
            return false;
        return document_.Double(value);
    }

private:
    // Whether the number's magnitude lies above the doubles' range (an
    // infinity) or below it (zero): the decimal exponent of its first
    // significant digit, plus its written exponent.
    static double beyondRange(const char* digits, const char* end, bool minus)
    {
        const char* at = digits;
        while (at < end && *at >= '0' && *at <= '9')
            ++at;
        std::int64_t lead = (at - digits) - 1;
        if (*digits == '0') {
            lead = -1;
            if (at < end && *at == '.')
                for (++at; at < end && *at == '0'; ++at)
                    --lead;
        }
        at = std::find_if(at, end, [](char c) { return c == 'e' || c == 'E'; });
        std::int64_t exponent = 0;
        if (at < end) {
            ++at;
            const bool negative = *at == '-';
            at += *at == '-' || *at == '+';
            for (; at < end; ++at)
                exponent = std::min<std::int64_t>(exponent * 10 + (*at - '0'), std::int64_t{1} << 40);
            exponent = negative ? -exponent : exponent;
        }
        const double magnitude = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return minus ? -magnitude : magnitude;
    }
};

// The characters that the nesting check looks at; every other one is
// passed over with one table look-up.
enum JsonMark : unsigned char { NoMark, Quote, Open, Close };

constexpr auto kJsonMarks = [] {
    std::array<JsonMark, 256> marks{};
    marks['"'] = Quote;
    marks['{'] = marks['['] = Open;
    marks['}'] = marks[']'] = Close;
    return marks;
}();

// Refuses text the parser should not see: too large, or nested deeper than
// the cap (counted outside strings).
void checkReceivedJson(const char* text, std::size_t size)
{
    if (size > kMaxLinkJsonBytes)
        throw XModelException("JSON record of " + std::to_string(size) + " bytes refused: more than " +
                              std::to_string(kMaxLinkJsonBytes));
    unsigned depth = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const JsonMark mark = kJsonMarks[static_cast<unsigned char>(text[i])];
        if (mark == NoMark)
            continue;
        if (mark == Quote) {
            // A string is passed over with memchr: the next backslash before
            // the next quote skips the character after it, and the quote is
            // looked for again only when an escape passed it, so each byte
            // is looked at a bounded number of times.
            std::size_t quote = i;
            for (++i; i < size;) {
                if (quote < i) {
                    const auto* found = static_cast<const char*>(std::memchr(text + i, '"', size - i));
                    quote = found ? static_cast<std::size_t>(found - text) : size;
                }
                const auto* escape = static_cast<const char*>(std::memchr(text + i, '\\', quote - i));
                if (!escape) {
                    i = quote;
                    break;
                }
                i = static_cast<std::size_t>(escape - text) + 2;
            }
        } else if (mark == Open) {
            if (++depth > kMaxLinkJsonNesting)
                throw XModelException("JSON record refused: nested deeper than " +
                                      std::to_string(kMaxLinkJsonNesting) + " levels");
        } else if (mark == Close && depth != 0) {
            --depth;
        }
    }
}

template <class Archive>
void loadBlock(Archive& ar, MBlock& block)
{
    ar.startNode();
    std::uint64_t size = 0;
    take(ar, "size", size);
    // The decoder's text is read where the parse left it; the archive's is
    // copied out.
    std::conditional_t<std::is_same_v<Archive, LinkJsonIn>, std::string_view, std::string> data;
    take(ar, "data", data);
    MBlock decoded;
    decoded.resize(base64DecodedCapacity(data));
    decoded.resize(base64DecodeInto(decoded.data(), data));
    if (decoded.size() != size)
        throw cereal::Exception("Decoded binary data size does not match specified size");
    ar.finishNode();
    block = std::move(decoded);
}

template <class Archive>
void loadAnyValue(Archive& ar, AnyValue& value)
{
    ar.startNode();
    AnyValue read{MNull{}};
    if (const char* tag = ar.getNodeName()) {
        for (unsigned type = 0; type < kValueTypeCount; ++type) {
            if (kAnyValueLoaders<Archive>[type] && std::strcmp(tag, kAnyValueRows[type].tag) == 0) {
                read = kAnyValueLoaders<Archive>[type](ar);
                break;
            }
        }
    }
    ar.finishNode();
    value = read;
}

template <class Archive>
void loadValueWithMembers(Archive& ar, ValueWithMembers& value)
{
    ar.startNode();
    const char* first = ar.getNodeName();
    if (first && std::strcmp(first, "any") == 0) {
        ar.setNextName("any");
        loadAnyValue(ar, value.value);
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
            loadAnyValue(ar, member);
            ar.finishNode();
            members.emplace(std::move(path), std::move(member));
        }
        ar.finishNode();
        value.members.swap(members);
    }
    ar.finishNode();
}

template <class Archive>
ICMessagePtr readJsonRecord(Archive& ar)
{
    std::string tag;
    take(ar, "tag", tag);
    return makeLinkRecord(tag, [&](auto& record) {
        forEachLinkField(record, [&](const char* name, auto& field) { loadField(ar, name, field); });
    });
}

} // namespace

void saveBlockJson(JsonStringArchive& ar, const unsigned char* bytes, std::size_t count)
{
    ar.startNode();
    put(ar, "size", static_cast<std::uint64_t>(count));
    ar.setNextName("data");
    ar.writeName();
    ar.saveUnescapedValue(base64EncodedLength(count), [&](char* out) { base64EncodeInto(out, bytes, count); });
    ar.finishNode();
}

void loadBlockJson(JSONInputArchive& ar, MBlock& block) { loadBlock(ar, block); }

void saveAnyValueJson(JsonStringArchive& ar, const AnyValue& value)
{
    const auto type = static_cast<unsigned>(value.getTypeId());
    if (type >= kValueTypeCount)
        throw AnyValueTypeException();
    ar.startNode();
    kAnyValueRows[type].save(ar, kAnyValueRows[type].tag, value);
    ar.finishNode();
}

void loadAnyValueJson(JSONInputArchive& ar, AnyValue& value) { loadAnyValue(ar, value); }

void saveValueWithMembersJson(JsonStringArchive& ar, const ValueWithMembers& value)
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

void loadValueWithMembersJson(JSONInputArchive& ar, ValueWithMembers& value) { loadValueWithMembers(ar, value); }

template <class Record>
std::string encodeICMessageJson(const Record& record)
{
    std::string text;
    {
        JsonStringArchive ar(text);
        forEachLinkField(record, [&](const char* name, const auto& field) { saveField(ar, name, field); });
    }
    return text;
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

ICMessagePtr readICMessage(JSONInputArchive& ar) { return readJsonRecord(ar); }

ICMessagePtr decodeICMessageJson(const void* bytes, std::size_t size)
{
    const auto* text = static_cast<const char*>(bytes);
    checkReceivedJson(text, size);
    // The parse works in place on a copy of the bytes, ended by a NUL (it
    // ends at the first NUL, as the archive's parse does): strings are
    // unescaped where they lie and the document points at them, so a long
    // one is neither pushed through the parser's stack nor copied into the
    // document. A small record's copy, document and the parser's stacks fit
    // the space here; larger ones take the heap.
    char copySpace[2048];
    std::unique_ptr<char[]> copyHeap;
    char* copy = copySpace;
    if (size >= sizeof copySpace) {
        copyHeap = std::make_unique_for_overwrite<char[]>(size + 1);
        copy = copyHeap.get();
    }
    std::memcpy(copy, text, size);
    copy[size] = '\0';
    constexpr std::size_t kParseStack = 1024;
    char valueSpace[4096];
    char stackSpace[2 * kParseStack];
    rapidjson::MemoryPoolAllocator<> values(valueSpace, sizeof valueSpace);
    rapidjson::MemoryPoolAllocator<> stack(stackSpace, sizeof stackSpace);
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, rapidjson::MemoryPoolAllocator<>>
        document(&values, kParseStack, &stack);
    rapidjson::InsituStringStream in(copy);
    auto parse = [&](auto& into) {
        LinkNumberReader numbers(into);
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>> reader(&stack);
        return !reader
                    .Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseInsituFlag |
                           rapidjson::kParseNumbersAsStringsFlag>(in, numbers)
                    .IsError();
    };
    document.Populate(parse);
    LinkJsonIn reader(document);
    return readJsonRecord(reader);
}

} // namespace XModel

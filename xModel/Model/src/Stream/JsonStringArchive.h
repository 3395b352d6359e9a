#pragma once

// cereal's JSON archive header comes first: it configures RapidJSON (a
// throwing RAPIDJSON_ASSERT, NaN and infinity allowed), and RapidJSON takes
// its configuration from whoever includes it first.
#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace XModel {

// A cereal output archive that writes the same JSON as
// cereal::JSONOutputArchive with its default options (RapidJSON's pretty
// writer, four blanks per level, RapidJSON's default number of decimals,
// NaN and infinity written), into a std::string instead of an ostream.
// The writer fills RapidJSON's own buffer, which grows in place and takes
// runs of characters at once; the archive's destructor, which completes the
// document, appends the buffer to the string, so the string is untouched
// until then.
// It follows the same node rules: setNextName names the next node or
// value, startNode opens an object that makeArray turns into an array,
// writeName opens the pending container and writes the pending name (or
// "valueN" in an object when none is set), finishNode closes the node
// ({} or [] when nothing was written into it).
//
// It works with cereal's machinery like the JSON archive: operator() with
// cereal::make_nvp, cereal::make_size_tag, and save functions of user types.
class JsonStringArchive : public cereal::OutputArchive<JsonStringArchive>, public cereal::traits::TextArchive {
    enum class NodeType : std::uint8_t { StartObject, InObject, StartArray, InArray };
    using PrettyWriter =
        rapidjson::PrettyWriter<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                                rapidjson::kWriteNanAndInfFlag>;

    // The pretty writer, and a string value whose characters are written
    // straight into the buffer, in room made once, with no escaping scan.
    class Writer : public PrettyWriter {
    public:
        using PrettyWriter::PrettyWriter;

        template <class Fill>
        void unescapedString(std::size_t length, Fill&& fill)
        {
            PrettyWriter::PrettyPrefix(rapidjson::kStringType);
            rapidjson::StringBuffer& out = *this->os_;
            out.Reserve(length + 2);
            out.PutUnsafe('"');
            fill(out.PushUnsafe(length));
            out.PutUnsafe('"');
        }
    };

public:
    explicit JsonStringArchive(std::string& text)
        : cereal::OutputArchive<JsonStringArchive>(this), text_(text), writer_(buffer_)
    {
        writer_.SetMaxDecimalPlaces(Writer::kDefaultMaxDecimalPlaces);
        writer_.SetIndent(' ', 4);
        nameCounters_.push_back(0);
        nodes_.push_back(NodeType::StartObject);
    }

    // Leaving by an exception from a save function leaves the string as it
    // was: a half-written document is never handed on, and closing it could
    // only throw again.
    ~JsonStringArchive() noexcept
    {
        if (std::uncaught_exceptions() > unwinding_)
            return;
        if (nodes_.back() == NodeType::InObject)
            writer_.EndObject();
        else if (nodes_.back() == NodeType::InArray)
            writer_.EndArray();
        text_.append(buffer_.GetString(), buffer_.GetSize());
    }

    JsonStringArchive(const JsonStringArchive&) = delete;
    JsonStringArchive& operator=(const JsonStringArchive&) = delete;

    void saveBinaryValue(const void* data, std::size_t size, const char* name = nullptr)
    {
        setNextName(name);
        writeName();
        saveValue(cereal::base64::encode(static_cast<const unsigned char*>(data), size));
    }

    void startNode()
    {
        writeName();
        nodes_.push_back(NodeType::StartObject);
        nameCounters_.push_back(0);
    }

    void finishNode()
    {
        switch (nodes_.back()) {
        case NodeType::StartArray:
            writer_.StartArray();
            [[fallthrough]];
        case NodeType::InArray:
            writer_.EndArray();
            break;
        case NodeType::StartObject:
            writer_.StartObject();
            [[fallthrough]];
        case NodeType::InObject:
            writer_.EndObject();
            break;
        }
        nodes_.pop_back();
        nameCounters_.pop_back();
    }

    void setNextName(const char* name) { nextName_ = name; }

    void makeArray() { nodes_.back() = NodeType::StartArray; }

    void writeName()
    {
        NodeType& node = nodes_.back();
        if (node == NodeType::StartArray) {
            writer_.StartArray();
            node = NodeType::InArray;
        } else if (node == NodeType::StartObject) {
            writer_.StartObject();
            node = NodeType::InObject;
        }
        if (node == NodeType::InArray)
            return;
        if (nextName_ == nullptr) {
            saveValue("value" + std::to_string(nameCounters_.back()++));
        } else {
            saveValue(nextName_);
            nextName_ = nullptr;
        }
    }

    void saveValue(bool b) { writer_.Bool(b); }
    void saveValue(int i) { writer_.Int(i); }
    void saveValue(unsigned u) { writer_.Uint(u); }
    void saveValue(std::int64_t i) { writer_.Int64(i); }
    void saveValue(std::uint64_t u) { writer_.Uint64(u); }
    void saveValue(double d) { writer_.Double(d); }
    void saveValue(const std::string& s) { writer_.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
    void saveValue(const char* s) { writer_.String(s); }
    void saveValue(std::nullptr_t) { writer_.Null(); }

    // A string value of `length` characters that `fill(char* out)` writes,
    // for text that never needs escaping (no quote, backslash, control
    // character or byte above 0x7F), such as Base64: the same bytes as
    // saveValue with that text, without the text made first and scanned.
    template <class Fill>
    void saveUnescapedValue(std::size_t length, Fill&& fill)
    {
        writer_.unescapedString(length, fill);
    }

    // long and unsigned long where they are not already one of the above:
    // by their width, as 32- or 64-bit numbers.
    template <class T, std::enable_if_t<(std::is_same_v<T, long> && !std::is_same_v<T, int> &&
                                         !std::is_same_v<T, std::int64_t>) ||
                                            (std::is_same_v<T, unsigned long> && !std::is_same_v<T, unsigned> &&
                                             !std::is_same_v<T, std::uint64_t>),
                                        int> = 0>
    void saveValue(T t)
    {
        using Fixed = std::conditional_t<std::is_signed_v<T>, std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>,
                                         std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        saveValue(static_cast<Fixed>(t));
    }

    // long long, unsigned long long and long double where distinct from the
    // above: as a string of the number's full-precision text, the form the
    // cereal JSON archive gives them.
    template <class T,
              std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, long> && !std::is_same_v<T, unsigned long> &&
                                   !std::is_same_v<T, std::int64_t> && !std::is_same_v<T, std::uint64_t> &&
                                   (sizeof(T) >= sizeof(long double) || sizeof(T) >= sizeof(long long)),
                               int> = 0>
    void saveValue(const T& t)
    {
        std::stringstream text;
        text.precision(std::numeric_limits<long double>::max_digits10);
        text << t;
        saveValue(text.str());
    }

private:
    std::string& text_;
    const int unwinding_ = std::uncaught_exceptions();
    rapidjson::StringBuffer buffer_;
    Writer writer_;
    const char* nextName_ = nullptr;
    std::vector<std::uint32_t> nameCounters_;
    std::vector<NodeType> nodes_;
};

// The node rules of cereal's JSON archive, for this archive: a name-value
// pair only names, a size tag makes the current node an array, a value
// writes its name, and any other type is a node of its own.

template <class T>
void prologue(JsonStringArchive&, const cereal::NameValuePair<T>&)
{
}
template <class T>
void epilogue(JsonStringArchive&, const cereal::NameValuePair<T>&)
{
}

template <class T>
void prologue(JsonStringArchive&, const cereal::DeferredData<T>&)
{
}
template <class T>
void epilogue(JsonStringArchive&, const cereal::DeferredData<T>&)
{
}

template <class T>
void prologue(JsonStringArchive& archive, const cereal::SizeTag<T>&)
{
    archive.makeArray();
}
template <class T>
void epilogue(JsonStringArchive&, const cereal::SizeTag<T>&)
{
}

// A value that is saved as a node of its own: neither a number nor a type
// that saves itself as one minimal value.
template <class T>
constexpr bool kSavedAsNode =
    !std::is_arithmetic<T>::value &&
    !cereal::traits::has_minimal_base_class_serialization<T, cereal::traits::has_minimal_output_serialization,
                                                          JsonStringArchive>::value &&
    !cereal::traits::has_minimal_output_serialization<T, JsonStringArchive>::value;

template <class T, cereal::traits::EnableIf<kSavedAsNode<T>> = cereal::traits::sfinae>
void prologue(JsonStringArchive& archive, const T&)
{
    archive.startNode();
}
template <class T, cereal::traits::EnableIf<kSavedAsNode<T>> = cereal::traits::sfinae>
void epilogue(JsonStringArchive& archive, const T&)
{
    archive.finishNode();
}

inline void prologue(JsonStringArchive& archive, const std::nullptr_t&) { archive.writeName(); }
inline void epilogue(JsonStringArchive&, const std::nullptr_t&) {}

template <class T, cereal::traits::EnableIf<std::is_arithmetic<T>::value> = cereal::traits::sfinae>
void prologue(JsonStringArchive& archive, const T&)
{
    archive.writeName();
}
template <class T, cereal::traits::EnableIf<std::is_arithmetic<T>::value> = cereal::traits::sfinae>
void epilogue(JsonStringArchive&, const T&)
{
}

template <class CharT, class Traits, class Alloc>
void prologue(JsonStringArchive& archive, const std::basic_string<CharT, Traits, Alloc>&)
{
    archive.writeName();
}
template <class CharT, class Traits, class Alloc>
void epilogue(JsonStringArchive&, const std::basic_string<CharT, Traits, Alloc>&)
{
}

template <class T>
void CEREAL_SAVE_FUNCTION_NAME(JsonStringArchive& archive, const cereal::NameValuePair<T>& pair)
{
    archive.setNextName(pair.name);
    archive(pair.value);
}

inline void CEREAL_SAVE_FUNCTION_NAME(JsonStringArchive& archive, const std::nullptr_t& value)
{
    archive.saveValue(value);
}

template <class T, cereal::traits::EnableIf<std::is_arithmetic<T>::value> = cereal::traits::sfinae>
void CEREAL_SAVE_FUNCTION_NAME(JsonStringArchive& archive, const T& value)
{
    archive.saveValue(value);
}

template <class CharT, class Traits, class Alloc>
void CEREAL_SAVE_FUNCTION_NAME(JsonStringArchive& archive, const std::basic_string<CharT, Traits, Alloc>& text)
{
    archive.saveValue(text);
}

// The size is not written: the array's length is its count of items.
template <class T>
void CEREAL_SAVE_FUNCTION_NAME(JsonStringArchive&, const cereal::SizeTag<T>&)
{
}

} // namespace XModel

CEREAL_REGISTER_ARCHIVE(XModel::JsonStringArchive)

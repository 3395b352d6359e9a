#include "cloud/CompactJson.h"

#include <json/writer.h>

#include <array>
#include <memory>
#include <sstream>
#include <utility>

namespace {

// The compact writer of this thread, with its stream: making one reads the
// builder's settings and allocates, which costs more than a short line.
struct ThreadWriter {
    std::unique_ptr<Json::StreamWriter> writer;
    std::ostringstream text;
};

ThreadWriter& Writer()
{
    thread_local ThreadWriter line = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["commentStyle"] = "None";
        return ThreadWriter{std::unique_ptr<Json::StreamWriter>(b.newStreamWriter()), std::ostringstream()};
    }();
    return line;
}

// The writer's own text of `value`, appended to `out`.
void AppendWritten(const Json::Value& value, std::string& out)
{
    ThreadWriter& line = Writer();
    line.text.str(std::string());
    line.text.clear();
    line.writer->write(value, &line.text);
    out += line.text.view();
    // A text of megabytes is not kept for the thread's next one.
    line.text.str(std::string());
}

class PlainText {
public:
    explicit PlainText(std::string& out) : _out(out) {}

    // False for a value to leave to the writer.
    bool Value(const Json::Value& value, int depth)
    {
        if (depth > MaxDepth)
            return false;
        switch (value.type()) {
        case Json::nullValue: _out += "null"; return true;
        case Json::intValue: _out += Json::valueToString(value.asLargestInt()); return true;
        case Json::uintValue: _out += Json::valueToString(value.asLargestUInt()); return true;
        case Json::realValue: _out += Json::valueToString(value.asDouble()); return true;
        case Json::booleanValue: _out += value.asBool() ? "true" : "false"; return true;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (!value.getString(&begin, &end))
                return false;
            CompactJson::AppendString(std::string_view(begin, static_cast<std::size_t>(end - begin)), _out);
            return true;
        }
        case Json::arrayValue: {
            _out += '[';
            const Json::ArrayIndex size = value.size();
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0)
                    _out += ',';
                if (!Value(value[i], depth + 1))
                    return false;
            }
            _out += ']';
            return true;
        }
        case Json::objectValue: {
            _out += '{';
            bool first = true;
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!first)
                    _out += ',';
                first = false;
                CompactJson::AppendString(CompactJson::MemberName(member), _out);
                _out += ':';
                if (!Value(*member, depth + 1))
                    return false;
            }
            _out += '}';
            return true;
        }
        }
        return false;
    }

private:
    // As deep as the command reader lets a client's text be, and some.
    static constexpr int MaxDepth = 1100;

    std::string& _out;
};

} // namespace

namespace CompactJson {

bool NeedsEscaping(std::string_view text)
{
    // One look-up a byte: every text of every reply is read so.
    static constexpr auto escaped = [] {
        std::array<bool, 256> table{};
        for (int byte = 0; byte < 256; ++byte)
            table[static_cast<std::size_t>(byte)] = byte < 0x20 || byte > 0x7f || byte == '"' || byte == '\\';
        return table;
    }();
    for (const char c : text)
        if (escaped[static_cast<unsigned char>(c)])
            return true;
    return false;
}

void AppendString(std::string_view text, std::string& out)
{
    if (NeedsEscaping(text)) {
        AppendWritten(Json::Value(text.data(), text.data() + text.size()), out);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void Append(const Json::Value& value, std::string& out)
{
    const std::size_t mark = out.size();
    PlainText plain(out);
    if (plain.Value(value, 0))
        return;
    out.resize(mark);
    AppendWritten(value, out);
}

void AppendMember(std::string_view name, const Json::Value& value, std::string& out)
{
    AppendString(name, out);
    out += ':';
    Append(value, out);
}

std::string_view MemberName(const Json::Value::const_iterator& member)
{
    const char* end = nullptr;
    const char* begin = member.memberName(&end);
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

} // namespace CompactJson

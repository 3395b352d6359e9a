#include "cloud/ReplyLine.h"

#include "cloud/CompactJson.h"

#include <json/reader.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// A scratch text grown past this is let go after use.
constexpr std::size_t ScratchBytes = 4096;

// `"name":` and the value `write` writes, into `text`. The name needs no
// escaping (PutWith checked it).
template <typename Write>
void WriteMember(std::string_view name, Write& write, std::string& text)
{
    text += '"';
    text += name;
    text += "\":";
    write(text);
}

} // namespace

ReplyLine::ReplyLine(std::size_t reserve)
{
    _text.reserve(std::max<std::size_t>(reserve, 1));
    _text += '{';
}

std::string_view ReplyLine::NameAt(std::size_t index) const
{
    return std::string_view(_text).substr(_members[index].at + 1, _members[index].nameBytes);
}

template <typename Write>
void ReplyLine::PutWith(std::string_view name, Write&& write)
{
    if (CompactJson::NeedsEscaping(name))
        throw std::invalid_argument("A reply's member name needs escaping: " + std::string(name));
    // Most members come in their order: the place is found from the end.
    std::size_t index = _members.size();
    while (index > 0 && name < NameAt(index - 1))
        --index;
    if (index > 0 && NameAt(index - 1) == name) {
        // Replaced: the member goes with the comma that joins it to the next
        // one, or the last member with the comma before it.
        --index;
        const std::size_t begin = _members[index].at;
        const bool last = index + 1 == _members.size();
        const std::size_t from = last && index > 0 ? begin - 1 : begin;
        const std::size_t to = last ? _text.size() : _members[index + 1].at;
        _text.erase(from, to - from);
        _members.erase(_members.begin() + static_cast<std::ptrdiff_t>(index));
        for (std::size_t i = index; i < _members.size(); ++i)
            _members[i].at -= to - from;
    }
    if (index == _members.size()) {
        if (!_members.empty())
            _text += ',';
        _members.push_back(Member{_text.size(), name.size()});
        WriteMember(name, write, _text);
        return;
    }
    // Written apart, then put in before the member that sorts after it:
    // the line's tail moves once. The scratch text is the thread's own, so
    // a member put in allocates nothing once the thread has put in one as
    // long.
    thread_local std::string scratch;
    scratch.clear();
    WriteMember(name, write, scratch);
    scratch += ',';
    const std::size_t at = _members[index].at;
    _text.insert(at, scratch);
    for (std::size_t i = index; i < _members.size(); ++i)
        _members[i].at += scratch.size();
    _members.insert(_members.begin() + static_cast<std::ptrdiff_t>(index), Member{at, name.size()});
    if (scratch.capacity() > ScratchBytes)
        scratch = std::string();
}

void ReplyLine::Put(std::string_view name, const Json::Value& value)
{
    PutWith(name, [&](std::string& text) { CompactJson::Append(value, text); });
}

void ReplyLine::PutText(std::string_view name, std::string_view value)
{
    PutWith(name, [&](std::string& text) { CompactJson::AppendString(value, text); });
}

void ReplyLine::PutNumber(std::string_view name, std::int64_t number)
{
    PutWith(name, [&](std::string& text) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, number);
        text.append(digits, written.ptr);
    });
}

void ReplyLine::PutJson(std::string_view name, std::initializer_list<std::string_view> pieces)
{
    PutWith(name, [&](std::string& text) {
        for (const std::string_view piece : pieces)
            text += piece;
    });
}

std::string ReplyLine::Names() const
{
    std::string names;
    for (std::size_t i = 0; i < _members.size(); ++i) {
        if (i > 0)
            names += ',';
        names += NameAt(i);
    }
    return names;
}

std::string ReplyLine::TakeLine()
{
    std::string line = std::move(_text);
    line += "}\n";
    _text = "{";
    _members.clear();
    return line;
}

Json::Value ReplyLine::Tree() const
{
    Json::Value tree;
    const Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = _text + "}";
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &tree, &errors))
        throw std::logic_error("A reply's line does not read back: " + errors);
    return tree;
}

Json::Value& Reply::Tree()
{
    if (_isLine) {
        _tree = _line.Tree();
        _line = ReplyLine();
        _isLine = false;
    }
    return _tree;
}

#pragma once

#include <boost/container/small_vector.hpp>

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// A reply written straight as the text of its line, where a tree would be
// built only to be written once: a JSON object whose members stand in the
// order the compact writer puts them (by name), each value as that writer
// writes it. A member can be put in later at its place (the request's
// "context", the "gatewayid" stamp of the connection), replacing one of
// the same name; the line is byte for byte the writer's line of the tree
// with those members set.
//
// Member names are the gateway's own words, written as they are: a name
// that would need escaping is refused with std::invalid_argument.
//
// Thread contract: a value type; one thread at a time.
class ReplyLine {
public:
    // An empty object, with room for `reserve` bytes.
    explicit ReplyLine(std::size_t reserve = 0);

    // Sets the member `name` to `value`.
    void Put(std::string_view name, const Json::Value& value);
    // The same for a string and for an integer.
    void PutText(std::string_view name, std::string_view text);
    void PutNumber(std::string_view name, std::int64_t number);
    // The same for a value written already, as the writer writes it, in
    // pieces.
    void PutJson(std::string_view name, std::initializer_list<std::string_view> pieces);

    // The line's bytes so far (without its closing brace and line feed).
    std::size_t Bytes() const { return _text.size(); }
    // The names of the members, in their order, for a test.
    std::string Names() const;

    // The line: the object and a line feed. Leaves an empty object.
    std::string TakeLine();
    // The object read back as a tree, for a path that needs one.
    Json::Value Tree() const;

private:
    std::string_view NameAt(std::size_t index) const;
    // Writes the member `name` with the value `write` appends to a text at
    // its place by name, replacing a member of the name.
    template <typename Write>
    void PutWith(std::string_view name, Write&& write);

    // '{' and the members, each after a comma but the first.
    std::string _text;
    // Where each member's name begins (its opening quote), and its length.
    struct Member {
        std::size_t at;
        std::size_t nameBytes;
    };
    boost::container::small_vector<Member, 8> _members;
};

// A reply on its way to its connection: a JSON tree, or its line written
// already (for a connection that takes lines).
class Reply {
public:
    Reply(Json::Value tree) : _tree(std::move(tree)) {}
    Reply(ReplyLine line) : _line(std::move(line)), _isLine(true) {}

    bool IsLine() const { return _isLine; }
    // The line (IsLine); it is taken out.
    ReplyLine TakeLine() { return std::move(_line); }
    // The tree; a line is read back into one, once (a reply on a path that
    // needs a tree, such as a broadcast).
    Json::Value& Tree();

private:
    Json::Value _tree;
    ReplyLine _line;
    bool _isLine = false;
};

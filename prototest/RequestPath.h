#pragma once

#include <string>

// The model path of the test client's next request. "\" counts as a
// separator like "/" and comes out as "/".
class RequestPath {
public:
    RequestPath() = default;
    explicit RequestPath(const std::string& text) { Set(text); }

    void Set(const std::string& text);
    // Adds "/" and the name; no "/" when the path ends in one or the name
    // begins with one.
    void Append(const std::string& name);
    // Drops the last name with its separator; the parent of "/x" is "/".
    void Parent();
    void Clear() { _text.clear(); }

    const std::string& Text() const { return _text; }
    bool Empty() const { return _text.empty(); }

    // Paths are equal when every character matches, "/" and "\" counting
    // as the same separator.
    static bool Same(const std::string& a, const std::string& b);

private:
    std::string _text;
};

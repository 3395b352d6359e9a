/*
 * Keeps the path as one string in which Set has turned each "\" into "/", so Append and Parent
 * look for a single separator. Same takes raw strings and treats both forms alike itself.
 */
#include "RequestPath.h"

void RequestPath::Set(const std::string& text)
{
    _text = text;
    for (char& c : _text)
        if (c == '\\')
            c = '/';
}

void RequestPath::Append(const std::string& name)
{
    // The name passes through Set too, so "device\name" is added as "device/name".
    RequestPath tail(name);
    const bool endsInSeparator = !_text.empty() && _text.back() == '/';
    const bool startsWithSeparator = !tail._text.empty() && tail._text.front() == '/';
    if (!endsInSeparator && !startsWithSeparator)
        _text += '/';
    _text += tail._text;
}

void RequestPath::Parent()
{
    // Trailing separators go first, so "/configuration/device/" loses "device" and not just its
    // last "/". The size check keeps the root.
    while (_text.size() > 1 && _text.back() == '/')
        _text.pop_back();
    const auto cut = _text.find_last_of('/');
    if (cut == std::string::npos)
        _text.clear();
    else if (cut == 0)
        _text = "/";
    else
        _text.erase(cut);
}

bool RequestPath::Same(const std::string& a, const std::string& b)
{
    // Both separators are one character long, so paths of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const bool sepA = a[i] == '/' || a[i] == '\\';
        const bool sepB = b[i] == '/' || b[i] == '\\';
        if (sepA != sepB || (!sepA && a[i] != b[i]))
            return false;
    }
    return true;
}

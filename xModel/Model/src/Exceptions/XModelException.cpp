/*
 * Implements the message that the exception classes share: constructors set it, the append calls
 * extend it in place and return the same object for chaining, and the destructor logs it. The free
 * function at the end undoes appendLocation, so the two must agree on the format.
 */
#include "Exceptions/XModelException.h"

#include "Log/Log.h"

#include <charconv>

namespace XModel {

namespace {

template <class Int>
void appendDecimal(std::string& out, Int value)
{
    // Room for 20 digits, or for a sign and 19 digits, so the conversion cannot fail for a 64 bit
    // value.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

} // namespace

XModelException::XModelException(std::string message) : message_(std::move(message)) {}

// Declaring the copy also rules out an implicit move, so a moved-from exception keeps its text and
// still logs it.
XModelException::XModelException(const XModelException& other) : std::exception(other), message_(other.message_) {}

XModelException& XModelException::operator=(const XModelException& other) = default;

XModelException::~XModelException()
{
    try {
        if (!message_.empty())
            Log::globalMessage(Log::Trace, "XModelException", message_);
    } catch (...) {
        // Nothing can be reported from here; see the class comment.
    }
}

const char* XModelException::what() const noexcept
{
    // The pointer holds only until the next append or the end of the object.
    return message_.c_str();
}

XModelException& XModelException::operator<<(const char* text)
{
    // A null pointer counts as empty text.
    message_ += text ? text : "";
    return *this;
}

XModelException& XModelException::operator<<(const std::string& text)
{
    message_ += text;
    return *this;
}

XModelException& XModelException::operator<<(int value)
{
    appendDecimal(message_, value);
    return *this;
}

XModelException& XModelException::operator<<(unsigned int value)
{
    appendDecimal(message_, value);
    return *this;
}

XModelException& XModelException::operator<<(unsigned long value)
{
    appendDecimal(message_, value);
    return *this;
}

XModelException& XModelException::operator<<(unsigned long long value)
{
    appendDecimal(message_, value);
    return *this;
}

XModelException& XModelException::operator<<(const std::exception& cause)
{
    return appendCause(cause);
}

XModelException& XModelException::appendLine(const std::string& text)
{
    message_ += '\n';
    message_ += text;
    return *this;
}

XModelException& XModelException::appendCause(const std::exception& cause)
{
    message_ += "\n  * ";
    message_ += cause.what();
    return *this;
}

XModelException& XModelException::appendLocation(const char* file, unsigned int line)
{
    return *this << "\n[ " << file << ":" << line << " ] ";
}

std::string withoutSourceLocations(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // Searching again from at + 1 passes over a candidate that one of the checks below rejects;
    // its text stays in the pending range and is copied later.
    for (std::size_t at = text.find("\n[ "); at != std::string_view::npos; at = text.find("\n[ ", at + 1)) {
        // "\n[ ", a file without spaces, ':', digits, " ]", and the one
        // space appendLocation writes after it.
        const std::size_t colon = text.find_first_of(": \n]", at + 3);
        if (colon == std::string_view::npos || text[colon] != ':')
            continue;
        const std::size_t close = text.find_first_not_of("0123456789", colon + 1);
        // The npos test must come before compare, which throws for a position past the end.
        if (close == colon + 1 || close == std::string_view::npos || text.compare(close, 2, " ]") != 0)
            continue;
        out.append(text.substr(from, at - from));
        from = close + 2;
        if (from < text.size() && text[from] == ' ')
            ++from;
        // The loop adds one, so the search resumes exactly at from and finds a location that
        // follows directly.
        at = from - 1;
    }
    // from is never beyond the end, since " ]" was matched in full, so substr cannot throw.
    out.append(text.substr(from));
    return out;
}

} // namespace XModel

#include "Exceptions/XModelException.h"

#include "Log/Log.h"

#include <charconv>

namespace XModel {

namespace {

template <class Int>
void appendDecimal(std::string& out, Int value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

} // namespace

XModelException::XModelException(std::string message) : message_(std::move(message)) {}

XModelException::XModelException(const XModelException& other) : std::exception(other), message_(other.message_) {}

XModelException& XModelException::operator=(const XModelException& other) = default;

XModelException::~XModelException()
{
    try {
        Log::globalMessage(Log::Trace, "XModelException", message_);
    } catch (...) {
        // Nothing can be reported from here; see the class comment.
    }
}

const char* XModelException::what() const noexcept
{
    return message_.c_str();
}

XModelException& XModelException::operator<<(const char* text)
{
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

} // namespace XModel

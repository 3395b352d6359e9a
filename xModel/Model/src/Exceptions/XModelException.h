#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace XModel {

// Base of every failure the model library raises. The whole text lives in
// one message, built complete by the constructor; a throw site may append a
// cause or its source location before it throws.
//
// Every destruction writes the message at level Trace on the channel
// "XModelException", so the log shows one line per exception object (a
// by-value handler's copy logs its own line); an object that never got a
// text, such as a collector of errors that found none, writes nothing. A
// failing log write is swallowed: a destructor that throws while an
// exception is in flight would end the process.
class XMODEL_API XModelException : public std::exception {
public:
    XModelException() = default;
    explicit XModelException(std::string message);
    XModelException(const XModelException& other);
    XModelException& operator=(const XModelException& other);
    ~XModelException() override;

    const char* what() const noexcept override;

    XModelException& operator<<(const char* text);
    XModelException& operator<<(const std::string& text);
    XModelException& operator<<(int value);
    XModelException& operator<<(unsigned int value);
    XModelException& operator<<(unsigned long value);
    XModelException& operator<<(unsigned long long value);
    // Same as appendCause.
    XModelException& operator<<(const std::exception& cause);

    // "\n" and the text.
    XModelException& appendLine(const std::string& text);
    // "\n  * " and the cause's text.
    XModelException& appendCause(const std::exception& cause);
    // "\n[ file:line ] ", the place a throw site records.
    XModelException& appendLocation(const char* file, unsigned int line);

private:
    std::string message_;
};

// The text without the source locations throw sites append ("\n[ file:line ] "):
// what a user reads, where the locations say nothing to them. The developer's
// Trace line of the exception keeps them.
XMODEL_API std::string withoutSourceLocations(std::string_view text);

} // namespace XModel

#pragma once

#include "Host/ApiLogWriter.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace XModel::Interop {

// What an export, or the code it calls, throws to end with ", error: " and
// a reason instead of an exception's text.
struct ExportRefusal {
    std::string reason;
};
inline ExportRefusal invalidHandle() { return {"invalid handle"}; }
inline ExportRefusal notFound() { return {"not found"}; }

// A host text as the log writes it: a null pointer is an empty text.
inline std::string_view hostText(const char* text) { return text == nullptr ? std::string_view() : text; }

// The head of an export's statements: "name: label: value". A null label
// writes the name alone.
struct ExportCall {
    const char* name;
    std::int64_t value = 0;
    int level = Log::Info;
    const char* label = "handle";
    // Exception statements repeat the arguments after the head (the
    // object-context exports); refusals carry the head alone either way.
    bool repeatArguments = false;
    const char* unknownException = "unknown exception";
};

inline void noArguments(std::ostream&) {}

// The statement of apiStatement, out of line: the test before it is made
// at every export's entry, and the log is mostly off.
template <class Arguments>
[[gnu::noinline]] void writeApiStatement(ApiLogWriter& log, const ExportCall& call, int level,
                                         Arguments&& arguments, std::string_view tail,
                                         std::string_view detail) noexcept
{
    try {
        auto statement = log.message(level, "Api");
        std::ostream& out = statement.stream();
        out << call.name;
        if (call.label != nullptr)
            out << ": " << call.label << ": " << call.value;
        arguments(out);
        out << tail << detail;
    } catch (...) {
    }
}

// One statement on channel "Api", formatted only when the API log would
// deliver it at that level. A failing writer never breaks the export.
// Inline, forced: with the log off, the test is all an export pays, and a
// call for it cost as much again.
template <class Arguments>
[[gnu::always_inline]] inline void apiStatement(const ExportCall& call, int level, Arguments&& arguments, std::string_view tail = {},
                  std::string_view detail = {}) noexcept
{
    ApiLogWriter& log = *apiLogWriter();
    if (log.passes(level))
        writeApiStatement(log, call, level, arguments, tail, detail);
}

} // namespace XModel::Interop

#pragma once

#include "ApiLogWriter.h"
#include "XData.h"

#include <cstdint>
#include <exception>
#include <ostream>
#include <string_view>
#include <type_traits>

namespace XModel::Interop {

// What an export throws to end with ", error: " and a reason instead of an
// exception's text.
struct ExportRefusal {
    const char* reason;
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
template <class Arguments>
void apiStatement(const ExportCall& call, int level, Arguments&& arguments, std::string_view tail = {},
                  std::string_view detail = {}) noexcept
{
    ApiLogWriter& log = *apiLogWriter();
    if (log.passes(level))
        writeApiStatement(log, call, level, arguments, tail, detail);
}

template <class Result>
Result failureValue() noexcept
{
    if constexpr (std::is_void_v<Result>)
        return;
    else if constexpr (std::is_same_v<Result, XData*>)
        return emptyResult();
    else
        return Result{};
}

// The frame of every export: the entry statement (head and arguments), then
// the work; a refusal
// or any exception at all becomes an Error statement and the export's
// failure value (0, false, the empty record or nothing), so nothing thrown
// ever reaches the host. Failure statements carry the head alone. Locks the work takes are its own locals and are
// released before the failure statement is written.
template <class Work, class Arguments = decltype(noArguments)&>
auto runExport(const ExportCall& call, Work&& work, Arguments&& arguments = noArguments) noexcept
    -> decltype(work())
{
    using Result = decltype(work());
    apiStatement(call, call.level, arguments);
    try {
        return work();
    } catch (const ExportRefusal& refusal) {
        apiStatement(call, Log::Error, noArguments, ", error: ", refusal.reason);
    } catch (const std::exception& error) {
        apiStatement(call, Log::Error, noArguments, ", exception: ", error.what());
    } catch (...) {
        apiStatement(call, Log::Error, noArguments, ", exception: ", "unknown exception");
    }
    return failureValue<Result>();
}

} // namespace XModel::Interop

#pragma once

#include "Host/ApiStatements.h"
#include "Host/XData.h"

#include <exception>
#include <type_traits>

namespace XModel::Interop {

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

#pragma once

#include "Host/ApiStatements.h"
#include "Host/XData.h"

#include <exception>
#include <string_view>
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

template <class Arguments>
void exceptionStatement(const ExportCall& call, Arguments&& arguments, std::string_view what) noexcept
{
    if (call.repeatArguments)
        apiStatement(call, Log::Error, arguments, ", exception: ", what);
    else
        apiStatement(call, Log::Error, noArguments, ", exception: ", what);
}

// The frame of every export: the entry statement (head and arguments), then
// the work; a refusal or any exception at all becomes an Error statement
// and the export's failure value (0, false, the empty record or nothing),
// so nothing thrown ever reaches the host. Failure statements carry the
// head alone, unless the call asks exception statements to repeat the
// arguments. Locks the work takes are its own locals and are released
// before the failure statement is written.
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
        exceptionStatement(call, arguments, error.what());
    } catch (...) {
        exceptionStatement(call, arguments, call.unknownException);
    }
    return failureValue<Result>();
}

} // namespace XModel::Interop

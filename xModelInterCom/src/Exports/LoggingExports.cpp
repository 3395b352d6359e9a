// The host's switches of the API log and the freeing of handed-out records.
// The four logging exports write no statement of their own.
#include "Host/ApiLogWriter.h"
#include "Exports/ExportFrame.h"
#include "Host/XData.h"

using namespace XModel;

extern "C" {

ZORVA_EXPORT void libApiLoggingCallback(ApiLogCallback callback)
{
    apiLogWriter()->setCallback(callback);
}

ZORVA_EXPORT void libApiLoggingEnable(bool enable)
{
    apiLogWriter()->setEnabled(enable ? 1 : 0);
}

ZORVA_EXPORT void libApiLoggingPriority(int32_t priority)
{
    apiLogWriter()->setPriority(priority);
}

ZORVA_EXPORT XData* libApiLoggingExtract(void)
{
    try {
        return Interop::stringResult(apiLogWriter()->extract());
    } catch (...) {
        return Interop::emptyResult();
    }
}

ZORVA_EXPORT void libXDataFreePointer(XData* record)
{
    // A second free, or one of a record the library never handed out, would
    // free a block twice or one that is not the library's.
    Interop::runExport({"libXDataFreePointer", 0, Log::Info, nullptr}, [&] {
        if (!Interop::freeHanded(record))
            throw Interop::ExportRefusal{"not a record handed out by this library, or freed before: left alone"};
    });
}

} // extern "C"

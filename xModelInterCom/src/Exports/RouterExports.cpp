/*
 * Exports through which a host switches the router service flag and waits for requests meant for
 * it. The wait takes one request from the shared queue and hands it to the callback before
 * returning.
 */
#include "Exports/ExportFrame.h"
#include "Host/HostRequest.h"

using namespace XModel;

extern "C" {

ZORVA_EXPORT void libRouterServiceActive(bool yes)
{
    Interop::runExport({"libRouterServiceActive", yes ? 1 : 0, Log::Info, "yes"},
                       [&] { routerServiceActive.store(yes); });
}

ZORVA_EXPORT int32_t libRouterRequestWaitFor(int32_t ms, HostRequestCallback callback)
{
    const Interop::ExportCall call{"libRouterRequestWaitFor", ms, Log::Trace, "ms"};
    return Interop::runExport(call, [&]() -> int32_t {
        if (callback == nullptr) {
            // Taking a request no one can receive would lose it.
            Interop::apiStatement(call, Log::Error, Interop::noArguments, ", error: ", "no callback");
            return 2;
        }
        HostRequest request;
        switch (hostRequestQueue().take(std::chrono::milliseconds(ms), request)) {
        // A timeout still calls the callback, with zeros and an empty text, and returns 0 as a
        // delivered request does. Being woken without a request returns 2 and makes no call.
        case HostRequestQueue::Taken::TimedOut:
            callback(0, 0, 0, "", 0);
            return 0;
        case HostRequestQueue::Taken::WokenEmpty:
            return 2;
        case HostRequestQueue::Taken::Request:
            break;
        }
        callback(static_cast<int32_t>(request.kind), request.device, request.connection, request.data.c_str(),
                 static_cast<int32_t>(request.data.size()));
        return 0;
    });
}

} // extern "C"

// The host's connection events and received bytes: each becomes a link
// record on the addressed device's queue, run later by the device's worker.
// The exports find the queue under the device manager's global lock and
// never take the device's own mutex or wait for its worker.
#include "DeviceManager/DeviceManager.h"
#include "Exports/ExportFrame.h"
#include "Host/HostRequest.h"
#include "DeviceManager/LinkQueues.h"
#include "Link/XModelDeviceQueue.h"
#include "Log/Log.h"
#include "Host/ZorvaInterCom.h"

#include <string>

using namespace XModel;
using Interop::hostText;

namespace {

// Logged at Debug with its own arguments; false while the host link is off
// or when the handle has no queue, else whatever `post` answers.
template <class Arguments, class Post>
bool postToQueue(const char* name, std::int32_t handle, Arguments&& arguments, Post&& post)
{
    return Interop::runExport(
        {name, handle, Log::Debug},
        [&]() -> bool {
            if (!routerServiceActive.load())
                return false;
            const auto lock = DeviceManager::instance().lock();
            XModelDeviceQueue* queue = getDeviceQueue(handle);
            if (queue == nullptr)
                return false;
            return post(*queue);
        },
        arguments);
}

} // namespace

extern "C" {

ZORVA_EXPORT bool libOnAccept(int32_t handle, int32_t conn, const char* device)
{
    return postToQueue(
        "libOnAccept", handle, [&](std::ostream& out) { out << ", conn: " << conn << ", device: " << hostText(device); },
        [&](XModelDeviceQueue& queue) {
            queue.postOnAccept(conn, std::string(hostText(device)));
            return true;
        });
}

ZORVA_EXPORT bool libOnClose(int32_t handle, int32_t conn)
{
    return postToQueue(
        "libOnClose", handle, [&](std::ostream& out) { out << ", conn: " << conn; },
        [&](XModelDeviceQueue& queue) {
            queue.postOnClose(conn);
            return true;
        });
}

ZORVA_EXPORT bool libOnCloseAll(int32_t handle)
{
    return postToQueue("libOnCloseAll", handle, Interop::noArguments, [&](XModelDeviceQueue& queue) {
        queue.postOnCloseAll();
        return true;
    });
}

ZORVA_EXPORT bool libOnConnection(int32_t handle, int32_t conn, const char* device)
{
    return postToQueue(
        "libOnConnection", handle,
        [&](std::ostream& out) { out << ", conn: " << conn << ", device: " << hostText(device); },
        [&](XModelDeviceQueue& queue) {
            queue.postOnConnection(conn, std::string(hostText(device)));
            return true;
        });
}

ZORVA_EXPORT bool libOnConnectionError(int32_t handle, int32_t err, const char* device)
{
    return postToQueue(
        "libOnConnectionError", handle,
        [&](std::ostream& out) { out << ", err: " << err << ", device: " << hostText(device); },
        [&](XModelDeviceQueue& queue) {
            queue.postOnConnectionError(err, std::string(hostText(device)));
            return true;
        });
}

ZORVA_EXPORT bool libOnDeviceDiscovery(int32_t handle, const char* device, bool added)
{
    return postToQueue(
        "libOnDeviceDiscovery", handle,
        [&](std::ostream& out) { out << ", device: " << hostText(device) << ", added: " << (added ? 1 : 0); },
        [&](XModelDeviceQueue& queue) {
            queue.postOnDeviceDiscovery(std::string(hostText(device)), added);
            return true;
        });
}

// Decoded here, on the host's thread. Bytes that name no record kind are
// dropped and answered false; bytes that do not decode end in the frame's
// exception statement, with nothing queued.
ZORVA_EXPORT bool libOnRouteMessage(int32_t handle, int32_t conn, const char* data, int32_t len)
{
    return postToQueue(
        "libOnRouteMessage", handle, [&](std::ostream& out) { out << ", conn: " << conn << ", len: " << len; },
        [&](XModelDeviceQueue& queue) {
            if (len < 0)
                throw XModelException("negative length " + std::to_string(len) + " refused");
            if (data == nullptr && len != 0)
                throw XModelException("no data refused");
            static const char none = 0;
            return queue.postRouteMessage(conn, data ? data : &none, static_cast<std::size_t>(len));
        });
}

} // extern "C"

// Received link records run on a live device: the bytes go in through
// libOnRouteMessage, the entry every peer's message takes, are decoded on
// this thread and queued, and the device's worker hands them to its real
// server and client sides. The first byte picks the connection's encoding
// (bit 0 clear: binary, set: JSON) and its life (bit 1): the rest is the
// message.
//
// After each input a "get" on a connection of its own must still be
// answered within the deadline: a record that stops the worker (a forged
// "onCloseAll") or hangs it ends the run. A fresh connection (bit 1 clear)
// is closed and accepted again by the host's own calls after every input,
// so its subscriptions and transfers do not pile up; a kept one (bit 1 set)
// stays open for the whole run, so what builds up on one connection
// (subscriptions, transfers, pending requests) builds up across inputs.
#include "Link/ICMessageCodec.h"
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr std::int32_t kBinary = 1;
constexpr std::int32_t kJson = -1;
constexpr std::int32_t kKeptBinary = 3;
constexpr std::int32_t kKeptJson = -3;
constexpr std::int32_t kMarker = 7;
constexpr auto kAnswerDeadline = std::chrono::seconds(5);

const char* const kClass = R"(<ProcessingObject Version="1" ClassName="velmor.fuzz.Amp">)"
                           R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                           R"(</ProcessingObject>)";
const char* const kDesign = R"(<Design Version="1" Name="d"><QuintrelDevice Name="fz")"
                            R"( ClassName="velmor.fuzz.Amp"></QuintrelDevice></Design>)";

bool markerAnswered = false;

void hear(std::int32_t kind, std::int32_t, std::int32_t connection, const char*, std::int32_t)
{
    if (kind == 4 && connection == kMarker)
        markerAnswered = true;
}

std::int32_t liveDevice()
{
    static const std::int32_t device = [] {
        // The worker's trace lines would bury the fuzzer's own output.
        std::cout.rdbuf(nullptr);
        // Linked statically, the library's load-time set-up is not run.
        XModel::registerPlatformStartup();
        libRouterServiceActive(true);
        const std::int32_t context = libContextCreate(0);
        libXDataFreePointer(libContextAddClassXML(context, kClass, false));
        const std::int32_t handle = libDeviceCreate(context, "fz", "velmor.fuzz.Amp", 0);
        if (handle == 0 || !libDeviceActivateDesignFile(handle, kDesign, 0)) {
            std::fprintf(stderr, "fuzz_xmodel_link_dispatch: the device could not be made\n");
            std::abort();
        }
        for (const std::int32_t connection : {kBinary, kJson, kKeptBinary, kKeptJson, kMarker})
            libOnAccept(handle, connection, "fuzz");
        return handle;
    }();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size - 1 > INT32_MAX)
        return 0;
    const std::int32_t device = liveDevice();
    const bool json = (data[0] & 1) != 0;
    const bool kept = (data[0] & 2) != 0;
    const std::int32_t connection = kept ? (json ? kKeptJson : kKeptBinary) : (json ? kJson : kBinary);
    libOnRouteMessage(device, connection, reinterpret_cast<const char*>(data + 1), static_cast<std::int32_t>(size - 1));
    if (!kept) {
        libOnClose(device, connection);
        libOnAccept(device, connection, "fuzz");
    }

    XModel::ICMessageGet get;
    get.path = "/Level";
    const std::string marker = XModel::encodeICMessage(kMarker, get);
    libOnRouteMessage(device, kMarker, marker.data(), static_cast<std::int32_t>(marker.size()));
    markerAnswered = false;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    while (!markerAnswered) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "fuzz_xmodel_link_dispatch: the worker no longer answers\n");
            std::abort();
        }
        libRouterRequestWaitFor(100, &hear);
    }
    return 0;
}

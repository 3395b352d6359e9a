// Linking documents and linking storages applied to a live device of the C
// interface, whose design holds "/Linking" and the objects /Audio/G1 ..
// /Audio/G64 (each with "Gain" and "Trim"), enough for links to make chains,
// diamonds and stars of some depth. The first byte picks the input:
// - even: the rest is a sync document the host hands to
//   libRouterLinkingSyncDeserialize on a device that stays up between inputs;
// - odd: the rest is a linking storage, records split at NUL bytes, each
//   "<block>\n<text>" with the block "Parameter/<group>/<name>" or
//   "Object/<name>", written into a fresh folder that a new device then
//   activates over.
// Either way every linked parameter is then set, so the links the input made
// propagate, and the device's linking must read back as a document it takes
// again unchanged (a storage that did not load must still take a new
// document). A device that no longer does (or a crash, a hang in a
// propagation) ends the run.
#include "FuzzFolder.h"
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "Storage/PresetStorage.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/testsupport/LinkingClasses.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using XModel::kAdministratorAddress;

constexpr std::size_t kMaxInput = 65536;
constexpr int kObjects = 64;
constexpr const char* kEmptyDocument = R"({"object":[],"parameter":[]})";

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_xmodel_linking_live: %s\n", what);
    std::abort();
}

struct Setup {
    std::int32_t context = 0;
    std::string folder;
};

const Setup& setup()
{
    static const Setup made = [] {
        Setup s;
        std::cout.rdbuf(nullptr);
        XModel::registerPlatformStartup();
        s.context = libContextCreate(0);
        for (const char* const* text = XModel::testsupport::kLinkingClassTexts; *text != nullptr; ++text)
            libXDataFreePointer(libContextAddClassXML(s.context, *text, false));
        // The tests' gain class, in an audio object and device of this target.
        libXDataFreePointer(libContextAddClassXML(s.context, XModel::testsupport::kLinkedDeviceClassTexts[0], false));
        std::string audio = R"(<ProcessingObject Version="1" ClassName="velmor.fuzz.LinkedAudio">)";
        for (int i = 1; i <= kObjects; ++i)
            audio += R"(<ProcessingObjectInstance Name="G)" + std::to_string(i) +
                     R"(" ClassName="velmor.linktest.Gains"/>)";
        audio += "</ProcessingObject>";
        libXDataFreePointer(libContextAddClassXML(s.context, audio.c_str(), false));
        libXDataFreePointer(libContextAddClassXML(
            s.context,
            R"(<ProcessingObject Version="1" ClassName="velmor.fuzz.LinkedDevice">)"
            R"(<ProcessingObjectInstance Name="Linking" ClassName="velmor.common.LinkingPO"/>)"
            R"(<ProcessingObjectInstance Name="Audio" ClassName="velmor.fuzz.LinkedAudio"/>)"
            R"(</ProcessingObject>)",
            false));
        static const FuzzFolder folder("fuzz-linking");
        s.folder = folder.Path().string();
        return s;
    }();
    return made;
}

// A device over the storage folder, or on memory storage when it is empty.
std::int32_t makeDevice(const std::string& name, const std::string& store)
{
    const std::string design = R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + name +
                               R"(" ClassName="velmor.fuzz.LinkedDevice"/></Design>)";
    const std::int32_t device = libDeviceCreate(setup().context, name.c_str(), "velmor.fuzz.LinkedDevice", 0);
    if (device == 0 || !libDeviceActivateDesignBegin(device, design.c_str()))
        fail("the device could not be made");
    if (store.empty()) {
        XModel::DeviceLock locked = XModel::lockDevice(device);
        locked.device()->getRootObject().findChild("Linking", kAdministratorAddress)
            .setProperty("XModel.Linking.UseMemoryStorageAsDefault", XModel::AnyValue("true"));
    } else if (!libDeviceActivateDesignLinkingStorage(device, store.c_str())) {
        fail("the storage folder was refused");
    }
    if (!libDeviceActivateDesignComplete(device) || !libDeviceActivateDesignEnableBusinessLogic(device))
        fail("the device could not be activated");
    return device;
}

std::string document(std::int32_t device)
{
    XData* result = libRouterLinkingSyncSerialize(device);
    std::string text;
    if (result != nullptr && result->length > 4)
        text.assign(result->data + 4, static_cast<std::size_t>(result->length - 4));
    libXDataFreePointer(result);
    return text;
}

// Every gain and trim set, as a host or a peer sets them; then the linking
// read back must be a document the device takes again unchanged. The texts
// of a storage that did not load are read back as they are, and may be
// refused: such a device must still take a new document and read it back.
void exercise(std::int32_t device, bool fromDocument)
{
    {
        XModel::DeviceLock locked = XModel::lockDevice(device);
        XModel::ModelObject& audio = locked.device()->getRootObject().findChild("Audio", kAdministratorAddress);
        // Values 1 to 10 and again, as the parameters hold.
        int value = 0;
        for (int i = 1; i <= kObjects; ++i)
            for (const char* name : {"Gain", "Trim"})
                audio.findChild("G" + std::to_string(i), kAdministratorAddress)
                    .findParameter(name, kAdministratorAddress)
                    .setFromNumber(value++ % 10 + 1, kAdministratorAddress, {.notify = true});
    }
    std::string back = document(device);
    if (!fromDocument && (back.empty() || !libRouterLinkingSyncDeserialize(device, back.c_str()))) {
        if (!libRouterLinkingSyncDeserialize(device, kEmptyDocument))
            fail("a linking that did not load refused a new document");
        back = document(device);
    }
    if (back.empty())
        fail("the linking could not be read back");
    if (!libRouterLinkingSyncDeserialize(device, back.c_str())) {
        std::fprintf(stderr, "%s\n", back.substr(0, 4096).c_str());
        fail("the device refused its own document");
    }
    if (document(device) != back)
        fail("the document read back changed when given again");
}

void applyDocument(std::string_view text)
{
    static const std::int32_t device = makeDevice("fz", std::string());
    libRouterLinkingSyncDeserialize(device, std::string(text).c_str());
    exercise(device, true);
}

void applyStorage(std::string_view records)
{
    const std::string store = setup().folder + "/store";
    std::error_code ignored;
    fs::remove_all(store, ignored);
    {
        XModel::PresetStorageFile storage(store, "Linking");
        while (!records.empty()) {
            const std::size_t end = std::min(records.find('\0'), records.size());
            const std::string_view record = records.substr(0, end);
            records.remove_prefix(std::min(end + 1, records.size()));
            const std::size_t line = record.find('\n');
            if (line == std::string_view::npos)
                continue;
            std::vector<std::string> elements;
            std::string_view block = record.substr(0, line);
            for (std::size_t slash; (slash = block.find('/')) != std::string_view::npos; block.remove_prefix(slash + 1))
                elements.emplace_back(block.substr(0, slash));
            elements.emplace_back(block);
            const std::string text(record.substr(line + 1));
            if (elements.size() == 3 && elements[0] == "Parameter")
                storage.write(elements[0], elements[1], elements[2], text);
            else if (elements.size() == 2 && elements[0] == "Object")
                storage.write(elements[0], std::string(), elements[1], text);
        }
    }
    const std::int32_t device = makeDevice("fs", store);
    exercise(device, false);
    libDeviceDestroy(device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) == 0)
        applyDocument(rest);
    else
        applyStorage(rest);
    return 0;
}

/*
 * Runs the exported preset functions against a device built in memory. The PresetDevice fixture
 * assembles the model tree and starts the preset manager, and the tests pass its handle to the
 * exports and turn returned records into bytes or text. An export that returns a record signals
 * refusal by an empty one and success by at least four bytes, while the others return a bool. The
 * reason for a refusal appears on the API log, which ApiLogScope collects.
 */
#include "Host/ZorvaInterComAccess.h"

#include "Structure/Classes/ClassRegistry.h"
#include "ParameterCore/ParameterFlags.h"
#include "Presets/PresetsPO.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Classes/MemberInfo.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Stream/MemoryStream.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "Storage/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace XModel {
namespace {

using testsupport::AccessDevice;
using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::takeBytes;
using testsupport::takeText;

using testsupport::textListRecord;

// The texts of a text list; none for the empty result.
std::vector<std::string> readList(const std::vector<unsigned char>& bytes)
{
    // An empty record has no count to read, so it is answered before a stream is made. A list of
    // no texts still holds its count and gives an empty vector by the normal path.
    if (bytes.empty())
        return {};
    MemoryStream stream;
    stream.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The count stands first and sizes the vector, so the loop reads exactly as many strings as
    // the record announces.
    std::vector<std::string> out(stream.readUInt32());
    for (std::string& text : out)
        stream.readString(text);
    return out;
}

// The access device with an "Audio" object and a "/Presets" object on
// memory storage with its "Local", "Speaker" and "Scene" holders; the manager is active once business logic
// is on.
struct PresetDevice : AccessDevice {
    // The order matters: definitions and the group class are registered first, then the holders
    // are hung under the presets object, and the manager is started last, when the tree it works
    // on is complete.
    PresetDevice()
    {
        LibContext* context = device->getLibContext();
        text = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<MString>{.law = "velmor.common.string"}),
            *context);
        // A Scene group's object shows what was last recalled in it.
        ModelObjectStructure group(context, "velmor.common.PresetGroup");
        auto last = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<MString>{.law = "velmor.common.string", .name = "Last recalled"},
                context),
            *context);
        // The ids 0 and 1 in the group class match the indexes 0 and 1 that the "Local" and
        // "Speaker" holders give the same two parameters below.
        last->parameterId = 0;
        auto changed = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<float>{.min = 0.0f, .max = 1.0f, .defaultValue = 0.0f, .step = 1.0f,
                                                     .law = "velmor.common.float", .name = "Last recalled changed"},
                context),
            *context);
        changed->parameterId = 1;
        group.members().addMember(std::move(last));
        group.members().addMember(std::move(changed));
        // Ordinals are assigned once both members are in, and the structure is registered after
        // that.
        group.assignOrdinals();
        classRegistryOf(*context).registerClass("velmor.common.PresetGroup", group);
        po = new PresetsPO(0, PresetsPO::kTypeId, "Presets");
        top->addChild(po);
        child(*top, "Audio");
        po->addAttribute(new Attribute<unsigned int>(1, "SpecialPresets", 0, 15, 9, nullptr));
        po->addAttribute(new Attribute<unsigned int>(2, "LocalPresets", 0, 100, 2, nullptr));
        // Storage choice and attributes are set before initialize is called further down.
        po->setProperty("XModel.Presets.UseMemoryStorageAsDefault", AnyValue(MString("true")));
        addText(*po, 0, "Version");
        // "Local" and "Speaker" carry the two parameters themselves. "Scene" gets none, because
        // each of its groups has them through the class registered above.
        for (const char* holder : {"Local", "Speaker"}) {
            ModelObject* h = child(*po, holder);
            addText(*h, 0, "Last recalled");
            parameter(*h, 1, "Last recalled changed");
        }
        child(*po, "Scene");
        MemberInfo info;
        ModelObjectSettings settings;
        po->initialize(nullptr, info, settings);
        po->onModelCreationComplete(0u);
        po->setBusinessLogicEnabled(true);
    }
    // The device goes before the string definition its presets read.
    ~PresetDevice()
    {
        // Shutdown mirrors the start: business logic goes off before pruning begins, and the
        // context is destroyed last. C++ destroys the member text before the base class destructor
        // runs, so the context has to go here in the body, while the parameters' definition still
        // exists.
        po->setBusinessLogicEnabled(false);
        po->onModelPruningBegin();
        libContextDestroy(context);
    }

    void addText(ModelObject& owner, std::uint16_t index, const char* name)
    {
        // The unique_ptr holds the parameter until addParameter has returned, so an exception on
        // the way would not leak it. After that release() leaves it to the owner.
        auto p = std::make_unique<Parameter<MString>>(text.get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        p.release();
    }

    // One definition shared by all parameters that addText makes. They hold a plain pointer to it,
    // so it must outlive them.
    std::unique_ptr<ParameterDefinition<MString>> text;
    PresetsPO* po = nullptr;
};

// Walks one Scene preset through its life: group, preset, store, recall, name list and text form.
// Later steps need the earlier ones, since the list and the blob are checked for the "Warm" preset
// added here.
TEST(PresetExports, SceneGroupsPresetsAndTheNameList)
{
    PresetDevice d;
    HostRecord devices = textListRecord({});
    HostRecord paths = textListRecord({"/Level"});
    EXPECT_GE(takeBytes(libRouterPresetGroupAdd(d.handle, "Scene", "Main", &devices, &paths)).size(), 4u);
    // The same call a second time must be refused, as a group name is unique within its type.
    EXPECT_TRUE(takeBytes(libRouterPresetGroupAdd(d.handle, "Scene", "Main", &devices, &paths)).empty())
        << "the group exists";
    EXPECT_GE(takeBytes(libRouterPresetAdd(d.handle, "Scene", "Main", "Warm")).size(), 4u);
    EXPECT_GE(takeBytes(libRouterPresetStore(d.handle, "Scene", "Main", "Warm")).size(), 4u);
    // ".template" is a reserved name, so neither storing nor recalling it through the exports
    // succeeds.
    EXPECT_TRUE(takeBytes(libRouterPresetStore(d.handle, "Scene", "Main", ".template")).empty());
    EXPECT_FALSE(libRouterPresetRecall(d.handle, "Scene", "Main", ".template"));
    EXPECT_TRUE(libRouterPresetRecall(d.handle, "Scene", "Main", "Warm"));

    // Entries of the list have the form type;group;preset, here "Scene;Main;Warm".
    const std::vector<std::string> scenes = readList(takeBytes(libRouterGetPresetNameList(d.handle, "Scene")));
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), "Scene;Main;Warm"), scenes.end())
        << ::testing::PrintToString(scenes);
    // Types are named exactly; "Globals" is no type of the exchange.
    for (const char* none : {"scene", "Globals"})
        EXPECT_EQ(readList(takeBytes(libRouterGetPresetNameList(d.handle, none))).size(), 0u) << none;
    // A lower bound and not an exact count, because "All" may also list presets of the other
    // types.
    EXPECT_GE(readList(takeBytes(libRouterGetPresetNameList(d.handle, "All"))).size(), scenes.size());

    // The Scene presets as one text, read back whole.
    const std::string blob = takeText(libRouterPresetBlobGet(d.handle));
    EXPECT_NE(blob.find("Warm"), std::string::npos) << blob;
    EXPECT_NE(takeText(libRouterPresetBlobGetSelect(d.handle, "Scene", "Main", "Warm")).find("\"name\":\"Warm\""),
              std::string::npos);
    // Only Scene presets are asked for, whatever type is selected.
    EXPECT_EQ(takeText(libRouterPresetBlobGetSelect(d.handle, "Local", "Main", "Warm")).find("\"Local\""),
              std::string::npos);
    EXPECT_FALSE(libRouterPresetBlobSet(d.handle, "not json"));
    // The rejected text must leave the presets as they were, which shows in the unchanged length
    // of the list.
    EXPECT_EQ(readList(takeBytes(libRouterGetPresetNameList(d.handle, "Scene"))).size(), scenes.size());
    EXPECT_TRUE(libRouterPresetBlobSet(d.handle, blob.c_str()));
}

// The manager only answers false; the export tells the host why, on its
// error line, and still returns the refusal's value.
TEST(PresetExports, ARefusedOperationSaysWhy)
{
    PresetDevice d;
    HostRecord devices = textListRecord({});
    HostRecord paths = textListRecord({"/Level"});
    ASSERT_GE(takeBytes(libRouterPresetGroupAdd(d.handle, "Scene", "Main", &devices, &paths)).size(), 4u);
    ASSERT_GE(takeBytes(libRouterPresetAdd(d.handle, "Scene", "Main", "Warm")).size(), 4u);
    // Maps a returned record to a bool, true for a non-empty one, so that exports returning
    // records and exports returning bool fit the same table.
    const auto bytes = [](XData* record) { return !takeBytes(record).empty(); };
    // Each row is a call that must fail and the log text it must leave. The % stands for the
    // device handle, which is known only at run time. The rows share one device, so a row must not
    // change what the later ones rely on.
    const struct {
        const char* name;
        std::function<bool()> call;
        const char* reason;
    } cases[] = {
        {"store a preset that is not there", [&] { return bytes(libRouterPresetStore(d.handle, "Scene", "Main", "Cold")); },
         "libRouterPresetStore: handle: %, error: no preset Cold in Scene/Main"},
        {"store into a group that is not there",
         [&] { return bytes(libRouterPresetStore(d.handle, "Scene", "Nowhere", "Warm")); },
         "libRouterPresetStore: handle: %, error: no preset group Scene/Nowhere"},
        {"store the template", [&] { return bytes(libRouterPresetStore(d.handle, "Scene", "Main", ".template")); },
         "libRouterPresetStore: handle: %, error: the preset name .template is reserved"},
        {"add one that is there", [&] { return bytes(libRouterPresetAdd(d.handle, "Scene", "Main", "Warm")); },
         "libRouterPresetAdd: handle: %, error: preset Warm exists in Scene/Main"},
        {"delete one that is not there", [&] { return bytes(libRouterPresetDelete(d.handle, "Scene", "Main", "Cold")); },
         "libRouterPresetDelete: handle: %, error: no preset Cold in Scene/Main"},
        {"recall of an unknown type", [&] { return libRouterPresetRecall(d.handle, "Bogus", "", "1"); },
         "libRouterPresetRecall: handle: %, error: unknown preset type Bogus"},
        {"rename one that is not there", [&] { return libRouterPresetRename(d.handle, "Scene", "Main", "Cold", "Hot"); },
         "libRouterPresetRename: handle: %, error: no preset Cold in Scene/Main"},
        {"add a group that is there",
         [&] { return bytes(libRouterPresetGroupAdd(d.handle, "Scene", "Main", &devices, &paths)); },
         "libRouterPresetGroupAdd: handle: %, error: preset group Scene/Main exists"},
        {"delete a group that is not there", [&] { return bytes(libRouterPresetGroupDelete(d.handle, "Scene", "Gone")); },
         "libRouterPresetGroupDelete: handle: %, error: no preset group Scene/Gone"},
        {"inactive manager", [&] {
             // The result is taken while the manager is off, and the manager is switched on again
             // before returning. Without that the store after the loop would fail.
             d.po->setBusinessLogicEnabled(false);
             const bool stored = bytes(libRouterPresetStore(d.handle, "Scene", "Main", "Warm"));
             d.po->setBusinessLogicEnabled(true);
             return stored;
         },
         "libRouterPresetStore: handle: %, error: preset manager not active"},
    };
    for (const auto& c : cases) {
        // A new scope for each row, so a line logged by an earlier case cannot satisfy this one.
        ApiLogScope log(0);
        EXPECT_FALSE(c.call()) << c.name;
        std::string line = c.reason;
        // Puts the real handle in place of the first %: with handle 7, "handle: %, error" becomes
        // "handle: 7, error".
        line.replace(line.find('%'), 1, std::to_string(d.handle));
        const std::string lines = log.lines();
        EXPECT_NE(lines.find(line), std::string::npos) << c.name << "\n" << lines;
    }
    // The refusals must have left the "Warm" preset and the manager in working order.
    EXPECT_GE(takeBytes(libRouterPresetStore(d.handle, "Scene", "Main", "Warm")).size(), 4u) << "still stores";
}

// Covers a manager that is switched off and a device that has no presets object at all.
TEST(PresetExports, AnInactiveManagerAndADeviceWithoutPresets)
{
    PresetDevice d;
    HostRecord devices = textListRecord({});
    HostRecord paths = textListRecord({"/Level"});
    d.po->setBusinessLogicEnabled(false);
    EXPECT_TRUE(takeBytes(libRouterPresetGroupAdd(d.handle, "Scene", "Main", &devices, &paths)).empty());
    d.po->setBusinessLogicEnabled(true);
    // The call refused a moment ago now succeeds, so the refusal left no half-made group behind. A
    // leftover would make this a duplicate and be refused.
    EXPECT_GE(takeBytes(libRouterPresetGroupAdd(d.handle, "Scene", "Main", &devices, &paths)).size(), 4u);
    EXPECT_GE(takeBytes(libRouterPresetGroupRename(d.handle, "Scene", "Main", "Stage")).size(), 4u);
    // After the rename only "Stage" names the group, so deleting "Main" finds nothing and the next
    // line deletes the real one.
    EXPECT_TRUE(takeBytes(libRouterPresetGroupDelete(d.handle, "Scene", "Main")).empty()) << "renamed away";
    EXPECT_GE(takeBytes(libRouterPresetGroupDelete(d.handle, "Scene", "Stage")).size(), 4u);

    // This device is live, yet without a presets object the export reports its handle as invalid,
    // the same text as for a handle that does not exist.
    AccessDevice plain;
    ApiLogScope log(0);
    EXPECT_FALSE(libRouterPresetRecall(plain.handle, "Local", "", "1"));
    EXPECT_NE(log.lines().find("Error: libRouterPresetRecall: handle: " + std::to_string(plain.handle) +
                               ", error: invalid handle"),
              std::string::npos);
}

TEST(PresetExports, TheDeploymentPackageIsWrittenOnlyForAKnownDevice)
{
    PresetDevice d;
    const XModel::testsupport::TempFolder temporary("preset-deploy");
    const std::filesystem::path& folder = temporary.path();
    // The test does not create "sub", so the export has to make the folder before it can write the
    // package.
    const std::string package = (folder / "sub" / "package.db").string();

    // The unknown handle is tried first, since after the good call the file would exist and the
    // check below would prove nothing.
    EXPECT_FALSE(libRouterPresetUpdateDeployment(424242, package.c_str()));
    EXPECT_FALSE(std::filesystem::exists(package)) << "no file for an unknown handle";

    EXPECT_TRUE(libRouterPresetUpdateDeployment(d.handle, package.c_str()));
    // Reads the package back through the storage class; the block is filed under the path of the
    // presets object.
    SQLiteDataBlockProvider store(package, true, true);
    std::string stored;
    EXPECT_TRUE(store.readBlockToString("/Presets", stored));
    EXPECT_NE(stored.find("\"collection\""), std::string::npos) << stored;
}

TEST(PresetExports, ThePresetFileHoldsTheChangedValuesAndIsReplaced)
{
    // Declared first: the device's parameter refers to it until the end.
    std::unique_ptr<ParameterDefinition<float>> definition;
    // The definition above is still empty because registering it needs this device's context.
    // Locals are destroyed in reverse order, so the device goes first and its parameter never
    // outlives the definition.
    AccessDevice d;
    definition = testsupport::registered(
        *testsupport::makeDefinition(testsupport::DefinitionFields<float>{.min = 0.0f, .max = 10.0f,
                                                                          .defaultValue = 1.0f, .step = 0.5f,
                                                                          .law = "velmor.common.float", .name = "Send",
                                                                          .flags = ParameterFlag::InPreset}),
        *d.device->getLibContext());
    auto made = std::make_unique<Parameter<float>>(definition.get(), 3, d.mixer);
    made->setName("Send");
    d.mixer->addParameter(made.get(), "Send");
    Parameter<float>* send = made.release();
    // 4 differs from the default of 1, and the definition carries the InPreset flag; the file
    // needs both to list the parameter.
    send->setValue(4.0f, kAdministratorAddress, {.notify = true});

    const XModel::testsupport::TempFolder temporary("preset-file");
    const std::filesystem::path& folder = temporary.path();
    const std::filesystem::path file = folder / "preset_file.json";
    // Opens the file anew on each call, so it sees the content of that moment. A missing file
    // gives an empty string.
    const auto read = [&file] {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };

    libRouterCreatePresetFile(d.handle, folder.c_str());
    const std::string first = read();
    // An assertion that ends the test, because back() on an empty string is undefined.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), '\n');
    // Values as the preset values JSON writes them: 4 in its exact hex form.
    EXPECT_NE(first.find(R"({"path":"/Mixer/Send","value":"0x1.000000p+2"})"), std::string::npos) << first;
    // Parameters at their defaults, or not in presets, stay out.
    EXPECT_EQ(first.find("Gain"), std::string::npos) << first;

    // A second call replaces the file with the values of its moment.
    send->setValue(6.0f, kAdministratorAddress, {.notify = true});
    libRouterCreatePresetFile(d.handle, folder.c_str());
    const std::string second = read();
    // Hex form of the new value: 1.8 in hex is 1.5, and 1.5 times 2 to the power 2 is 6.
    EXPECT_NE(second.find(R"({"path":"/Mixer/Send","value":"0x1.800000p+2"})"), std::string::npos) << second;
    // The old 4 must be gone, which rules out appending to the earlier file.
    EXPECT_EQ(second.find("0x1.000000p+2"), std::string::npos) << second;

    // A folder that is not there gets nothing; an unknown handle says so.
    libRouterCreatePresetFile(d.handle, (folder / "missing").c_str());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    {
        ApiLogScope log;
        const std::filesystem::path other = folder / "other";
        // The folder is created here so that the missing file can only be due to the unknown
        // handle, not to a missing folder.
        std::filesystem::create_directories(other);
        libRouterCreatePresetFile(424242, other.c_str());
        EXPECT_FALSE(std::filesystem::exists(other / "preset_file.json"));
        EXPECT_NE(log.lines().find("libRouterCreatePresetFile: handle: 424242, error: invalid handle"),
                  std::string::npos)
            << log.lines();
    }
}

} // namespace
} // namespace XModel

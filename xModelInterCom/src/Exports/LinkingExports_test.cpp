// The linking exports as a host calls them, on a device whose design holds
// "/Linking" and three gain objects under "/Audio", its links stored in a
// folder of the test's: each export's main path and one refusal; a link
// beside a logic object that follows one of its objects; links that close
// rings, set by the host and by a peer; and a refused link that stores
// nothing.
#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "Link/ICMessageCodec.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkRecords.h"
#include "linking/testsupport/LinkNames.h"
#include "linking/testsupport/LinkingClasses.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "Storage/testsupport/TempFolder.h"
#include "Types/testsupport/ChildFirstLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace XModel {
namespace {

namespace fs = std::filesystem;
using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::memberRecord;
using testsupport::textListRecord;
using testsupport::textPairsRecord;

// A binary logic object following the gain of /Audio/G1.
const char* const kFollowerClass =
    R"(<ProcessingObject Version="1" ClassName="velmor.lx.FollowG1"><Input Name="in" Type="Any"/>)"
    R"(<Output Name="out" Type="Any"/>)"
    R"(<Parameter Name="in" ID="1" ClassName="velmor.common.float" Min="0" Max="1"/>)"
    R"(<Parameter Name="out" ID="2" ClassName="velmor.common.float" Min="0" Max="1"/>)"
    R"(<StringAttribute Name="LinkedParameterPath" Default="/Audio/G1/Gain"/></ProcessingObject>)";

// The name is pasted into the XML as it is, so it must need no escaping. The class name has to
// match the one makeDevice creates the device with.
std::string designOf(const std::string& name)
{
    return R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + name +
           R"(" ClassName="velmor.linktest.Device"/></Design>)";
}

// The text of a string result, freed.
std::string takeResult(XData* result)
{
    std::string text;
    // The text starts after the first four bytes: a length of 9 gives five characters, and null or
    // a length of four or less gives an empty text. The copy is taken before the result is freed.
    if (result != nullptr && result->length > 4)
        text.assign(result->data + 4, static_cast<std::size_t>(result->length - 4));
    libXDataFreePointer(result);
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits, with a generous deadline, until the condition holds.
bool eventually(const std::function<bool()>& holds)
{
    // The steady clock is not moved by changes of the system time. The condition is tried before
    // the deadline is looked at, so one that holds at once costs no wait, while a miss takes about
    // 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Gives a test its own context, one running device called "lx" and a store folder for its links.
// The helpers read a parameter's value under the device lock and change it through the host call,
// so a test sees what the links did in between.
class LinkingExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class texts go into the context before makeDevice asks for a class by name. The
        // lists end with a null pointer, and the results are freed unread.
        context = libContextCreate(0);
        for (const char* const* text = testsupport::kLinkingClassTexts; *text != nullptr; ++text)
            libXDataFreePointer(libContextAddClassXML(context, *text, false));
        for (const char* const* text = testsupport::kLinkedDeviceClassTexts; *text != nullptr; ++text)
            libXDataFreePointer(libContextAddClassXML(context, *text, false));
        libXDataFreePointer(libContextAddClassXML(context, kFollowerClass, false));
        device = makeDevice("lx", folder + "/store");
        ASSERT_NE(device, 0);
    }
    void TearDown() override
    {
        // Devices are not destroyed one by one here, nor are the second ones that some tests make.
        // The store folder is a member, so it is still there during this call.
        libContextDestroy(context);
    }

    std::int32_t makeDevice(const std::string& name, const std::string& store)
    {
        // The steps depend on their order: the storage folder is set between beginning and
        // completing the design, and enabling the business logic comes last, since linking stays
        // off without it. The chain stops at the first step that fails, and the answer is then 0,
        // which stands for no device.
        const std::int32_t made = libDeviceCreate(context, name.c_str(), "velmor.linktest.Device", 0);
        if (made == 0 || !libDeviceActivateDesignBegin(made, designOf(name).c_str()) ||
            !libDeviceActivateDesignLinkingStorage(made, store.c_str()) || !libDeviceActivateDesignComplete(made) ||
            !libDeviceActivateDesignEnableBusinessLogic(made))
            return 0;
        return made;
    }

    // The parameter at "/Audio/<object>/<name>" of the device.
    template <class F> auto onParameter(std::int32_t on, const std::string& path, F&& f)
    {
        // The path is cut at its last slash: "/Audio/G1/Gain" becomes "/Audio/G1" and "Gain". The
        // object must exist. The lock lasts until f has returned, so f should give back a value
        // and not a reference into the device.
        DeviceLock locked = lockDevice(on);
        const std::size_t cut = path.rfind('/');
        ModelObject* owner = locked.device()->getRootObject().findObjectByPath(path.substr(0, cut), kAdministratorAddress);
        return f(*owner, owner->findParameter(path.substr(cut + 1), kAdministratorAddress));
    }
    double number(const std::string& path, std::int32_t on = 0)
    {
        return onParameter(on == 0 ? device : on, path, [](ModelObject&, ParameterBase& p) {
            return p.getNumber(kAdministratorAddress, {});
        });
    }
    // Set as a host sets it: by the object's id and the parameter's member id.
    bool setUnits(const std::string& path, double value, std::int32_t on = 0)
    {
        const std::int32_t handle = on == 0 ? device : on;
        // The lambda takes the ids under the lock, which is released before the host call below;
        // that call finds the device by its handle again.
        HostRecord member = onParameter(handle, path, [](ModelObject& owner, ParameterBase& p) {
            return memberRecord(p.getId(), owner.getObjectId());
        });
        return libSetParameterFromUnits(handle, &member, value, nullptr);
    }
    // Gives an empty text when the handle is unknown or linking is off.
    std::string document(std::int32_t on = 0) { return takeResult(libRouterLinkingSyncSerialize(on == 0 ? device : on)); }

    // Declared before folder, which is initialised from it; members are set up in the order of
    // their declaration.
    const XModel::testsupport::TempFolder temporary{"linking-exports"};
    const std::string folder = temporary.str();
    std::int32_t context = 0;
    std::int32_t device = 0;
};

struct ExportCase {
    const char* what;
    std::function<bool()> call;
    bool answer;
};

// Takes one group, one parameter link and one object link through their whole life in a table of
// calls. The cases share the device, so their order is part of the test: the group is G until it
// is renamed H, the link L becomes N and the object link O becomes R.
TEST_F(LinkingExportsTest, EveryLinkingExportTakesItsMainPathAndRefusesAnError)
{
    const std::int32_t d = device;
    // G1 and G2 are the members at the start. third names a parameter the group holds only for a
    // short time, so a link made with it after its removal is refused.
    HostRecord pair = textListRecord({"/Audio/G1/Gain", "/Audio/G2/Gain"});
    HostRecord third = textListRecord({"/Audio/G3/Gain"});
    HostRecord objects = textListRecord({"/Audio/G1", "/Audio/G2"});
    HostRecord none = textListRecord({});
    std::string saved;
    const std::string package = folder + "/package.db";
    // The state left by one case is what the next expects. Many refusals rest on what the case
    // before them changed: "G" is unknown once it is "H", and removing G3 a second time finds no
    // member.
    const ExportCase cases[] = {
        {"GroupCreate", [&] { return libRouterLinkingGroupCreate(d, "G", false, &pair); }, true},
        {"GroupCreate taken name", [&] { return libRouterLinkingGroupCreate(d, "G", false, &none); }, false},
        {"GroupAddParameter", [&] { return libRouterLinkingGroupAddParameter(d, "G", "/Audio/G3/Gain"); }, true},
        {"GroupAddParameter no parameter", [&] { return libRouterLinkingGroupAddParameter(d, "G", "/Nowhere/Gain"); },
         false},
        {"GroupRemoveParameter", [&] { return libRouterLinkingGroupRemoveParameter(d, "G", "/Audio/G3/Gain"); }, true},
        {"GroupRemoveParameter not a member",
         [&] { return libRouterLinkingGroupRemoveParameter(d, "G", "/Audio/G3/Gain"); }, false},
        {"GroupRename", [&] { return libRouterLinkingGroupRename(d, "G", "H"); }, true},
        {"GroupRename no group", [&] { return libRouterLinkingGroupRename(d, "G", "K"); }, false},
        {"ParameterCreate", [&] { return libRouterLinkingParameterCreate(d, "H", "L", 0, &pair); }, true},
        {"ParameterCreate member not in group",
         [&] { return libRouterLinkingParameterCreate(d, "H", "M", 0, &third); }, false},
        {"ParameterEnableParameter",
         [&] { return libRouterLinkingParameterEnableParameter(d, "H", "L", "/Audio/G2/Gain", false); }, true},
        {"ParameterEnableParameter no link",
         [&] { return libRouterLinkingParameterEnableParameter(d, "H", "X", "/Audio/G2/Gain", true); }, false},
        {"ParameterEnable", [&] { return libRouterLinkingParameterEnable(d, "H", "L", true); }, true},
        {"ParameterEnable no group", [&] { return libRouterLinkingParameterEnable(d, "G", "L", true); }, false},
        {"ParameterRemoveParameter",
         [&] { return libRouterLinkingParameterRemoveParameter(d, "H", "L", "/Audio/G2/Gain"); }, true},
        {"ParameterRemoveParameter not a member",
         [&] { return libRouterLinkingParameterRemoveParameter(d, "H", "L", "/Audio/G2/Gain"); }, false},
        {"ParameterAddParameter", [&] { return libRouterLinkingParameterAddParameter(d, "H", "L", "/Audio/G2/Gain", false); },
         true},
        {"ParameterAddParameter read-only in a two-way group",
         [&] { return libRouterLinkingParameterAddParameter(d, "H", "L", "/Audio/G2/Gain", true); }, false},
        {"ParameterChangeType", [&] { return libRouterLinkingParameterChangeType(d, "H", "L", 1); }, true},
        {"ParameterChangeType no such mode", [&] { return libRouterLinkingParameterChangeType(d, "H", "L", 6); }, false},
        {"ParameterRename", [&] { return libRouterLinkingParameterRename(d, "H", "L", "N"); }, true},
        {"ParameterRename no link", [&] { return libRouterLinkingParameterRename(d, "H", "L", "P"); }, false},
        {"ObjectCreate", [&] { return libRouterLinkingObjectCreate(d, "O", 0, &objects); }, true},
        {"ObjectCreate no such type", [&] { return libRouterLinkingObjectCreate(d, "Q", 1, &objects); }, false},
        {"ObjectAddObject", [&] { return libRouterLinkingObjectAddObject(d, "O", "/Audio/G3"); }, true},
        {"ObjectAddObject again", [&] { return libRouterLinkingObjectAddObject(d, "O", "/Audio/G3"); }, false},
        {"ObjectRemoveObject", [&] { return libRouterLinkingObjectRemoveObject(d, "O", "/Audio/G3"); }, true},
        {"ObjectRemoveObject not a member", [&] { return libRouterLinkingObjectRemoveObject(d, "O", "/Audio/G3"); },
         false},
        {"ObjectEnable", [&] { return libRouterLinkingObjectEnable(d, "O", true); }, true},
        {"ObjectEnable no link", [&] { return libRouterLinkingObjectEnable(d, "Q", true); }, false},
        {"ObjectChangeType", [&] { return libRouterLinkingObjectChangeType(d, "O", 0); }, true},
        {"ObjectChangeType no such type", [&] { return libRouterLinkingObjectChangeType(d, "O", 1); }, false},
        {"ObjectRename", [&] { return libRouterLinkingObjectRename(d, "O", "R"); }, true},
        {"ObjectRename no link", [&] { return libRouterLinkingObjectRename(d, "O", "S"); }, false},
        {"SyncSerialize",
         [&] {
             // The document holds a link as a JSON text inside a JSON string, so its quotes appear
             // with a backslash, and the raw literals carry that backslash too. saved is also the
             // input of the deserialize case further down.
             saved = document();
             return contains(saved, R"(\"name\":\"N\")") && contains(saved, R"(\"name\":\"R\")");
         },
         true},
        {"SyncSerialize invalid handle", [&] { return !document(d + 1000).empty(); }, false},
        {"ObjectDelete", [&] { return libRouterLinkingObjectDelete(d, "R"); }, true},
        {"ObjectDelete again", [&] { return libRouterLinkingObjectDelete(d, "R"); }, false},
        {"ParameterDelete", [&] { return libRouterLinkingParameterDelete(d, "H", "N"); }, true},
        {"ParameterDelete again", [&] { return libRouterLinkingParameterDelete(d, "H", "N"); }, false},
        {"GroupDelete", [&] { return libRouterLinkingGroupDelete(d, "H"); }, true},
        {"GroupDelete again", [&] { return libRouterLinkingGroupDelete(d, "H"); }, false},
        {"SyncDeserialize", [&] { return libRouterLinkingSyncDeserialize(d, saved.c_str()) && document() == saved; },
         true},
        {"SyncDeserialize not a document", [&] { return libRouterLinkingSyncDeserialize(d, "{\"parameter\":7}"); },
         false},
        {"SyncUpdateDeployment", [&] { return libRouterLinkingSyncUpdateDeployment(d, package.c_str()); }, true},
        {"SyncUpdateDeployment invalid handle",
         [&] { return libRouterLinkingSyncUpdateDeployment(d + 1000, (folder + "/unknown.db").c_str()); }, false},
    };
    // Run in table order and not stopped by a failure; the message names the case that failed.
    for (const ExportCase& c : cases)
        EXPECT_EQ(c.call(), c.answer) << c.what;

    // What the main paths did, as the document read back shows it.
    const std::string back = document();
    // The three deletes removed the links and their group before the document was read in again,
    // so equality shows that deserializing brought them back, and that the refused document after
    // it changed nothing.
    EXPECT_EQ(back, saved);
    for (const char* part : {R"(\"name\":\"H\")", R"(\"name\":\"N\")", R"(\"name\":\"R\")", R"(\"type\":1)"})
        EXPECT_TRUE(contains(back, part)) << part << " in " << back;
    // The old names G, L and O, the names M and Q of refused links, and the object that was added
    // and removed again.
    for (const char* part : {R"(\"name\":\"G\")", R"(\"name\":\"L\")", R"(\"name\":\"M\")", R"(\"name\":\"O\")",
                             R"(\"name\":\"Q\")", "/Audio/G3"})
        EXPECT_FALSE(contains(back, part)) << part << " in " << back;
    EXPECT_TRUE(fs::exists(package));
    // The handle is looked up before the package is opened, so the failed call leaves no file.
    EXPECT_FALSE(fs::exists(folder + "/unknown.db"));
}

// Each refused command answers false as before and tells the host why in
// the export's error statement on the API log.
TEST_F(LinkingExportsTest, ARefusedCommandSaysWhyOnTheApiLog)
{
    const std::int32_t d = device;
    HostRecord pair = textListRecord({"/Audio/G1/Gain", "/Audio/G2/Gain"});
    HostRecord first = textListRecord({"/Audio/G1/Gain"});
    HostRecord twice = textListRecord({"/Audio/G1/Gain", "/Audio/G1/Gain"});
    HostRecord nowhere = textListRecord({"/Nowhere/Gain"});
    HostRecord objects = textListRecord({"/Audio/G1"});
    HostRecord none = textListRecord({});
    // One of each kind for the refusals to run into. P is empty and is there so that renaming O to
    // P meets a taken name.
    ASSERT_TRUE(libRouterLinkingGroupCreate(d, "G", false, &pair));
    ASSERT_TRUE(libRouterLinkingParameterCreate(d, "G", "L", 0, &first));
    ASSERT_TRUE(libRouterLinkingObjectCreate(d, "O", 0, &objects));
    ASSERT_TRUE(libRouterLinkingObjectCreate(d, "P", 0, &none));
    // Made but never switched on.
    const std::int32_t off = libDeviceCreate(context, "ly", "velmor.linktest.Device", 0);
    // The same steps as makeDevice without the last one, which leaves the linking object in place
    // but not active.
    ASSERT_TRUE(off != 0 && libDeviceActivateDesignBegin(off, designOf("ly").c_str()) &&
                libDeviceActivateDesignLinkingStorage(off, (folder + "/off").c_str()) &&
                libDeviceActivateDesignComplete(off));
    const std::string before = document();

    const struct {
        const char* what;
        std::function<bool()> call;
        // The expected text, with % for the handle of the working device and # for that of the one
        // with linking off, since handles are known only at run time.
        const char* line;
    } cases[] = {
        {"group name taken", [&] { return libRouterLinkingGroupCreate(d, "G", false, &none); },
         "libRouterLinkingGroupCreate: handle: %, error: link group G exists"},
        {"group name not storable", [&] { return libRouterLinkingGroupCreate(d, "a/b", false, &none); },
         "libRouterLinkingGroupCreate: handle: %, error: the name a/b cannot be stored"},
        {"unknown group", [&] { return libRouterLinkingGroupDelete(d, "Nowhere"); },
         "libRouterLinkingGroupDelete: handle: %, error: no link group Nowhere"},
        {"rename of an unknown group", [&] { return libRouterLinkingGroupRename(d, "Nowhere", "G"); },
         "libRouterLinkingGroupRename: handle: %, error: no link group Nowhere"},
        {"parameter already in the group", [&] { return libRouterLinkingGroupAddParameter(d, "G", "/Audio/G1/Gain"); },
         "libRouterLinkingGroupAddParameter: handle: %, error: parameter /Audio/G1/Gain exists in link group G"},
        {"unknown parameter", [&] { return libRouterLinkingGroupAddParameter(d, "G", "/Nowhere/Gain"); },
         "libRouterLinkingGroupAddParameter: handle: %, error: no parameter /Nowhere/Gain"},
        {"parameter not in the group", [&] { return libRouterLinkingGroupRemoveParameter(d, "G", "/Audio/G3/Gain"); },
         "libRouterLinkingGroupRemoveParameter: handle: %, error: no parameter /Audio/G3/Gain in link group G"},
        {"bad mode", [&] { return libRouterLinkingParameterCreate(d, "G", "M", 99, &none); },
         "libRouterLinkingParameterCreate: handle: %, error: link mode 99 not allowed in link group G"},
        {"member given twice", [&] { return libRouterLinkingParameterCreate(d, "G", "M", 0, &twice); },
         "libRouterLinkingParameterCreate: handle: %, error: parameter /Audio/G1/Gain given twice"},
        {"member outside the group", [&] { return libRouterLinkingParameterCreate(d, "G", "M", 0, &nowhere); },
         "libRouterLinkingParameterCreate: handle: %, error: no parameter /Nowhere/Gain in link group G"},
        {"link name taken", [&] { return libRouterLinkingParameterCreate(d, "G", "L", 0, &none); },
         "libRouterLinkingParameterCreate: handle: %, error: link L exists in link group G"},
        {"unknown link", [&] { return libRouterLinkingParameterEnable(d, "G", "X", true); },
         "libRouterLinkingParameterEnable: handle: %, error: no link X in link group G"},
        {"link of an unknown group", [&] { return libRouterLinkingParameterDelete(d, "Nowhere", "L"); },
         "libRouterLinkingParameterDelete: handle: %, error: no link group Nowhere"},
        {"read-only in a two-way group",
         [&] { return libRouterLinkingParameterAddParameter(d, "G", "L", "/Audio/G2/Gain", true); },
         "libRouterLinkingParameterAddParameter: handle: %, error: read-only members need a one-way group; link group "
         "G is two-way"},
        {"not a member of the link",
         [&] { return libRouterLinkingParameterRemoveParameter(d, "G", "L", "/Audio/G2/Gain"); },
         "libRouterLinkingParameterRemoveParameter: handle: %, error: parameter /Audio/G2/Gain is not in link L"},
        {"bad mode change", [&] { return libRouterLinkingParameterChangeType(d, "G", "L", 6); },
         "libRouterLinkingParameterChangeType: handle: %, error: link mode 6 not allowed in link group G"},
        {"object link type", [&] { return libRouterLinkingObjectCreate(d, "Q", 1, &objects); },
         "libRouterLinkingObjectCreate: handle: %, error: object link type 1 not allowed"},
        {"object link name taken", [&] { return libRouterLinkingObjectRename(d, "O", "P"); },
         "libRouterLinkingObjectRename: handle: %, error: object link P exists"},
        {"object already in the link", [&] { return libRouterLinkingObjectAddObject(d, "O", "/Audio/G1"); },
         "libRouterLinkingObjectAddObject: handle: %, error: object /Audio/G1 exists in object link O"},
        {"unknown object", [&] { return libRouterLinkingObjectAddObject(d, "O", "/Nowhere"); },
         "libRouterLinkingObjectAddObject: handle: %, error: no object /Nowhere"},
        {"object not in the link", [&] { return libRouterLinkingObjectRemoveObject(d, "O", "/Audio/G3"); },
         "libRouterLinkingObjectRemoveObject: handle: %, error: object /Audio/G3 is not in object link O"},
        {"unknown object link", [&] { return libRouterLinkingObjectEnable(d, "Q", true); },
         "libRouterLinkingObjectEnable: handle: %, error: no object link Q"},
        {"linking switched off", [&] { return libRouterLinkingGroupCreate(off, "G", false, &none); },
         "libRouterLinkingGroupCreate: handle: #, error: linking not active"},
        {"missing name while linking is off: the name is read first",
         [&] { return libRouterLinkingGroupCreate(off, nullptr, false, &none); },
         "libRouterLinkingGroupCreate: handle: #, exception: Missing group"},
    };
    for (const auto& c : cases) {
        // A new log scope for each case, so that a line from an earlier refusal does not satisfy
        // this one.
        ApiLogScope log(0);
        EXPECT_FALSE(c.call()) << c.what;
        std::string line = c.line;
        if (const std::size_t at = line.find('%'); at != std::string::npos)
            line.replace(at, 1, std::to_string(d));
        if (const std::size_t at = line.find('#'); at != std::string::npos)
            line.replace(at, 1, std::to_string(off));
        const std::string lines = log.lines();
        // A search for part of the log: the statement for a/b goes on with the problem after
        // "cannot be stored".
        EXPECT_NE(lines.find(line), std::string::npos) << c.what << "\n" << lines;
    }
    EXPECT_EQ(document(), before) << "the refusals changed nothing";
    // Mode 1 differs from the mode 0 the link was made with, so this is a real change, and it
    // shows that the reason of an earlier refusal does not carry over to the next command.
    EXPECT_TRUE(libRouterLinkingParameterChangeType(d, "G", "L", 1)) << "still takes commands";
}

// The group and object link names of a sync document, read from its texts.
std::set<std::string> namesIn(const std::string& document, bool groups)
{
    // A document that does not parse gives an empty set, so the comparison in the calling test
    // fails.
    LinkingSyncDocument parsed;
    std::set<std::string> names;
    if (!parsed.parse(document))
        return names;
    if (groups)
        for (const LinkingSyncGroup& entry : parsed.groups()) {
            // Made without a manager or a name and used only to read the entry: the name comes
            // from the text. An entry that cannot be read is left out and shows up as a missing
            // name.
            LinkGroup group(nullptr, std::string(), false);
            group.setJson(entry.group);
            if (group.fromJson(false))
                names.insert(group.name());
        }
    else
        for (const std::string& text : parsed.objectLinks()) {
            ObjectLink link(nullptr, std::string());
            link.setJson(text);
            if (link.fromJson(false))
                names.insert(link.name());
        }
    return names;
}

// A name that cannot be kept is refused with its problem on the API log;
// every name at the edge of what can be kept is taken, is in the document,
// and the document is read back by the device, from its folder and as a
// document.
TEST_F(LinkingExportsTest, ANameThatCannotBeKeptIsRefusedAndEveryNameTakenIsReadBack)
{
    HostRecord none = textListRecord({});
    for (const auto& c : testsupport::refusedLinkNames()) {
        if (c.name.find('\0') != std::string::npos)
            continue; // no C text carries it
        // The same name is tried as a group and as an object link, and both must refuse it with
        // the same words.
        for (const char* create : {"libRouterLinkingGroupCreate", "libRouterLinkingObjectCreate"}) {
            ApiLogScope log(0);
            const bool group = std::string(create) == "libRouterLinkingGroupCreate";
            EXPECT_FALSE(group ? libRouterLinkingGroupCreate(device, c.name.c_str(), false, &none)
                               : libRouterLinkingObjectCreate(device, c.name.c_str(), 0, &none))
                << create << ": " << c.shown;
            // The expected line includes the newline, so the problem must be the last thing in the
            // statement.
            const std::string line = std::string(create) + ": handle: " + std::to_string(device) +
                ", error: the name " + c.shown + " cannot be stored: " + c.problem + "\n";
            const std::string lines = log.lines();
            EXPECT_NE(lines.find(line), std::string::npos) << line << "in\n" << lines;
        }
    }
    // Compared in full: two empty lists are what a device without links gives.
    EXPECT_EQ(document(), "{\"object\":[],\"parameter\":[]}") << "nothing refused is kept";

    const std::vector<std::string>& edge = testsupport::edgeLinkNames();
    const std::set<std::string> taken(edge.begin(), edge.end());
    for (const std::string& name : taken) {
        // Groups and object links do not share their names, so the same text can be taken by both.
        // The message gives the size in bytes and not the name itself.
        EXPECT_TRUE(libRouterLinkingGroupCreate(device, name.c_str(), false, &none)) << name.size() << " bytes";
        EXPECT_TRUE(libRouterLinkingObjectCreate(device, name.c_str(), 0, &none)) << name.size() << " bytes";
    }
    const std::string written = document();
    EXPECT_EQ(namesIn(written, true), taken);
    EXPECT_EQ(namesIn(written, false), taken);

    // The old device is destroyed before a new one opens the same folder, so the links the new one
    // shows have come from storage.
    libDeviceDestroy(device);
    device = makeDevice("lx", folder + "/store");
    ASSERT_NE(device, 0);
    EXPECT_EQ(document(), written) << "read back from the folder";
    // A device with a folder of its own, so its links have come from the document and not from the
    // first device's store.
    const std::int32_t other = makeDevice("lz", folder + "/other");
    ASSERT_NE(other, 0);
    EXPECT_TRUE(libRouterLinkingSyncDeserialize(other, written.c_str())) << "read back as a document";
    EXPECT_EQ(namesIn(document(other), true), taken);
    EXPECT_EQ(namesIn(document(other), false), taken);
}

// A sync document that names a link no storage can keep is refused before
// anything is stored, with the name's problem on the API log as a command
// gives it; the links stay as they were.
TEST_F(LinkingExportsTest, ASyncDocumentNamingALinkThatCannotBeStoredIsRefusedWithTheReason)
{
    const std::string before = document();
    for (const auto& c : testsupport::refusedLinkNames()) {
        // The length 2 is given because the zero byte belongs to the searched characters; without
        // it the string would end after the backslash. Of the names skipped here, those without a
        // zero byte are still tried through the create exports in the test above.
        if (c.name.empty() || c.name.find_first_of(std::string("\\\0", 2)) != std::string::npos ||
            c.problem.find("UTF-8") != std::string::npos)
            continue; // no document text carries it as it is
        // One object link, written as JSON text inside a JSON string, with its name put in
        // unescaped. Its two objects and its type are ones the device accepts, so the name is what
        // gets it refused.
        const std::string text = R"({"object":["{\"enabled\":1,\"name\":\")" + c.name +
                                 R"(\",\"objects\":[{\"path\":\"/Audio/G1\"},{\"path\":\"/Audio/G2\"}],\"type\":0}"],)"
                                 R"("parameter":[]})";
        ApiLogScope log(0);
        EXPECT_FALSE(libRouterLinkingSyncDeserialize(device, text.c_str())) << c.shown;
        const std::string line = "libRouterLinkingSyncDeserialize: handle: " + std::to_string(device) +
                                 ", error: the name " + c.shown + " cannot be stored: " + c.problem + "\n";
        const std::string lines = log.lines();
        EXPECT_NE(lines.find(line), std::string::npos) << line << "in\n" << lines;
    }
    // Checked once after the loop: a link kept from one of the refused documents would still show
    // here.
    EXPECT_EQ(document(), before);
}

// A refused link is neither kept nor stored: the next linking object over
// the same folder reads none of it.
TEST_F(LinkingExportsTest, ARefusedLinkStoresNothing)
{
    HostRecord pair = textListRecord({"/Audio/G1/Gain", "/Audio/G2/Gain"});
    // G3's gain exists on the device but not in group G, so the refusal is about membership in the
    // group and not about an unknown path.
    HostRecord outside = textListRecord({"/Audio/G1/Gain", "/Audio/G3/Gain"});
    HostRecord objects = textListRecord({"/Audio/G1", "/Audio/G2"});
    ASSERT_TRUE(libRouterLinkingGroupCreate(device, "G", false, &pair));
    ASSERT_TRUE(libRouterLinkingParameterCreate(device, "G", "L", 0, &pair));
    // The state to come back to: what is added later is deleted again before the device is
    // rebuilt.
    const std::string before = document();
    // Three ways to fail: a member outside the group, a mode the group does not allow and an
    // object link type that is not allowed.
    EXPECT_FALSE(libRouterLinkingParameterCreate(device, "G", "M", 0, &outside));
    EXPECT_FALSE(libRouterLinkingParameterCreate(device, "G", "K", 9, &pair));
    EXPECT_FALSE(libRouterLinkingObjectCreate(device, "O", 3, &objects));
    // A group whose second path names no parameter is not made at all.
    HostRecord halfUnknown = textListRecord({"/Audio/G1/Trim", "/Audio/Nowhere/Trim"});
    EXPECT_FALSE(libRouterLinkingGroupCreate(device, "H", false, &halfUnknown));
    EXPECT_EQ(document(), before);
    EXPECT_TRUE(libRouterLinkingParameterCreate(device, "G", "M", 0, &pair)) << "the name is still free";
    EXPECT_TRUE(libRouterLinkingObjectCreate(device, "O", 0, &objects)) << "the name is still free";
    HostRecord trims = textListRecord({"/Audio/G1/Trim", "/Audio/G3/Trim"});
    EXPECT_TRUE(libRouterLinkingGroupCreate(device, "H", false, &trims)) << "the group name is still free";
    // Back to the links of before, so that the same document can be expected from the new device.
    EXPECT_TRUE(libRouterLinkingParameterDelete(device, "G", "M"));
    EXPECT_TRUE(libRouterLinkingObjectDelete(device, "O"));
    EXPECT_TRUE(libRouterLinkingGroupDelete(device, "H"));

    // Stored and read back by a device of its own over the same folder.
    libDeviceDestroy(device);
    device = makeDevice("lx", folder + "/store");
    ASSERT_NE(device, 0);
    EXPECT_EQ(document(), before);
    // The surviving link still works: L is the one that took G1 and G2.
    ASSERT_TRUE(setUnits("/Audio/G1/Gain", 6));
    // Setting only G1 and finding 6 at G2 shows that the reloaded link passes changes on, beyond
    // being listed in the document.
    EXPECT_EQ(number("/Audio/G2/Gain"), 6);
}

// A logic object that follows /Audio/G1 reports G1's changes as its own
// too; the links of G1's parameters still follow every change, whichever
// way they go.
TEST_F(LinkingExportsTest, ALinkFollowsAnObjectThatALogicObjectFollows)
{
    HostRecord none = textPairsRecord({});
    {
        // The follower's class is tied to the creator registered for binary logic objects. The
        // block ends the lock before the host call below, which comes to the device by its handle.
        DeviceLock locked = lockDevice(device);
        LibContext* lib = locked.device()->getLibContext();
        classRegistryOf(*lib).findCreator("velmor.logic.binary")->registerAs(lib, "velmor.lx.FollowG1");
    }
    ASSERT_TRUE(libRouterObjectCreate(device, "/Audio/F", "velmor.lx.FollowG1", &none));
    {
        DeviceLock locked = lockDevice(device);
        // The object joins a device that is already running, so the creation-complete passes are
        // run here by hand with it in place.
        locked.device()->runCreationCompletePasses();
    }
    HostRecord oneWay = textListRecord({"/Audio/G1/Trim", "/Audio/G3/Trim"});
    HostRecord output = textListRecord({"/Audio/G3/Trim"});
    HostRecord local = textListRecord({"/Audio/G1/Gain", "/Audio/G2/Gain"});
    ASSERT_TRUE(libRouterLinkingGroupCreate(device, "U", true, &oneWay));
    // The one-way link is made with its output G3 alone and then gets G1 as a read-only member,
    // which a one-way group allows.
    ASSERT_TRUE(libRouterLinkingParameterCreate(device, "U", "T", 0, &output));
    ASSERT_TRUE(libRouterLinkingParameterAddParameter(device, "U", "T", "/Audio/G1/Trim", true)) << "the input";
    ASSERT_TRUE(libRouterLinkingGroupCreate(device, "G", false, &local));
    ASSERT_TRUE(libRouterLinkingParameterCreate(device, "G", "L", 0, &local));

    // Two rounds, because a link that followed only the first change would pass a single one. The
    // second round sets G1's trim to 5, G1's gain to 6 and G2's gain to 7, which the two-way link
    // brings back to G1.
    for (double value : {3.0, 5.0}) {
        ASSERT_TRUE(setUnits("/Audio/G1/Trim", value));
        EXPECT_EQ(number("/Audio/G3/Trim"), value) << "the one-way link";
        ASSERT_TRUE(setUnits("/Audio/G1/Gain", value + 1));
        EXPECT_EQ(number("/Audio/G2/Gain"), value + 1) << "the local link, from the followed object";
        // The last such set leaves G1's gain at 7, which the follower's input, ranging from 0 to
        // 1, shows as 0.7 in the check after the loop.
        ASSERT_TRUE(setUnits("/Audio/G2/Gain", value + 2));
        EXPECT_EQ(number("/Audio/G1/Gain"), value + 2) << "the local link, into the followed object";
    }
    // The logic object did follow: its input took G1's last position.
    EXPECT_NEAR(number("/Audio/F/in"), 0.7, 1e-6);
}

// Two object links over the same two objects, and a ring of three parameter
// links: a change set by the host or by a peer settles after one pass.
TEST_F(LinkingExportsTest, OverlappingObjectLinksAndRingsSettle)
{
    HostRecord objects = textListRecord({"/Audio/G1", "/Audio/G2"});
    ASSERT_TRUE(libRouterLinkingObjectCreate(device, "O0", 0, &objects));
    ASSERT_TRUE(libRouterLinkingObjectCreate(device, "O1", 0, &objects));
    // Each pair shares a parameter with the next, and the third leads back to G1, so a change
    // would go round without end if the links did not stop it.
    const char* const ring[][2] = {
        {"/Audio/G1/Trim", "/Audio/G2/Trim"}, {"/Audio/G2/Trim", "/Audio/G3/Trim"}, {"/Audio/G3/Trim", "/Audio/G1/Trim"}};
    for (int i = 0; i < 3; ++i) {
        // The three links can share the name L because a link's name counts within its group.
        const std::string group = "R" + std::to_string(i);
        HostRecord members = textListRecord({ring[i][0], ring[i][1]});
        ASSERT_TRUE(libRouterLinkingGroupCreate(device, group.c_str(), false, &members));
        ASSERT_TRUE(libRouterLinkingParameterCreate(device, group.c_str(), "L", 0, &members));
    }

    // G1 and G2 are joined twice, by O0 and O1, so this change has two ways to arrive and to be
    // sent back.
    ASSERT_TRUE(setUnits("/Audio/G1/Gain", 4));
    EXPECT_EQ(number("/Audio/G2/Gain"), 4);
    // G3 is in no object link, so its trim leaves through the ring; between G1 and G2 the object
    // links join the trims as well.
    ASSERT_TRUE(setUnits("/Audio/G3/Trim", 2));
    for (const char* path : {"/Audio/G1/Trim", "/Audio/G2/Trim", "/Audio/G3/Trim"})
        EXPECT_EQ(number(path), 2) << path;

    // A peer's set, routed to the device by the host.
    libRouterServiceActive(true);
    // Takes the requests already waiting for the host before the router starts, so that they are
    // not counted below.
    testsupport::takeHostRequests();
    {
        // The router lives in this block, so it is gone before the link is switched off.
        testsupport::LinkRouter router(1);
        constexpr std::int32_t kConnection = 900;
        ASSERT_TRUE(libOnAccept(device, kConnection, "peer"));
        // 7 and 8 are exact as float, so they compare equal after being read back as double.
        for (const auto& [path, value] : {std::pair{"/Audio/G2/Gain", 7.0f}, std::pair{"/Audio/G2/Trim", 8.0f}}) {
            ICMessageSet set;
            set.path = path;
            set.value = ValueWithMembers(AnyValue(value));
            const std::string bytes = encodeICMessage(kConnection, set);
            ASSERT_TRUE(libOnRouteMessage(device, kConnection, bytes.data(), static_cast<int32_t>(bytes.size())));
        }
        // The calls above only queue the records; the device's worker applies them later, hence
        // the wait. It watches G1, which the peer did not set, so both values must have come
        // through links.
        EXPECT_TRUE(eventually([&] { return number("/Audio/G1/Gain") == 7 && number("/Audio/G1/Trim") == 8; }));
        EXPECT_EQ(number("/Audio/G2/Gain"), 7);
        EXPECT_EQ(number("/Audio/G3/Trim"), 8);
        EXPECT_TRUE(eventually([&] {
            return router.count(device, "send") >= 2;
        })) << "the peer had its answers";
        // Posted while the link is still on, since libOnClose answers false and queues nothing
        // when it is off.
        libOnClose(device, kConnection);
    }
    libRouterServiceActive(false);
}

// 300 object links over the same two objects, read from a linking document
// through the storage: a set settles, and the device goes on.
TEST_F(LinkingExportsTest, ManyOverlappingObjectLinksFromADocumentSettle)
{
    std::string text = R"({"object":[)";
    // Entry 0 gets no comma before it. The links are named O0 to O299 and all join G1 and G2, so a
    // single change meets 300 links.
    for (int i = 0; i < 300; ++i)
        text += std::string(i == 0 ? "" : ",") + R"("{\"enabled\":1,\"name\":\"O)" + std::to_string(i) +
                    R"(\",\"objects\":[{\"path\":\"/Audio/G1\"},{\"path\":\"/Audio/G2\"}],\"type\":0}")";
    text += R"(],"parameter":[]})";
    ASSERT_TRUE(libRouterLinkingSyncDeserialize(device, text.c_str()));
    // One set from G2 and, below, one from G1, on different parameters, so both directions are
    // seen.
    ASSERT_TRUE(setUnits("/Audio/G2/Trim", 6));
    EXPECT_EQ(number("/Audio/G1/Trim"), 6);
    ASSERT_TRUE(setUnits("/Audio/G1/Gain", 3));
    EXPECT_EQ(number("/Audio/G2/Gain"), 3);
    // O299 is the last entry, so finding it shows that the list was kept to its end.
    EXPECT_TRUE(contains(document(), R"(\"name\":\"O299\")"));
}

// Run only by the test below, in a process of its own: a host that exits with
// a linked device still up, without destroying it.
TEST_F(LinkingExportsTest, DISABLED_ExitWithALinkedDeviceUp)
{
    HostRecord pair = textListRecord({"/Audio/G1/Gain", "/Audio/G2/Gain"});
    ASSERT_TRUE(libRouterLinkingGroupCreate(device, "G", false, &pair));
    ASSERT_TRUE(libRouterLinkingParameterCreate(device, "G", "L", 0, &pair));
    // The link carries a value before the exit, so the device that goes down has been in use.
    ASSERT_TRUE(setUnits("/Audio/G1/Gain", 2));
    ASSERT_EQ(number("/Audio/G2/Gain"), 2);
    // std::exit destroys static objects but unwinds no stack frames, so TearDown and the fixture's
    // destructor do not run and the context is not destroyed first. A failed assertion above
    // returns before this line, and the child does not end with this 0.
    std::exit(0);
}

// The device goes with the library's static objects, after the link nodes'
// own, and the process still ends cleanly (the sanitizers see what the
// device touches on its way).
TEST(LinkingExit, AHostThatExitsWithALinkedDeviceUpEndsCleanly)
{
    // readlink writes no terminating zero and returns the length, so the buffer is cut to that
    // length below.
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(length, 0);
    self.resize(static_cast<std::size_t>(length));
    // The child ends with exit(), which does not destroy its fixture's
    // folder: it makes it in one of this test's, removed here.
    const testsupport::TempFolder temporary{"linking-exit"};
    // Built before the fork, like the arguments, so that the child has little to do before execve:
    // other threads of the parent do not exist in it, and locks they held would stay locked.
    const testsupport::ChildEnvironment environment(temporary.str());
    // A disabled test runs only when disabled tests are asked for, and the filter keeps the child
    // to that one. The list has to end with a null pointer for execve.
    const char* const args[] = {self.c_str(), "--gtest_also_run_disabled_tests",
                                "--gtest_filter=LinkingExportsTest.DISABLED_ExitWithALinkedDeviceUp", nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's standard output goes to /dev/null, while its error output stays visible. If
        // execve fails it returns, and _exit gives 127 without running the parent's exit handlers
        // in the copy.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::execve(self.c_str(), const_cast<char* const*>(args), environment.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A crash ends the child by a signal and makes WIFEXITED false; a failed assertion or a failed
    // execve gives a non-zero code. Either one fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace
} // namespace XModel

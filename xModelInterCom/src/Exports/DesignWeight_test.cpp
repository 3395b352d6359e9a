// The weight a device's root keeps of its tree, against a walk of the tree
// after every step of a long random run of what hosts do to a design:
// objects created one by one (some refused half-built), deleted, modified,
// renamed, containers read back from their design text (some refused and
// put back), whole designs activated (some past their budget and put
// back), subtrees read back from their records, parameters and ports added
// to built objects. Each kind the weight counts comes and goes: objects,
// parameters, ports, bindings declared and made, owned abstractions.
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/StartupRegistration.h"
#include "Exceptions/XModelException.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "ObjectRecord/ObjectRecord.h"
#include "Stream/MemoryStream.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/ModelFixture.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::takeText;
using testsupport::textPairsRecord;

// "d.Gain": a parameter and two ports; "d.Vol": an abstraction and a
// parameter bound to one of its controls; "d.Nest": a gain, a volume and a
// group of two abstractions; "d.Broken": a binding to an abstraction that
// is nowhere, so that every build of it fails once its members are made.
const char* const kWeighedClasses[] = {
    R"(<ProcessingObject Version="1" ClassName="d.Box"/>)",
    R"(<ProcessingObject Version="1" ClassName="d.Gain"><Parameter Name="Gain" ClassName="velmor.common.float"/>)"
    R"(<Input Name="in" Type="Audio"/><Output Name="out" Type="Audio"/></ProcessingObject>)",
    R"(<ProcessingObject Version="1" ClassName="d.Vol"><DeviceAbstraction Name="V" TypeName="KelZorvaVolumeDA"/>)"
    R"(<Parameter Name="Level" ClassName="velmor.common.float" Min="-100" Max="20">)"
    R"(<Binding DeviceAbstraction="V" DAParameter="p_gain"/></Parameter></ProcessingObject>)",
    R"(<ProcessingObject Version="1" ClassName="d.Nest"><ObjectInstance Name="g" ClassName="d.Gain"/>)"
    R"(<ObjectInstance Name="v" ClassName="d.Vol"/><PerChannel NumberScript="2">)"
    R"(<DeviceAbstraction Name="c" TypeName="KelZorvaVolumeDA"/></PerChannel></ProcessingObject>)",
    R"(<ProcessingObject Version="1" ClassName="d.Broken"><Input Name="in" Type="Audio"/>)"
    R"(<Parameter Name="Level" ClassName="velmor.common.float">)"
    R"(<Binding DeviceAbstraction="Nowhere" DAParameter="p_gain"/></Parameter></ProcessingObject>)",
};
const char* const kWeighedBuilds[] = {"d.Gain", "d.Vol", "d.Nest", "d.Broken", "d.Box"};

struct WeightRun : ::testing::Test {
    WeightRun() : random(20261231)
    {
        registerPlatformStartup();
        context = libContextCreate(0);
        for (const char* text : kWeighedClasses)
            libXDataFreePointer(libContextAddClassXML(context, text, false));
        device = libDeviceCreate(context, "dev", "d.Box", 0);
    }
    ~WeightRun() override
    {
        libDeviceDestroy(device);
        libContextDestroy(context);
    }

    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }

    // A design of the two containers, each with a few objects; past its
    // budget when `tight`.
    bool activate(bool tight)
    {
        std::string design = R"(<Design Version="1" Name="d"><QuintrelDevice Name="dev" ClassName="d.Box">)";
        if (tight)
            design += R"(<Property Name="XModel.Design.MaxCost">5000</Property>)";
        for (const char* container : {"Audio", "Logic"}) {
            design += std::string(R"(<ObjectInstance Name=")") + container + R"(" ClassName="d.Box">)";
            for (std::size_t i = 0, n = pick(4); i < n; ++i)
                design += R"(<ObjectInstance Name="a)" + std::to_string(i) + R"(" ClassName=")" +
                          kWeighedBuilds[pick(3)] + R"("/>)";
            design += "</ObjectInstance>";
        }
        design += "</QuintrelDevice></Design>";
        return libDeviceActivateDesignFile(device, design.c_str(), 0);
    }

    // The host's paths of every object below the containers, the
    // containers' own included.
    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        DeviceLock lock = lockDevice(device);
        ModelObject& top = lock.device()->getRootObject();
        for (const char* container : {"Audio", "Logic"}) {
            ModelObject* held = top.findChild(container, true, kAdministratorAddress);
            if (held == nullptr)
                continue;
            std::vector<std::pair<ModelObject*, std::string>> open{{held, std::string("/") + container}};
            while (!open.empty()) {
                auto [object, path] = open.back();
                open.pop_back();
                out.push_back(path);
                for (ModelObject* child : object->getChildren())
                    open.emplace_back(child, path + "/" + child->getName());
            }
        }
        return out;
    }

    // An object below a container, not a container itself; empty when there
    // is none.
    std::string someObject()
    {
        std::vector<std::string> found = paths();
        std::erase_if(found, [](const std::string& p) { return p == "/Audio" || p == "/Logic"; });
        return found.empty() ? std::string() : found[pick(found.size())];
    }

    ModelObject* objectAt(ModelObject& top, const std::string& path)
    {
        return top.findObjectByPath(path.substr(1), kAdministratorAddress);
    }

    // One step of the run; what it did, for the message of a mismatch.
    std::string step()
    {
        HostRecord none = textPairsRecord({});
        switch (pick(14)) {
        case 0:
        case 1:
        case 2:
        case 10:
        case 11:
        case 12: {
            const std::vector<std::string> parents = paths();
            if (parents.empty())
                return "create (no container)";
            const std::string path = parents[pick(parents.size())] + "/n" + std::to_string(made++);
            const char* className = kWeighedBuilds[pick(4)];
            libRouterObjectCreate(device, path.c_str(), className, &none);
            return std::string("create ") + className + " " + path;
        }
        case 3: {
            const std::string path = someObject();
            libRouterObjectDelete(device, path.c_str());
            return "delete " + path;
        }
        case 4: {
            const std::string path = someObject();
            libRouterObjectModify(device, path.c_str(), &none);
            return "modify " + path;
        }
        case 5: {
            const std::string path = someObject();
            libRouterObjectRename(device, path.c_str(), ("r" + std::to_string(made++)).c_str());
            return "rename " + path;
        }
        case 6: {
            const char* container = pick(2) == 0 ? "/Audio" : "/Logic";
            std::string text = takeText(libRouterObjectSerialize(device, container));
            // A broken class in place of a gain fails the build: the old
            // objects go back.
            const bool broken = pick(2) == 0;
            for (std::size_t at = text.find("\"d.Gain\""); broken && at != std::string::npos;
                 at = text.find("\"d.Gain\"", at))
                text.replace(at, 8, "\"d.Broken\"");
            libRouterObjectDeserialize(device, container, text.c_str());
            return std::string("read back ") + container + (broken ? " broken" : "");
        }
        case 7: {
            if (pick(2) == 0)
                return "no activation";
            const bool tight = pick(3) == 0;
            activate(tight);
            return tight ? "activate past the budget" : "activate";
        }
        case 8:
        case 9: {
            // A subtree read back from its record, under the id it had.
            const std::string path = someObject();
            DeviceLock lock = lockDevice(device);
            ModelObject* object = path.empty() ? nullptr : objectAt(lock.device()->getRootObject(), path);
            if (object == nullptr)
                return "record (none)";
            ModelObject& parent = *object->getParent();
            MemoryStream stream;
            ObjectRecord::writeChild(stream, *object);
            parent.removeChild(object->getObjectId(), true);
            stream.rewind();
            try {
                ObjectRecord::readChild(stream, parent, *lock.device());
            } catch (const XModelException&) {
                // Members added outside the class have no definition to be
                // read with: nothing of the child stays.
                return "record refused " + path;
            }
            return "record " + path;
        }
        default: {
            // A parameter and a port added to a built object.
            const std::string path = someObject();
            DeviceLock lock = lockDevice(device);
            ModelObject* object = path.empty() ? nullptr : objectAt(lock.device()->getRootObject(), path);
            if (object == nullptr)
                return "members (none)";
            const std::uint16_t index = object->nextFreeParameterIndex();
            auto parameter = std::make_unique<Parameter<float>>(testsupport::ReadyGain::definition(), index, object);
            const std::string name = "x" + std::to_string(made++);
            parameter->setName(name);
            object->addParameter(parameter.get(), name);
            parameter.release();
            object->addOutputPort(ModelObjectPort("o" + name, ModelObjectPort::kAudio));
            return "members " + path;
        }
        }
    }

    // The kept weight and the walk's, as texts.
    std::pair<std::string, std::string> weights()
    {
        DeviceLock lock = lockDevice(device);
        const ModelRoot& root = *lock.device();
        return {root.treeCost().describe(), costOfTree(root).describe()};
    }

    std::mt19937 random;
    std::int32_t context = 0;
    std::int32_t device = 0;
    int made = 0;
};

// Every step leaves the kept weight what a walk of the tree counts; the run
// went through every kind of step, the refused ones included.
TEST_F(WeightRun, TheKeptWeightIsTheWalksAfterEveryStep)
{
    ApiLogScope quiet(0);
    ASSERT_TRUE(activate(false));
    const auto [activated, counted] = weights();
    ASSERT_EQ(activated, counted) << "the first activation";
    std::vector<std::string> done;
    for (int i = 0; i < 600; ++i) {
        const std::string what = step();
        done.push_back(what.substr(0, what.find(' ')));
        const auto [kept, walked] = weights();
        ASSERT_EQ(kept, walked) << "step " << i << ": " << what;
    }
    for (const char* kind : {"create", "delete", "modify", "rename", "read", "activate", "record", "members"})
        EXPECT_NE(std::find(done.begin(), done.end(), kind), done.end()) << kind;
    const auto [kept, walked] = weights();
    EXPECT_NE(kept, DesignCost{.objects = 1}.describe()) << "the run ends with a tree";
}

// A create weighs the tree it joins as the walk counts it. Two devices of
// the same design: on one, a budget one byte short of the tree with a new
// gain (its object, parameter and two ports) refuses the gain and leaves
// the tree as it was; on the other, a budget of just that weight takes it,
// and refuses the next gain. A top object's property is set once, so each
// device gets one budget.
TEST_F(WeightRun, ACreateIsRefusedExactlyPastTheBudget)
{
    ApiLogScope quiet(0);
    const char* const design =
        R"(<Design Version="1" Name="d"><QuintrelDevice Name="dev" ClassName="d.Box">)"
        R"(<ObjectInstance Name="Audio" ClassName="d.Box"><ObjectInstance Name="v" ClassName="d.Vol"/>)"
        R"(</ObjectInstance></QuintrelDevice></Design>)";
    const std::int32_t shortOne = libDeviceCreate(context, "short", "d.Box", 0);
    ASSERT_TRUE(libDeviceActivateDesignFile(shortOne, design, 0));
    ASSERT_TRUE(libDeviceActivateDesignFile(device, design, 0));
    std::uint64_t weight = 0;
    {
        DeviceLock lock = lockDevice(device);
        DesignCost cost = costOfTree(*lock.device());
        cost += DesignCost{.objects = 1, .parameters = 1, .ports = 2};
        weight = cost.weight();
    }
    const auto setBudget = [](std::int32_t handle, std::uint64_t budget) {
        DeviceLock lock = lockDevice(handle);
        lock.device()->getRootObject().setProperty(DesignCost::kBudgetSetting,
                                                   AnyValue(MString(std::to_string(budget))));
    };
    setBudget(shortOne, weight - 1);
    setBudget(device, weight);
    HostRecord none = textPairsRecord({});
    const auto kept = [](std::int32_t handle) {
        DeviceLock lock = lockDevice(handle);
        const ModelRoot& root = *lock.device();
        EXPECT_EQ(root.treeCost().describe(), costOfTree(root).describe());
        return root.treeCost().describe();
    };
    const std::string before = kept(shortOne);
    EXPECT_FALSE(libRouterObjectCreate(shortOne, "/Audio/g", "d.Gain", &none));
    EXPECT_EQ(kept(shortOne), before) << "nothing of the refused gain stays";
    EXPECT_TRUE(libRouterObjectCreate(device, "/Audio/g", "d.Gain", &none));
    const std::string full = kept(device);
    EXPECT_FALSE(libRouterObjectCreate(device, "/Audio/h", "d.Gain", &none));
    EXPECT_EQ(kept(device), full);
    libDeviceDestroy(shortOne);
}

} // namespace
} // namespace XModel

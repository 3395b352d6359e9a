// The hardware health object against a same-run floor: the simulated tree,
// "comp" and four notifications written into a fresh health object, against
// jsoncpp parses of the same six texts plus one luaL_loadbuffer and lua_pcall
// per compliance evaluation in a reused Lua state.
#include "Address/LocalObjectAddress.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "processing/HealthObjects.h"

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <lua.hpp>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace XModel;

namespace {

const char* const kSequence[] = {"tree", "comp", "bmc-props", "fpga-props", "fpga-props-fault",
                                 "sensors-props-trans"};
const char* const kTargets[] = {"Hardware Tree", "Hardware Compliance", "Hardware Notification"};

// The scripts the sequence evaluates, one entry per evaluation: the two
// cards' "true" at "comp", the BMC's at "bmc-props", the four FPGAs' at
// "fpga-props" and the one FPGA's at "fpga-props-fault".
std::vector<std::string> evaluatedScripts()
{
    const std::string fpga = "power1 > 1.1 and version == required_version";
    return {"true", "true", "power1 > 1.1 and power2 > 2.70 and version == '1.1.1'", fpga, fpga, fpga, fpga, fpga};
}

struct HealthClasses {
    HealthClasses()
    {
        context.initialize();
        classRegistryOf(context).registerClass("bench.box", ModelObjectStructure(&context, "bench.box"));
        std::string body;
        for (const char* name : {"Hardware Tree", "Hardware Compliance", "Hardware Notification", "XModel Version",
                                 "XModel Compiler Version", "XModel Zorva Version"})
            body += text(name);
        for (const char* name : {"Hardware Branches Pending", "Hardware Fault Detect Count", "Hardware Status"})
            body += std::string("<Parameter Name=\"") + name +
                    "\" ClassName=\"velmor.common.float64\" Min=\"0\" Max=\"100000\"/>";
        body += "<ProcessingObjectInstance Name=\"Hardware Status Tree\" ClassName=\"bench.box\"/>";
        read(PO_KelZorvaHealth::kTypeId, body);
        read(PO_KelZorvaHealthBranch::kTypeId, text("status") + text("compliance") + text("properties"));
    }
    static std::string text(const std::string& name)
    {
        return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.string\"/>";
    }
    void read(const std::string& name, const std::string& body)
    {
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info,
                        "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">" + body + "</ProcessingObject>");
    }
    LibContext context;
};

HealthClasses& classes()
{
    static HealthClasses made;
    return made;
}

void BM_HealthSequence(benchmark::State& state)
{
    HealthClasses& c = classes();
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>(&c.context, 1, "bench.box", "Dev");
        device->getRootObject().addChild(classRegistryOf(c.context).createObject("bench.box", "Audio", "", false).release());
        device->getObjectManager().createObject("/Audio/Health", PO_KelZorvaHealth::kTypeId, {}, kAdministratorAddress);
        ModelObject* health = device->getRootObject().findObjectByPath("/Audio/Health", kAdministratorAddress);
        // The texts before the stage run untimed, the stage's alone timed
        // (stage 6: all of them).
        const auto stage = static_cast<std::size_t>(state.range(0));
        for (std::size_t i = 0; i < std::size(kSequence); ++i) {
            if (stage < std::size(kSequence) && i == stage)
                state.ResumeTiming();
            else if (stage == std::size(kSequence) && i == 0)
                state.ResumeTiming();
            std::int32_t id = 0;
            const char* body = PO_KelZorvaHealth::simulationText(kSequence[i], id);
            health->findParameter(kTargets[id], kAdministratorAddress)
                .setFromString(body, kAdministratorAddress, {.notify = true});
            if (stage < std::size(kSequence) && i == stage)
                state.PauseTiming();
        }
        if (stage == std::size(kSequence))
            state.PauseTiming();
        if (static_cast<PO_KelZorvaHealth*>(health)->faultPaths().size() != 1)
            state.SkipWithError("the sequence did not end with one fault");
        device.reset();
        state.ResumeTiming();
    }
}
// Arg 6: the whole sequence; 0 to 5: one text of it alone.
BENCHMARK(BM_HealthSequence)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

void BM_HealthFloor(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (const char* name : kSequence) {
        std::int32_t id = 0;
        texts.emplace_back(PO_KelZorvaHealth::simulationText(name, id));
    }
    std::vector<std::string> chunks;
    for (const std::string& script : evaluatedScripts())
        chunks.push_back("return (" + script + ")");
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, "power1 = 1.45 power2 = 2.75 version = '1.1.1' required_version = '1.1.1'");
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        for (const std::string& t : texts) {
            Json::Value root;
            std::string errors;
            reader->parse(t.data(), t.data() + t.size(), &root, &errors);
            benchmark::DoNotOptimize(root);
        }
        for (const std::string& chunk : chunks) {
            luaL_loadbuffer(lua, chunk.data(), chunk.size(), "compliance");
            lua_pcall(lua, 0, 1, 0);
            benchmark::DoNotOptimize(lua_toboolean(lua, -1));
            lua_pop(lua, 1);
        }
    }
    lua_close(lua);
}
BENCHMARK(BM_HealthFloor)->Unit(benchmark::kMicrosecond);

// What the tree's 40 branches cost by themselves: each made by the class
// registry, added to its parent and initialised, as the health object
// makes them, without callbacks, scopes or pending paths.
void BM_HealthBranchesAlone(benchmark::State& state)
{
    HealthClasses& c = classes();
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>(&c.context, 1, "bench.box", "Dev");
        ModelObject& top = device->getRootObject();
        state.ResumeTiming();
        // About as deep as the simulated tree: chains of four.
        ModelObject* parent = &top;
        for (int i = 0; i < 40; ++i) {
            std::unique_ptr<ModelObject> made = classRegistryOf(c.context).createObject(
                PO_KelZorvaHealthBranch::kTypeId, "B" + std::to_string(i), "", true);
            ModelObject* branch = made.get();
            parent->addChild(made.release());
            MemberInfo info;
            branch->initialize(nullptr, info, ModelObjectSettings{});
            parent = i % 4 == 3 ? &top : branch;
        }
        state.PauseTiming();
        device.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HealthBranchesAlone)->Unit(benchmark::kMicrosecond);

} // namespace

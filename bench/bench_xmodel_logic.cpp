// The logic engine against same-run baselines: a pass over 1,000 objects
// against the same reads and writes made directly in run order (and the
// rebuild of the order), the expression against lua_pcall of the same
// precompiled chunk, and idle containers against devices without them.
#include "Address/LocalObjectAddress.h"
#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "logic/LogicContainer.h"
#include "logic/LogicObject.h"

#include "CpuTime.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>


#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace XModel;

namespace {

std::string floatParameter(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>";
}

void readClass(LibContext& context, const std::string& name, const std::string& body)
{
    CPOParser parser(&context);
    CPOClassInfo info;
    parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">" + body + "</ProcessingObject>");
}

// A device whose "/Logic/C" container holds what the caller builds.
struct LogicDevice {
    explicit LogicDevice(LibContext& context, const std::string& name = "Dev")
        : device(std::make_unique<Device>(&context, 1, "bench.box", name))
    {
        auto logic = classRegistryOf(context).createObject("bench.box", "Logic", "", false);
        device->getRootObject().addChild(logic.release());
        manager().createObject("/Logic/C", "velmor.logic.container", {}, kAdministratorAddress);
        container = dynamic_cast<LogicContainer*>(
            device->getRootObject().findObjectByPath("/Logic/C", kAdministratorAddress));
    }
    ObjectManager& manager() { return device->getObjectManager(); }
    LogicObject& add(const std::string& className, const std::string& name)
    {
        manager().createObject("/Logic/C/" + name, className, {}, kAdministratorAddress);
        return dynamic_cast<LogicObject&>(container->findChild(name, kAdministratorAddress));
    }
    void wire(const std::string& from, const std::string& to)
    {
        manager().createWire("/Logic/C/" + from, "out", "/Logic/C/" + to, "in", kAdministratorAddress);
    }
    std::unique_ptr<Device> device;
    LogicContainer* container = nullptr;
};

struct Classes {
    Classes()
    {
        context.initialize();
        classRegistryOf(context).registerClass("bench.box", ModelObjectStructure(&context, "bench.box"));
        classRegistryOf(context).registerClass("velmor.logic.container",
                                              ModelObjectStructure(&context, "velmor.logic.container"));
        const std::string ports = "<Input Name=\"in\" Type=\"Any\"/><Output Name=\"out\" Type=\"Any\"/>" +
                                  floatParameter("in") + floatParameter("out");
        readClass(context, "bench.and", ports);
        classRegistryOf(context).findCreator("velmor.logic.and")->registerAs(&context, "bench.and");
        readClass(context, "bench.expr",
                  "<StringAttribute Name=\"Script\" Default=\"in1 &gt; 0.5 and in2 &lt; 0.2\"/>"
                  "<Input Name=\"in1\" Type=\"Any\"/><Input Name=\"in2\" Type=\"Any\"/>" +
                      floatParameter("in1") + floatParameter("in2") + "<Output Name=\"out\" Type=\"Any\"/>" +
                      floatParameter("out"));
        classRegistryOf(context).findCreator("velmor.logic.expression")->registerAs(&context, "bench.expr");
    }
    LibContext context;
};

Classes& classes()
{
    static Classes* made = new Classes;
    return *made;
}

// 500 gates in a chain, then 500 fed by the chain's last gate.
struct Network {
    Network() : d(classes().context)
    {
        for (int i = 0; i < 1000; ++i)
            objects.push_back(&d.add("bench.and", "g" + std::to_string(i)));
        for (int i = 1; i < 500; ++i)
            d.wire("g" + std::to_string(i - 1), "g" + std::to_string(i));
        for (int i = 500; i < 1000; ++i)
            d.wire("g499", "g" + std::to_string(i));
        d.container->run();
    }
    LogicDevice d;
    std::vector<LogicObject*> objects;
};

void BM_LogicPass1000(benchmark::State& state)
{
    Network n;
    for (auto _ : state)
        benchmark::DoNotOptimize(n.d.container->run());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LogicPass1000);

// The same work made directly: each object reads its input and writes its
// output, then each link is read and written, in run order.
void BM_LogicPass1000Baseline(benchmark::State& state)
{
    Network n;
    struct Step {
        ParameterBase* in;
        ParameterBase* out;
        std::vector<ParameterBase*> targets;
    };
    std::vector<Step> steps;
    for (LogicObject* o : n.d.container->runOrder()) {
        Step s{&o->findParameter("in", kAdministratorAddress), &o->findParameter("out", kAdministratorAddress), {}};
        steps.push_back(s);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string name = n.d.container->runOrder()[i]->getName();
        const int k = std::stoi(name.substr(1));
        if (k < 499)
            steps[i].targets.push_back(&n.objects[k + 1]->findParameter("in", kAdministratorAddress));
        if (k == 499)
            for (int j = 500; j < 1000; ++j)
                steps[i].targets.push_back(&n.objects[j]->findParameter("in", kAdministratorAddress));
    }
    for (auto _ : state) {
        for (const Step& s : steps) {
            const double x = s.in->getNumber(kAdministratorAddress, {.notifyRead = true});
            s.out->setFromNumber(x > 0.5 ? 1.0 : 0.0, kAdministratorAddress, {.notify = true});
            for (ParameterBase* t : s.targets)
                t->setFromNumber(s.out->getNumber(kAdministratorAddress, {.notifyRead = true}), kAdministratorAddress,
                                 {.notify = true});
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LogicPass1000Baseline);

void BM_LogicRebuild1000(benchmark::State& state)
{
    Network n;
    for (auto _ : state) {
        state.PauseTiming();
        n.d.add("bench.and", "extra");
        state.ResumeTiming();
        benchmark::DoNotOptimize(n.d.container->run());
        state.PauseTiming();
        n.d.manager().deleteObject("/Logic/C/extra", kAdministratorAddress);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LogicRebuild1000)->Unit(benchmark::kMicrosecond);

void BM_LogicExpression(benchmark::State& state)
{
    LogicDevice d(classes().context, "Expr");
    LogicObject& e = d.add("bench.expr", "E");
    e.findParameter("in1", kAdministratorAddress).setFromNumber(0.75, kAdministratorAddress, {.force = true});
    e.findParameter("in2", kAdministratorAddress).setFromNumber(0.1, kAdministratorAddress, {.force = true});
    for (auto _ : state)
        benchmark::DoNotOptimize(e.execute());
}
BENCHMARK(BM_LogicExpression);

// What the object does beside Lua at every pass, with no Lua: the script's
// text and the inputs read as the lookup reads them, the result written to
// the output with notification. With the baseline's Lua call it is the
// floor of the expression.
void BM_LogicExpressionOutsideLua(benchmark::State& state)
{
    LogicDevice d(classes().context, "ExprFloor");
    LogicObject& e = d.add("bench.expr", "E");
    AttributeBase& script = e.getAttribute(e.getAttributeId("Script"));
    ParameterBase* inputs[] = {&e.findParameter("in1", kAdministratorAddress),
                               &e.findParameter("in2", kAdministratorAddress)};
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(script.getValueText());
        for (ParameterBase* in : inputs)
            x += in->getAnyValue(kAdministratorAddress, {}).toDouble();
        e.writeOutputs(x > 0.5 ? 1.0 : 0.0);
    }
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_LogicExpressionOutsideLua);

void BM_LogicExpressionBaseline(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, "return (in1 > 0.5 and in2 < 0.2)");
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    double sum = 0;
    for (auto _ : state) {
        lua_pushnumber(L, 0.75);
        lua_setglobal(L, "in1");
        lua_pushnumber(L, 0.1);
        lua_setglobal(L, "in2");
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pcall(L, 0, 1, 0);
        sum += lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(sum);
    lua_close(L);
}
BENCHMARK(BM_LogicExpressionBaseline);

// 50 devices ticked every 10 ms for 10 s of tick time, with and without an
// idle container of 200 objects each; CPU time of the ticks alone. The
// floor has, in the container's place, a plain object that does nothing
// with ticks, and its device's 200 objects made beside it outside the
// tree, so that the devices lie as far apart in memory as with containers:
// what a device's tick costs with no container work at all.
enum class Idle { Containers, Baseline, Floor };

void idleDevices(benchmark::State& state, Idle kind)
{
    std::vector<std::unique_ptr<LogicDevice>> devices;
    std::vector<std::unique_ptr<ModelObject>> outside;
    for (int i = 0; i < 50; ++i) {
        auto d = std::make_unique<LogicDevice>(classes().context, "D" + std::to_string(i));
        if (kind == Idle::Containers) {
            for (int k = 0; k < 200; ++k)
                d->add("bench.and", "g" + std::to_string(k));
            d->container->tick(100);
        } else {
            d->manager().deleteObject("/Logic/C", kAdministratorAddress);
        }
        if (kind == Idle::Floor) {
            d->manager().createObject("/Logic/P", "bench.box", {}, kAdministratorAddress);
            for (int k = 0; k < 200; ++k)
                outside.push_back(
                    classRegistryOf(classes().context).createObject("bench.and", "g" + std::to_string(k), "", false));
        }
        devices.push_back(std::move(d));
    }
    for (auto _ : state) {
        const double start = bench::processCpuSeconds();
        for (int t = 0; t < 1000; ++t)
            for (auto& d : devices)
                d->device->tick(10);
        state.counters["cpu_s"] = bench::processCpuSeconds() - start;
    }
}
void BM_IdleContainers(benchmark::State& state) { idleDevices(state, Idle::Containers); }
void BM_IdleContainersBaseline(benchmark::State& state) { idleDevices(state, Idle::Baseline); }
void BM_IdleContainersFloor(benchmark::State& state) { idleDevices(state, Idle::Floor); }
BENCHMARK(BM_IdleContainers)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleContainersBaseline)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleContainersFloor)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

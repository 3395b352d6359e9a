// Building devices from a class description against the bare Lua floor in
// the same run: 50 devices of a class with 64 channels, each channel a
// device abstraction, 16 conditional parameters and one conditional
// binding (51,200 parameter conditions in all, 48,000 parameters built),
// the bindings made as an activation makes them, beside 100k
// luaL_loadbuffer + lua_pcall of one chunk in one reused state. Resident
// memory after the builds is reported as a counter.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_class_build && taskset -c 2 build-bench/bench/bench_xmodel_class_build
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace XModel;

constexpr int kDevices = 50;
constexpr int kChannels = 64;
constexpr int kConditional = 16;
constexpr int kEvaluations = 100'000;
constexpr const char* kCondition = "Channel % 2 == 0 or Channel > 8";

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void BM_BuildDevicesWithBindings(benchmark::State& state)
{
    LibContext context;
    context.initialize();
    ModelObjectStructure strip(&context, "Strip");
    auto group = std::make_unique<MemberGroup>(&context, MemberGroup::PerChannel, 0, "Channel", "", "",
                                               StartDelta{}, StartDelta{}, StartDelta{}, StartDelta{});
    group->setCount(kChannels);
    group->addMember(std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", "DA"));
    for (int i = 0; i < kConditional; ++i) {
        auto parameter = std::make_unique<ParameterDefinition<float>>(&context);
        parameter->initialize(0, "", "p" + std::to_string(i), 0x10000, 7, AnyValue(0.0f), AnyValue(10.0f),
                              AnyValue(1.0f), AnyValue(0.5f), "", "");
        parameter->setCondition(kCondition);
        group->addMember(std::move(parameter));
    }
    auto binding = std::make_unique<BindingDefinition>(&context, "p0", "DA", "Gain", 0x2, DAParameterIndex{}, "", "");
    binding->setCondition(kCondition);
    group->addMember(std::move(binding));
    strip.members().addMember(std::move(group));
    classRegistryOf(context).registerClass("Strip", strip);
    const ModelObjectSettings settings;

    double resident = 0.0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<DeviceAbstractionFactory>> factories;
        std::vector<std::unique_ptr<Device>> devices;
        for (int d = 0; d < kDevices; ++d) {
            auto device = std::make_unique<Device>(&context, d + 1, "Strip", "dev");
            auto factory = std::make_unique<DeviceAbstractionFactory>(device.get());
            testsupport::registerRecordingMixer(*factory);
            device->setDeviceAbstractionFactory(factory.get());
            ModelObject& top = device->getRootObject();
            top.setClassDescription(classRegistryOf(context).getClass("Strip"));
            MemberInfo info;
            top.initialize(nullptr, info, settings);
            top.createBindingsRecursive(true);
            factories.push_back(std::move(factory));
            devices.push_back(std::move(device));
        }
        resident = residentMegabytes();
        benchmark::DoNotOptimize(devices.data());
    }
    state.counters["resident_MB"] = resident;
    state.SetItemsProcessed(state.iterations() * kDevices * kChannels * kConditional);
}
BENCHMARK(BM_BuildDevicesWithBindings)->Unit(benchmark::kMillisecond);

// The floor: bare Lua work, the variable as a plain global.
void BM_LuaLoadAndCall(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushnumber(L, 3);
    lua_setglobal(L, "Channel");
    const std::string chunk = std::string("return (") + kCondition + ")";
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvaluations; ++i) {
            luaL_loadbuffer(L, chunk.data(), chunk.size(), "Temp");
            lua_pcall(L, 0, 1, 0);
            sum += lua_toboolean(L, -1);
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}
BENCHMARK(BM_LuaLoadAndCall)->Unit(benchmark::kMillisecond);

} // namespace

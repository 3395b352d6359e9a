// The model-access paths of the host, each beside the floor it stands on,
// measured in the same run:
// - the checksum of 10,000 Float32 parameters, beside MD5 over a prepared
//   buffer of the same typed values;
// - parameter changes reaching a host callback as records, beside a bare
//   memory stream writing the same records;
// - libGetParameters on 1,000 parameters, beside the record calls it wraps.
//
// Run by hand on a Release build, pinned:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_access
//   taskset -c 2,3 build-bench/bench/bench_xmodel_access
#include "Checksum/ObjectChecksum.h"
#include "DeviceManager/DeviceManager.h"
#include "Hash/HashAlgorithm.h"
#include "Records/ModelAccessRecords.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "Stream/MemoryStream.h"
#include "Host/XData.h"
#include "Host/ZorvaInterComAccess.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace XModel;

// A device whose object "Bank" (id 2) holds the given number of float
// parameters.
struct BenchDevice {
    explicit BenchDevice(int parameters)
    {
        context = libContextCreate(0);
        DeviceManager& manager = DeviceManager::instance();
        handle = manager.nextDeviceHandle();
        LibContext* libContext = manager.getContext(context).get();
        auto made = manager.newDevice(libContext, handle, "QuintrelRoot", "bench", handle);
        device = made.get();
        manager.insertDevice(context, std::move(made), handle);
        testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.0f,
                                                    .law = "velmor.common.float"};
        definition = testsupport::registered(*testsupport::makeDefinition(fields), *libContext);
        bank = new ModelObject(0, "velmor.test.Box", "Bank");
        device->getRootObject().addChild(bank);
        for (int i = 0; i < parameters; ++i) {
            auto p = std::make_unique<Parameter<float>>(definition.get(), static_cast<std::uint16_t>(i), bank);
            const std::string name = "P" + std::to_string(i);
            p->setName(name);
            p->setValue(static_cast<float>(i % 10), kAdministratorAddress, {});
            bank->addParameter(p.get(), name);
            all.push_back(p.release());
        }
    }
    ~BenchDevice() { libContextDestroy(context); }

    std::int32_t context = 0;
    std::int32_t handle = 0;
    ICDevice* device = nullptr;
    ModelObject* bank = nullptr;
    std::unique_ptr<ParameterDefinition<float>> definition;
    std::vector<Parameter<float>*> all;
};

BenchDevice& checksumDevice()
{
    static BenchDevice d(10000);
    return d;
}

void BM_Checksum10000Floats(benchmark::State& state)
{
    BenchDevice& d = checksumDevice();
    for (auto _ : state)
        benchmark::DoNotOptimize(checksumStream(*d.bank, "md5", kChecksumExcludedFlags));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Checksum10000Floats);

void BM_Baseline_Md5OfPreparedValues(benchmark::State& state)
{
    BenchDevice& d = checksumDevice();
    MemoryStream prepared;
    for (Parameter<float>* p : d.all)
        AnyValue(p->getValue(kAdministratorAddress, {})).write(prepared);
    Hashmd5 md5;
    for (auto _ : state)
        benchmark::DoNotOptimize(md5.digest(prepared.data(), prepared.size()));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Baseline_Md5OfPreparedValues);

BenchDevice& changeDevice()
{
    static BenchDevice d(1);
    return d;
}

void freeRecord(std::int32_t, XData* record) { libXDataFreePointer(record); }

void BM_ParameterChangeCallbacks(benchmark::State& state)
{
    BenchDevice& d = changeDevice();
    libDeviceRegisterParameterChangeCallback(d.handle, freeRecord);
    float value = 0.0f;
    for (auto _ : state) {
        value = value >= 9.0f ? 0.0f : value + 1.0f;
        d.all[0]->setValue(value, kAdministratorAddress, {.notify = true});
    }
    libDeviceUnregisterChangeCallbacks(d.handle);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterChangeCallbacks);

void BM_Baseline_MemoryStreamWritesTheRecords(benchmark::State& state)
{
    BenchDevice& d = changeDevice();
    Interop::ParameterRecord record;
    Interop::fillParameterRecord(record, *d.all[0]);
    std::uint32_t bytes = 0;
    for (auto _ : state) {
        MemoryStream stream(100);
        Interop::writeParameterRecord(stream, record);
        benchmark::DoNotOptimize(stream.data());
        bytes = stream.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["record_bytes"] = bytes;
}
BENCHMARK(BM_Baseline_MemoryStreamWritesTheRecords);

// Where the callback's time goes: filling the record from the parameter
// (value text through the control law, number, position, limits) and
// writing it, without the set and the hand-out.
void BM_Part_FillAndWriteTheRecord(benchmark::State& state)
{
    BenchDevice& d = changeDevice();
    for (auto _ : state) {
        Interop::ParameterRecord record;
        Interop::fillParameterRecord(record, *d.all[0]);
        MemoryStream stream(100);
        Interop::writeParameterRecord(stream, record);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Part_FillAndWriteTheRecord);

BenchDevice& listDevice()
{
    static BenchDevice d(1000);
    return d;
}

void BM_GetParameters1000(benchmark::State& state)
{
    BenchDevice& d = listDevice();
    libApiLoggingEnable(false);
    MemoryStream address;
    address.writeUInt32(d.bank->getObjectId());
    XData object{reinterpret_cast<char*>(const_cast<unsigned char*>(address.data())),
                 static_cast<std::int32_t>(address.size()), 0, nullptr};
    for (auto _ : state)
        libXDataFreePointer(libGetParameters(d.handle, &object));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GetParameters1000);

void BM_Baseline_TheRecordCallsItWraps(benchmark::State& state)
{
    BenchDevice& d = listDevice();
    for (auto _ : state) {
        MemoryStream stream(100);
        stream.writeUInt32(1000);
        Interop::ParameterRecord record;
        for (ParameterBase* p : d.bank->getParameters()) {
            Interop::fillParameterRecord(record, *p);
            Interop::writeParameterRecord(stream, record);
        }
        Interop::freeHanded(Interop::streamResult(stream));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Baseline_TheRecordCallsItWraps);

} // namespace

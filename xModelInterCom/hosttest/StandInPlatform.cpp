// Built only into the test copy of the library that the compile host test
// loads: the stand-in compiler registered at load, and a way for a C host to
// get a device with a model before the library's own device exports exist.
#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

XModel::testsupport::StandInCompileJobFactory factory;
[[maybe_unused]] const bool registered = (XModelInterCom::setCompileJobFactory(&factory), true);
// Kept until the process ends: their parameter definitions must outlive the
// devices, which go with their contexts.
std::vector<std::unique_ptr<XModel::testsupport::CompileDevice>> devices;

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t testCompileDeviceCreate(int32_t context, const char* name)
{
    try {
        devices.push_back(std::make_unique<XModel::testsupport::CompileDevice>(context, name));
        return devices.back()->handle();
    } catch (...) {
        return 0;
    }
}

// The host's override-get answers and override filters as the host may
// hand them over: any bytes up to a NUL, applied to a value of every type.
// A value text the type cannot take may throw; nothing may read outside the
// answer or change the value's type.
#include "DeviceLink/DeviceOverrides.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string answer(reinterpret_cast<const char*>(data), size);
    (void)XModel::parseFlagFilter(answer.c_str());
    for (unsigned type = 0; type < XModel::kValueTypeCount; ++type) {
        XModel::AnyValue value = XModel::AnyValue::ofType(type);
        try {
            XModel::applyOverrideGetAnswer(answer.c_str(), value);
        } catch (const std::exception&) {
        }
        if (value.getTypeId() != static_cast<int>(type))
            std::abort();
    }
    return 0;
}

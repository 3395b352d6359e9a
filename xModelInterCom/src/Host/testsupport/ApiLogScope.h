#pragma once

#include "Host/ApiLogWriter.h"

#include <cstdint>
#include <string>

namespace XModel::testsupport {

// The process-wide API log switched on in buffer mode with a priority for
// one test, emptied before and switched back off after.
class ApiLogScope {
public:
    explicit ApiLogScope(std::int32_t priority = 0)
    {
        apiLogWriter()->setCallback(nullptr);
        apiLogWriter()->setPriority(priority);
        apiLogWriter()->extract();
        apiLogWriter()->setEnabled(1);
    }
    ~ApiLogScope()
    {
        apiLogWriter()->setEnabled(0);
        apiLogWriter()->setCallback(nullptr);
        apiLogWriter()->setPriority(0);
        apiLogWriter()->extract();
    }
    ApiLogScope(const ApiLogScope&) = delete;
    ApiLogScope& operator=(const ApiLogScope&) = delete;

    std::string lines() { return apiLogWriter()->extract(); }
};

// The text inside a handed-out record that holds one model-stream text;
// frees the record.
std::string takeText(struct XData* record);

} // namespace XModel::testsupport

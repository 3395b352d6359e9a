#pragma once

#include "services/ISubscriptionService.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Quintrel {

// A change handler that keeps every report, for tests of the store.
class RecordingSubscriptionService : public ISubscriptionService {
public:
    struct Report {
        std::string path;
        std::string format;
        std::string value;
        std::string type; // empty for the attribute form
        bool attributeForm = false;
    };

    void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool) override
    {
        reports.push_back({path, format, value, type, false});
        if (throwOnPath == path)
            throw std::runtime_error("handler failure");
    }
    void ValueChanged(const char* path, const char* format, const char* value, bool) override
    {
        reports.push_back({path, format, value, "", true});
    }

    std::vector<Report> reports;
    // A report for this path raises after it was recorded.
    std::string throwOnPath;
};

} // namespace Quintrel

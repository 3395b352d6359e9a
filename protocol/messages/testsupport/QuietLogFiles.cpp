// Linked into the test programs that run the protocol library in-process: its
// log is one process-wide object, which by default writes "qntldev.log" in
// the working folder until it is configured. The tests write no log files
// unless a case turns them on for itself (in a folder of its own, as the
// log's own tests do).

#include "messages/QuintrelLog.h"

#include <gtest/gtest.h>

namespace {

class NoLogFiles : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto& log = Quintrel::QuintrelLog::Instance();
        log.SetWritePrelog(false);
        log.SetWriteFile(false);
    }
};

const auto* const noLogFiles = ::testing::AddGlobalTestEnvironment(new NoLogFiles);

} // namespace

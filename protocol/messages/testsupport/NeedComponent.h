#pragma once

// Tests that need a real component of the host (a RabbitMQ broker, network
// namespaces, IPv6 on loopback, python3) skip where it is missing on a
// developer's machine. On CI (CI=true, as .ci/run sets it) the test command
// provides every one of them, so a missing component there is a failure:
// otherwise a broken set-up would pass the run with the tests unrun.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace QuintrelTest {

inline bool OnCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace QuintrelTest

// Ends the calling test (a function returning void): skipped, or failed on
// CI. `reason` is anything a test message takes ("no broker: " << why).
#define QNTL_COMPONENT_MISSING(reason)                                                                     \
    do {                                                                                                   \
        if (::QuintrelTest::OnCi()) {                                                                      \
            GTEST_FAIL() << "a component this test needs is missing, and CI must provide it: " << reason; \
        } else {                                                                                           \
            GTEST_SKIP() << reason;                                                                        \
        }                                                                                                  \
    } while (0)

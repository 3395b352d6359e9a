/*
 * Checks that only the exact text "true" in the CI variable counts as running on CI, and that a
 * missing component is then a fatal failure. The variable belongs to the whole process, so a
 * scoped object sets it and restores it.
 */
#include "messages/testsupport/NeedComponent.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets CI for one test and puts back what was there.
class CiSetTo {
public:
    explicit CiSetTo(const char* value)
    {
        if (const char* before = std::getenv("CI"))
            _before = before;
        if (value)
            setenv("CI", value, 1);
        else
            unsetenv("CI");
    }
    ~CiSetTo()
    {
        if (_before)
            setenv("CI", _before->c_str(), 1);
        else
            unsetenv("CI");
    }

private:
    // Stays empty when CI was unset, so the destructor removes the variable instead of leaving an
    // empty one.
    std::optional<std::string> _before;
};

// A free function, because the statement given to EXPECT_FATAL_FAILURE cannot use a test's local
// variables.
void NeedsWhatIsMissing()
{
    QNTL_COMPONENT_MISSING("no such component: " << 42);
}

TEST(NeedComponent, OnlyCiTrueCountsAsCi)
{
    const struct {
        const char* value;
        bool onCi;
    } cases[] = {{"true", true}, {nullptr, false}, {"", false}, {"1", false}, {"false", false}, {"TRUE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        CiSetTo ci(c.value);
        EXPECT_EQ(QuintrelTest::OnCi(), c.onCi);
    }
}

// On CI a missing component fails the test, with the reason.
TEST(NeedComponent, AMissingComponentFailsOnCi)
{
    CiSetTo ci("true");
    EXPECT_FATAL_FAILURE(NeedsWhatIsMissing(), "no such component: 42");
}

} // namespace

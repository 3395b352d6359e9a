/*
 * Feeds whole reply lines to ComplianceTest::SplitReply and checks the command and the body it
 * gives back.
 */
#include "ComplianceTest.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    std::string line;
    std::string command;
    std::string body;
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c)
{
    return os << c.command;
}

class SplitReplyCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitReplyCases, CommandBeforeTheBodyBodyToTheLineEnd)
{
    // Both start with old text, so the rows that expect an empty command or body show that it is
    // overwritten.
    std::string command = "old";
    std::string body = "old";
    ComplianceTest::SplitReply(GetParam().line, command, body);
    EXPECT_EQ(command, GetParam().command);
    EXPECT_EQ(body, GetParam().body);
}

// The body may follow the command without a space, spaces around either part are dropped, and text
// after the line end, here "rest", is not part of the body.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitReplyCases,
    ::testing::Values(SplitCase{"@disco {\"name\":\"x\"}\n", "@disco", "{\"name\":\"x\"}"},
                      SplitCase{"  @disco  [1,2] \r\n", "@disco", "[1,2]"},
                      SplitCase{"@disco{\"a\":1}\r\nrest", "@disco", "{\"a\":1}"},
                      SplitCase{" goodbye \n", "goodbye", ""}, SplitCase{"", "", ""}));

} // namespace

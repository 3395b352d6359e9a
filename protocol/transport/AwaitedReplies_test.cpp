#include "transport/AwaitedReplies.h"

#include <gtest/gtest.h>

#include <string>

namespace Quintrel {
namespace {

// Each step is one event on the connection: a request written ("+word") or
// a reply received ("-word"), with whether that reply is an answer.
struct Step {
    const char* event;
    bool answer; // only read for replies
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(AwaitedReplies, RepliesAreAnswersOnlyToRequestsWritten)
{
    const Case cases[] = {
        {"unsolicited reply", {{"-starttls", false}}},
        {"reply to its request", {{"+starttls", false}, {"-starttls", true}}},
        {"second reply to one request", {{"+authenticate", false}, {"-authenticate", true}, {"-authenticate", false}}},
        {"reply of another word", {{"+authenticate", false}, {"-starttls", false}, {"-authenticate", true}}},
        {"two requests, two answers",
         {{"+get", false}, {"+get", false}, {"-get", true}, {"-get", true}, {"-get", false}}},
        {"words are byte-wise", {{"+starttls", false}, {"-StartTLS", false}, {"-starttls", true}}},
        {"empty word is never awaited", {{"+", false}, {"-", false}}},
    };
    for (const auto& c : cases) {
        AwaitedReplies awaited;
        for (const auto& s : c.steps) {
            const std::string event = s.event;
            const std::string word = event.substr(1);
            if (event[0] == '+')
                awaited.Sent(word);
            else
                EXPECT_EQ(awaited.Answer(word), s.answer) << c.name << ": " << event;
        }
        EXPECT_EQ(awaited.Words(), 0u) << c.name << ": every answered word is forgotten";
    }
}

TEST(AwaitedReplies, OldestWordGoesWhenFull)
{
    AwaitedReplies awaited;
    awaited.Sent("starttls");
    for (std::size_t i = 0; i < AwaitedReplies::MaxWords - 1; ++i)
        awaited.Sent("w" + std::to_string(i));
    EXPECT_EQ(awaited.Words(), AwaitedReplies::MaxWords);
    EXPECT_EQ(awaited.Pending("starttls"), 1u);
    awaited.Sent("newest");
    EXPECT_EQ(awaited.Words(), AwaitedReplies::MaxWords);
    EXPECT_EQ(awaited.Pending("starttls"), 0u);
    EXPECT_FALSE(awaited.Answer("starttls"));
    EXPECT_TRUE(awaited.Answer("newest"));
    EXPECT_TRUE(awaited.Answer("w0"));
}

TEST(AwaitedReplies, AWordAskedAgainIsKeptAsNewest)
{
    AwaitedReplies awaited;
    awaited.Sent("authenticate");
    for (std::size_t i = 0; i < AwaitedReplies::MaxWords - 1; ++i)
        awaited.Sent("w" + std::to_string(i));
    awaited.Sent("authenticate");
    awaited.Sent("one more");
    EXPECT_EQ(awaited.Pending("authenticate"), 2u);
    EXPECT_EQ(awaited.Pending("w0"), 0u);
}

TEST(AwaitedReplies, CountPerWordIsBounded)
{
    AwaitedReplies awaited;
    for (uint32_t i = 0; i < AwaitedReplies::MaxCount + 10; ++i)
        awaited.Sent("poll");
    EXPECT_EQ(awaited.Pending("poll"), AwaitedReplies::MaxCount);
    uint32_t answers = 0;
    while (awaited.Answer("poll"))
        ++answers;
    EXPECT_EQ(answers, AwaitedReplies::MaxCount);
}

} // namespace
} // namespace Quintrel

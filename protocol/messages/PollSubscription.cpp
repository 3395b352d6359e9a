/*
 * Sets up the parameter names of a poll subscription and compares two messages by "name" alone,
 * ignoring ASCII case; "format" and "error" play no part.
 */
#include "messages/PollSubscription.h"

#include "messages/AsciiCase.h"

#include <string>

namespace Quintrel {

namespace {
const char* const kPollSubscriptionParams[] = {"name", "format", "error", nullptr};
} // namespace

PollSubscription::PollSubscription()
{
    SetParameterNames(kPollSubscriptionParams);
}

bool PollSubscription::CompareStructure(const Message& other) const
{
    // Copied at once: the next lookup reuses the parameter's text buffer.
    const char* mine = GetParameter("name");
    const bool hasMine = mine != nullptr;
    const std::string left = hasMine ? mine : "";
    const char* theirs = other.GetParameter("name");
    // Two messages without a name match; one with and one without do not.
    if (!hasMine || theirs == nullptr)
        return !hasMine && theirs == nullptr;
    return EqualsIgnoreAsciiCase(left, theirs);
}

} // namespace Quintrel

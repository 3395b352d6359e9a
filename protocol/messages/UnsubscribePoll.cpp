#include "messages/UnsubscribePoll.h"

namespace Quintrel {

namespace {
const char* const kUnsubscribePollParams[] = {"name", "error", nullptr};
} // namespace

UnsubscribePoll::UnsubscribePoll()
{
    SetParameterNames(kUnsubscribePollParams);
}

} // namespace Quintrel

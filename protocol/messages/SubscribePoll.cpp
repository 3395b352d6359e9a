#include "messages/SubscribePoll.h"

namespace Quintrel {

namespace {
const char* const kSubscribePollParams[] = {"name", "format", "error", nullptr};
} // namespace

SubscribePoll::SubscribePoll()
{
    SetParameterNames(kSubscribePollParams);
}

} // namespace Quintrel

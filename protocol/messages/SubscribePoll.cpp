#include "messages/SubscribePoll.h"

namespace Quintrel {

namespace {
const char* const ParameterNameTable[] = {"name", "format", "error", nullptr};
} // namespace

SubscribePoll::SubscribePoll()
{
    SetParameterNames(ParameterNameTable);
}

} // namespace Quintrel

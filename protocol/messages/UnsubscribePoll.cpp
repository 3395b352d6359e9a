#include "messages/UnsubscribePoll.h"

namespace Quintrel {

namespace {
const char* const ParameterNameTable[] = {"name", "error", nullptr};
} // namespace

UnsubscribePoll::UnsubscribePoll()
{
    SetParameterNames(ParameterNameTable);
}

} // namespace Quintrel

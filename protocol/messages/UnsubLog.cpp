#include "messages/UnsubLog.h"

namespace Quintrel {

namespace {
const char* const kUnsubLogParams[] = {"error", nullptr};
} // namespace

UnsubLog::UnsubLog()
{
    SetParameterNames(kUnsubLogParams);
}

} // namespace Quintrel

#include "messages/UnsubLog.h"

namespace Quintrel {

namespace {
const char* const ParameterNameTable[] = {"error", nullptr};
} // namespace

UnsubLog::UnsubLog()
{
    SetParameterNames(ParameterNameTable);
}

} // namespace Quintrel

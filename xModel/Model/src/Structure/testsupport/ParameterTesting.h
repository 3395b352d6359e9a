#pragma once

#include "Address/LocalObjectAddress.h"
#include "Structure/testsupport/ObservedOwner.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

namespace XModel::testsupport {

// The sessions the tests' owners are given: 7 may read and write, 8 may
// only read, 9 has no rights.
inline const InternalAddress kUser(7);
inline const InternalAddress kReader(8);
inline const InternalAddress kStranger(9);

using Hook = HookLog::Hook;

} // namespace XModel::testsupport

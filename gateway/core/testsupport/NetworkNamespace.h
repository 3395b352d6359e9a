#pragma once

// The gateway's tests run their broadcasts in a namespace of their own, as
// the protocol library's do.
#include "transport/testsupport/NetworkNamespace.h"

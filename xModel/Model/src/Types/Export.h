#pragma once

// The library builds with hidden visibility; what the host and the later
// parts of the library reach across the shared-object edge says so here.
#define XMODEL_API __attribute__((visibility("default")))

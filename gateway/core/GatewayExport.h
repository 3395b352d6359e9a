#pragma once

// The gateway library builds with hidden visibility; QCVGTWY_API marks what
// it offers to its host programs.
#define QCVGTWY_API __attribute__((visibility("default")))

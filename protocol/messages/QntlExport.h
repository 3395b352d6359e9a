#pragma once

// The library builds with hidden visibility; QNTL_API marks what it offers
// to its programs.
#define QNTL_API __attribute__((visibility("default")))

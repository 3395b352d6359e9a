#pragma once

// The date library (Debian's libhowardhinnant-date-dev): calendars, time
// zones and the parsing of times. Our code includes it through this header
// only, which keeps the library's one warning out of our builds: at -O2,
// g++ 12 reports the seconds of date::parse as "may be used uninitialized"
// (-Wmaybe-uninitialized, at a line of date.h, wherever the parser is
// inlined into our code). The pragma covers the library's own lines, not
// the code that calls it, which keeps the warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <date/date.h>
#include <date/tz.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

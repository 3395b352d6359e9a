#pragma once

#include <cstdint>
#include <string>

// The device values one get, set or subscribe asks for (each of its devices
// times each of its paths) are bounded as the values of one message are,
// by "webendpointmaxvalues": a message of 80 KB that names a thousand
// devices and a thousand paths asks for a million, and the work and the
// memory of a million.

// The bound as the settings hold it now.
std::uint64_t MaxRequestedValues();

// Whether `asked` values pass the bound. A count within the least bound the
// setting takes passes any, with the setting not read; the bound read is
// put in `bound` otherwise.
bool WithinRequestedValues(std::uint64_t asked, std::uint64_t& bound);

// The values of a message bound its devices and paths (at most 16 Mi of
// them together), so their products and sums stay far within 64 bits.

// "<command>: the request asks for <asked> device values (devices times
// paths), more than webendpointmaxvalues (<bound>)", for the log.
std::string TooManyValuesText(const std::string& command, std::uint64_t asked, std::uint64_t bound);

// "Too many values: more than webendpointmaxvalues (<bound>)", for the reply.
std::string TooManyValuesReply(std::uint64_t bound);

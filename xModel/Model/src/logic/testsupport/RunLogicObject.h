#pragma once

#include "Values/testsupport/Replay.h"

#include <cstddef>
#include <cstdint>

namespace XModel::testsupport {

// Largest input the body takes: a class file's attributes fit in 64 KiB.
inline constexpr std::size_t kLogicObjectInputCap = 1u << 16;

// Runs a logic object whose class attributes come from the bytes through a
// container's passes. The first byte picks the logic type (pulse, source,
// delays, single-pulse trigger, counters, converters, expression), the
// second how many passes run; then one byte per pass sets the pass's
// milliseconds and input levels; then two 32-bit numbers (little-endian)
// become the class's first two attributes, those the timed and counting
// types read by id; the rest is the class body's further attribute and
// parameter elements as a class file holds them. Two objects of the
// class run, the first fed by the levels, the second by the first. A class
// or an object that is refused ends the run; every pass must run both
// objects, or fail with a std::exception. Shared by the fuzz target and the
// test that replays its seed corpus.
int runLogicObject(const std::uint8_t* data, std::size_t size, Replay* replay = nullptr);

} // namespace XModel::testsupport

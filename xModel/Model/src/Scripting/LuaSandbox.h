#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace XModel::lua {

// How much one run of a class-file expression may take before it is
// stopped: virtual-machine instructions per protected call, and bytes of
// memory per state.
inline constexpr int kInstructionLimit = 1'000'000;
inline constexpr std::size_t kMemoryLimit = 16u << 20;
// The string library's pattern functions run inside one instruction; their
// subjects and patterns are kept small enough that no pattern can hang.
inline constexpr std::size_t kPatternSubjectLimit = 4096;
inline constexpr std::size_t kPatternLimit = 128;
inline constexpr int kPatternRepeatLimit = 2;

// A state for class-file expressions: only the base (without the functions
// that load code or reach the environment), math, string, table and bit
// libraries, memory held to kMemoryLimit. Null when no state can be made.
lua_State* newSandboxState();
// Closes a state made by newSandboxState.
void closeSandboxState(lua_State* state);
// Arms the instruction limit for the next protected call.
void armInstructionLimit(lua_State* state);

// Opens our "bit" table (tobit, tohex, bnot, band, bor, bxor, lshift,
// rshift, arshift, rol, ror, bswap) on 32-bit integers.
int openBit(lua_State* state);

} // namespace XModel::lua

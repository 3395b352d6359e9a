#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace XModel::lua {

// How much one run of a class-file expression may take before it is
// stopped: virtual-machine instructions per protected call, and bytes of
// memory per state.
inline constexpr int kInstructionLimit = 1'000'000;
inline constexpr std::size_t kMemoryLimit = 16u << 20;
// What the count cannot see (one instruction copying or comparing long
// strings) is held by the clock: no run takes more of its thread's
// processor time than this. Builds
// with a sanitizer run the C++ side of a run several times slower, so that
// there the count, not the clock, still stops a run of ordinary work.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::milliseconds kRunTimeLimit{1000};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::chrono::milliseconds kRunTimeLimit{1000};
#else
inline constexpr std::chrono::milliseconds kRunTimeLimit{250};
#endif
#else
inline constexpr std::chrono::milliseconds kRunTimeLimit{250};
#endif
// The string library's pattern functions run inside one instruction; their
// subjects and patterns are kept small enough that no pattern can hang.
inline constexpr std::size_t kPatternSubjectLimit = 4096;
inline constexpr std::size_t kPatternLimit = 128;
inline constexpr int kPatternRepeatLimit = 2;
// What one name looked up in an expression's context and one error caught
// by pcall are charged, in instructions: both are C++ work (the context's
// chain, unwinding the stack) that no instruction count sees.
inline constexpr double kLookupSteps = 100;
inline constexpr double kCaughtErrorSteps = 1000;
// unpack gives at most this many values.
inline constexpr long long kUnpackLimit = 4096;
// A state this close to its memory cap is replaced before its next run, so
// that preparing the run (outside any protected call) never runs out.
inline constexpr std::size_t kMemoryReserve = 256u << 10;

// A state for class-file expressions: only the base (without the functions
// that load code or reach the environment), math, string, table and bit
// libraries and the clock and calendar of os (time, clock, date, difftime),
// memory held to kMemoryLimit. Null when no state can be made.
lua_State* newSandboxState();
// Closes a state made by newSandboxState.
void closeSandboxState(lua_State* state);

// Holds one run of a state to the instruction limit and kRunTimeLimit. The
// work that C functions do inside one instruction (the string and table
// functions by the size they handle, the pattern functions, unpack) is
// charged to the same count. Once the limit fires it fires again
// on every later instruction of the run, so a script that catches the error
// with pcall cannot go on. Runs nest when a variable lookup evaluates another
// expression in the same state: only the outermost arms the limit, so a
// nested run never refills the count of the run it is part of.
class RunLimit {
public:
    explicit RunLimit(lua_State* state);
    ~RunLimit();
    RunLimit(const RunLimit&) = delete;
    RunLimit& operator=(const RunLimit&) = delete;

private:
    lua_State* state_;
};

// Charges steps of work to the running limit; raises the limit's error once
// it is spent. Nothing is charged outside a run.
void chargeSteps(lua_State* state, double steps);

// True when the state ran into its memory cap, or stands so close to it that
// the next run might not be prepared: replace it before running it again.
bool isWornOut(lua_State* state);
// True while a run of the state is under way.
bool isRunning(lua_State* state);
// A number no other sandbox state of the process has had, so that what was
// kept for one state is never taken for another made at the same address.
std::uint64_t serialOf(lua_State* state);

// Opens our "bit" table (tobit, tohex, bnot, band, bor, bxor, lshift,
// rshift, arshift, rol, ror, bswap) on 32-bit integers.
int openBit(lua_State* state);

} // namespace XModel::lua

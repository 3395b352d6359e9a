#include "Scripting/LuaSandbox.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace XModel::lua {

namespace {

// What a sandbox state keeps beside itself: its memory and the count of its
// running limit. It is the state's allocator data, so every C function of the
// state finds it.
struct Budget {
    std::size_t used = 0;
    bool refused = false; // an allocation ran into the cap
    int depth = 0;        // runs under way, nested ones included
    double steps = 0;     // what the outermost run has left
    bool stopped = false; // the limit fired in this run
    std::uint64_t serial = 0;
};

std::atomic<std::uint64_t> lastSerial{0};

// The hook counts in strides; the limit is a whole number of them.
constexpr int kHookStride = 1000;
static_assert(kInstructionLimit % kHookStride == 0);

Budget* budgetOf(lua_State* state)
{
    void* ud = nullptr;
    lua_getallocf(state, &ud);
    return static_cast<Budget*>(ud);
}

void* limitedAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize)
{
    auto* budget = static_cast<Budget*>(ud);
    if (newSize == 0) {
        std::free(ptr);
        budget->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && budget->used - oldSize + newSize > kMemoryLimit) {
        budget->refused = true;
        return nullptr; // Lua raises "not enough memory" in the running call
    }
    void* p = std::realloc(ptr, newSize);
    if (p)
        budget->used = budget->used - oldSize + newSize;
    return p;
}

void instructionHook(lua_State* state, lua_Debug*);

int stopRun(lua_State* state, Budget* budget)
{
    budget->stopped = true;
    // From now on every instruction raises the error again.
    lua_sethook(state, instructionHook, LUA_MASKCOUNT, 1);
    return luaL_error(state, "script stopped after %d instructions", kInstructionLimit);
}

void instructionHook(lua_State* state, lua_Debug*)
{
    Budget* budget = budgetOf(state);
    if (!budget->stopped) {
        budget->steps -= kHookStride;
        if (budget->steps > 0)
            return;
    }
    stopRun(state, budget);
}

// ---- bit ----

std::uint32_t toBits(lua_State* state, int index)
{
    const double d = luaL_checknumber(state, index);
    if (!std::isfinite(d))
        return 0;
    double m = std::fmod(std::nearbyint(d), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return static_cast<std::uint32_t>(m);
}

int pushBits(lua_State* state, std::uint32_t bits)
{
    lua_pushnumber(state, static_cast<double>(static_cast<std::int32_t>(bits)));
    return 1;
}

int bitTobit(lua_State* s) { return pushBits(s, toBits(s, 1)); }
int bitBnot(lua_State* s) { return pushBits(s, ~toBits(s, 1)); }

template <class Op>
int fold(lua_State* s, Op op)
{
    std::uint32_t v = toBits(s, 1);
    for (int i = lua_gettop(s); i > 1; --i)
        v = op(v, toBits(s, i));
    return pushBits(s, v);
}

int bitBand(lua_State* s) { return fold(s, [](std::uint32_t a, std::uint32_t b) { return a & b; }); }
int bitBor(lua_State* s) { return fold(s, [](std::uint32_t a, std::uint32_t b) { return a | b; }); }
int bitBxor(lua_State* s) { return fold(s, [](std::uint32_t a, std::uint32_t b) { return a ^ b; }); }
int bitLshift(lua_State* s) { return pushBits(s, toBits(s, 1) << (toBits(s, 2) & 31)); }
int bitRshift(lua_State* s) { return pushBits(s, toBits(s, 1) >> (toBits(s, 2) & 31)); }
int bitArshift(lua_State* s)
{
    return pushBits(s, static_cast<std::uint32_t>(static_cast<std::int32_t>(toBits(s, 1)) >> (toBits(s, 2) & 31)));
}
int bitRol(lua_State* s)
{
    const std::uint32_t v = toBits(s, 1), n = toBits(s, 2) & 31;
    return pushBits(s, n ? (v << n) | (v >> (32 - n)) : v);
}
int bitRor(lua_State* s)
{
    const std::uint32_t v = toBits(s, 1), n = toBits(s, 2) & 31;
    return pushBits(s, n ? (v >> n) | (v << (32 - n)) : v);
}
int bitBswap(lua_State* s)
{
    const std::uint32_t v = toBits(s, 1);
    return pushBits(s, (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}
int bitTohex(lua_State* s)
{
    std::uint32_t v = toBits(s, 1);
    int n = lua_isnoneornil(s, 2) ? 8 : static_cast<int>(static_cast<std::int32_t>(toBits(s, 2)));
    const char* digits = "0123456789abcdef";
    if (n < 0) {
        n = -n;
        digits = "0123456789ABCDEF";
    }
    if (n > 8)
        n = 8;
    char buf[8];
    for (int i = n - 1; i >= 0; --i, v >>= 4)
        buf[i] = digits[v & 15];
    lua_pushlstring(s, buf, static_cast<std::size_t>(n));
    return 1;
}

const luaL_Reg kBit[] = {
    {"tobit", bitTobit},   {"bnot", bitBnot},     {"band", bitBand}, {"bor", bitBor},
    {"bxor", bitBxor},     {"lshift", bitLshift}, {"rshift", bitRshift}, {"arshift", bitArshift},
    {"rol", bitRol},       {"ror", bitRor},       {"bswap", bitBswap}, {"tohex", bitTohex},
    {nullptr, nullptr},
};

// ---- bounded patterns ----

// Refuses a pattern call whose work could be large, and charges an upper
// bound of its work to the run: every start position may expand each
// repetition over the whole subject, and each expansion compares at most the
// whole pattern.
void checkPattern(lua_State* s, bool anchors)
{
    std::size_t subjectLength = 0, patternLength = 0;
    luaL_checklstring(s, 1, &subjectLength);
    const char* pattern = luaL_checklstring(s, 2, &patternLength);
    if (subjectLength > kPatternSubjectLimit)
        luaL_error(s, "pattern subject longer than %d bytes", static_cast<int>(kPatternSubjectLimit));
    if (patternLength > kPatternLimit)
        luaL_error(s, "pattern longer than %d bytes", static_cast<int>(kPatternLimit));
    int repeats = 0;
    for (std::size_t i = 0; i < patternLength; ++i) {
        if (pattern[i] == '%')
            ++i;
        else if (pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '-' || pattern[i] == '?')
            ++repeats;
    }
    if (repeats > kPatternRepeatLimit)
        luaL_error(s, "pattern with more than %d repetitions", kPatternRepeatLimit);
    const double positions = static_cast<double>(subjectLength) + 1;
    const double starts = anchors && patternLength > 0 && pattern[0] == '^' ? 1 : positions;
    chargeSteps(s, starts * std::pow(positions, repeats) * (static_cast<double>(patternLength) + 1));
}

// The library's own function sits in the first upvalue; the second says
// whether a leading "^" anchors its matches (not for gmatch).
int boundedPattern(lua_State* s)
{
    checkPattern(s, lua_toboolean(s, lua_upvalueindex(2)) != 0);
    lua_pushvalue(s, lua_upvalueindex(1));
    lua_insert(s, 1);
    lua_call(s, lua_gettop(s) - 1, LUA_MULTRET);
    return lua_gettop(s);
}

// string.rep runs its whole loop inside one instruction: its count and the
// bytes it writes are charged first.
int boundedRep(lua_State* s)
{
    std::size_t length = 0;
    luaL_checklstring(s, 1, &length);
    const double count = std::max<double>(0, static_cast<double>(luaL_checkinteger(s, 2)));
    chargeSteps(s, count + count * static_cast<double>(length) / 16);
    lua_pushvalue(s, lua_upvalueindex(1));
    lua_insert(s, 1);
    lua_call(s, lua_gettop(s) - 1, 1);
    return 1;
}

// unpack with its range counted in 64 bits: the library's own one overflows
// on a range of 2^32 values and writes past the stack.
int boundedUnpack(lua_State* s)
{
    luaL_checktype(s, 1, LUA_TTABLE);
    const long long first = luaL_optinteger(s, 2, 1);
    const long long last = lua_isnoneornil(s, 3) ? static_cast<long long>(lua_objlen(s, 1)) : luaL_checkinteger(s, 3);
    if (first > last)
        return 0;
    // The ends may lie a whole 64-bit range apart: their distance is taken
    // unsigned, where it cannot overflow.
    const unsigned long long distance = static_cast<unsigned long long>(last) - static_cast<unsigned long long>(first);
    if (distance >= static_cast<unsigned long long>(kUnpackLimit))
        return luaL_error(s, "too many results to unpack");
    const long long count = static_cast<long long>(distance) + 1;
    if (!lua_checkstack(s, static_cast<int>(count)))
        return luaL_error(s, "too many results to unpack");
    chargeSteps(s, static_cast<double>(count));
    for (long long i = first; i <= last; ++i)
        lua_rawgeti(s, 1, static_cast<int>(i));
    return static_cast<int>(count);
}

int openLibraries(lua_State* s)
{
    const lua_CFunction openers[] = {luaopen_base, luaopen_table, luaopen_string, luaopen_math};
    for (lua_CFunction open : openers) {
        lua_pushcfunction(s, open);
        lua_call(s, 0, 0);
    }
    lua_pushcfunction(s, openBit);
    lua_call(s, 0, 0);

    // Nothing that loads code, reaches files or other environments, or
    // runs outside the instruction count. xpcall goes too: Lua runs its
    // message handler with hooks still off after the limit's error left the
    // hook, so the handler would run uncounted.
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module", "getfenv", "setfenv",
                             "collectgarbage", "gcinfo", "newproxy", "print", "coroutine", "package", "io", "os",
                             "debug", "xpcall"}) {
        lua_pushnil(s);
        lua_setglobal(s, name);
    }
    lua_getglobal(s, "string");
    lua_pushnil(s);
    lua_setfield(s, -2, "dump");
    for (const char* name : {"find", "match", "gmatch", "gsub"}) {
        lua_getfield(s, -1, name);
        lua_pushboolean(s, std::strcmp(name, "gmatch") != 0);
        lua_pushcclosure(s, boundedPattern, 2);
        lua_setfield(s, -2, name);
    }
    lua_getfield(s, -1, "rep");
    lua_pushcclosure(s, boundedRep, 1);
    lua_setfield(s, -2, "rep");
    lua_pop(s, 1);
    lua_pushcfunction(s, boundedUnpack);
    lua_setglobal(s, "unpack");
    return 0;
}

} // namespace

int openBit(lua_State* state)
{
    luaL_register(state, "bit", kBit);
    return 1;
}

lua_State* newSandboxState()
{
    auto* budget = new Budget;
    budget->serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    lua_State* s = lua_newstate(limitedAlloc, budget);
    if (!s) {
        delete budget;
        return nullptr;
    }
    lua_pushcfunction(s, openLibraries);
    if (lua_pcall(s, 0, 0, 0) != 0) {
        closeSandboxState(s);
        return nullptr;
    }
    return s;
}

void closeSandboxState(lua_State* state)
{
    if (!state)
        return;
    void* ud = nullptr;
    lua_getallocf(state, &ud);
    lua_close(state);
    delete static_cast<Budget*>(ud);
}

RunLimit::RunLimit(lua_State* state) : state_(state)
{
    Budget* budget = budgetOf(state_);
    if (budget->depth++ > 0)
        return;
    budget->steps = kInstructionLimit;
    budget->stopped = false;
    lua_sethook(state_, instructionHook, LUA_MASKCOUNT, kHookStride);
}

RunLimit::~RunLimit()
{
    Budget* budget = budgetOf(state_);
    if (--budget->depth == 0)
        lua_sethook(state_, nullptr, 0, 0);
}

void chargeSteps(lua_State* state, double steps)
{
    Budget* budget = budgetOf(state);
    if (budget->depth == 0)
        return;
    budget->steps -= steps;
    if (budget->stopped || budget->steps <= 0)
        stopRun(state, budget);
}

bool isWornOut(lua_State* state)
{
    const Budget* budget = budgetOf(state);
    return budget->refused || budget->used + kMemoryReserve > kMemoryLimit;
}

bool isRunning(lua_State* state) { return budgetOf(state)->depth > 0; }

std::uint64_t serialOf(lua_State* state) { return budgetOf(state)->serial; }

} // namespace XModel::lua

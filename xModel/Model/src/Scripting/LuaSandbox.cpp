#include "Scripting/LuaSandbox.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace XModel::lua {

namespace {

struct Budget {
    std::size_t used = 0;
};

void* limitedAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize)
{
    auto* budget = static_cast<Budget*>(ud);
    if (newSize == 0) {
        std::free(ptr);
        budget->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && budget->used - oldSize + newSize > kMemoryLimit)
        return nullptr; // Lua raises "not enough memory" in the running call
    void* p = std::realloc(ptr, newSize);
    if (p)
        budget->used = budget->used - oldSize + newSize;
    return p;
}

void instructionHook(lua_State* state, lua_Debug*)
{
    luaL_error(state, "script stopped after %d instructions", kInstructionLimit);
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

void checkPattern(lua_State* s)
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
        else if (pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '-')
            ++repeats;
    }
    if (repeats > kPatternRepeatLimit)
        luaL_error(s, "pattern with more than %d repetitions", kPatternRepeatLimit);
}

// The library's own function sits in the upvalue.
int boundedPattern(lua_State* s)
{
    checkPattern(s);
    lua_pushvalue(s, lua_upvalueindex(1));
    lua_insert(s, 1);
    lua_call(s, lua_gettop(s) - 1, LUA_MULTRET);
    return lua_gettop(s);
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
    // runs outside the instruction count.
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module", "getfenv", "setfenv",
                             "collectgarbage", "gcinfo", "newproxy", "print", "coroutine", "package", "io", "os",
                             "debug"}) {
        lua_pushnil(s);
        lua_setglobal(s, name);
    }
    lua_getglobal(s, "string");
    lua_pushnil(s);
    lua_setfield(s, -2, "dump");
    for (const char* name : {"find", "match", "gmatch", "gsub"}) {
        lua_getfield(s, -1, name);
        lua_pushcclosure(s, boundedPattern, 1);
        lua_setfield(s, -2, name);
    }
    lua_pop(s, 1);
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

void armInstructionLimit(lua_State* state)
{
    // Setting the hook again restarts its count.
    lua_sethook(state, instructionHook, LUA_MASKCOUNT, kInstructionLimit);
}

} // namespace XModel::lua

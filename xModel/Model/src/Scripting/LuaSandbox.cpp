#include "Scripting/LuaSandbox.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace XModel::lua {

namespace {

// The processor time of the calling thread, which a run's time limit counts:
// a busy machine, or a run that waits for the processor, does not run out of
// it sooner.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
    }
};

// What a sandbox state keeps beside itself: its memory and the count of its
// running limit. It is the state's allocator data, so every C function of the
// state finds it.
struct Budget {
    std::size_t used = 0;
    bool refused = false; // an allocation ran into the cap
    int depth = 0;        // runs under way, nested ones included
    double steps = 0;     // what the outermost run has left
    bool stopped = false; // the limit fired in this run
    int stride = 0;       // instructions between two calls of the hook
    ThreadCpuClock::time_point deadline{};
    std::uint64_t serial = 0;
};

std::atomic<std::uint64_t> lastSerial{0};

// The hook counts in strides; the limit is a whole number of the longest.
constexpr int kHookStride = 1000;
static_assert(kInstructionLimit % kHookStride == 0);
// One instruction may copy or compare strings as long as the state's memory
// allows (a concatenation, a comparison, a text read as a number), work that
// only the clock sees. The hook comes the more often the more memory the
// state holds, so that strides of such instructions stay short.
constexpr std::size_t kStrideMemory = 256u << 10;

int strideFor(std::size_t used)
{
    if (used <= kStrideMemory)
        return kHookStride;
    return static_cast<int>(std::max<std::size_t>(1, kHookStride * kStrideMemory / used));
}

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

int stopRun(lua_State* state, Budget* budget, bool late = false)
{
    budget->stopped = true;
    // From now on every instruction raises the error again.
    budget->stride = 1;
    lua_sethook(state, instructionHook, LUA_MASKCOUNT, 1);
    if (late)
        return luaL_error(state, "script stopped after %d ms",
                          static_cast<int>(std::chrono::milliseconds(kRunTimeLimit).count()));
    return luaL_error(state, "script stopped after %d instructions", kInstructionLimit);
}

void instructionHook(lua_State* state, lua_Debug*)
{
    Budget* budget = budgetOf(state);
    if (budget->stopped)
        stopRun(state, budget);
    budget->steps -= budget->stride;
    if (budget->steps <= 0)
        stopRun(state, budget);
    if (ThreadCpuClock::now() >= budget->deadline)
        stopRun(state, budget, true);
    const int stride = strideFor(budget->used);
    if (stride != budget->stride) {
        budget->stride = stride;
        lua_sethook(state, instructionHook, LUA_MASKCOUNT, stride);
    }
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
    // Taken in 64 bits: the count may be the most negative 32-bit number.
    std::int64_t n = lua_isnoneornil(s, 2) ? 8 : static_cast<std::int32_t>(toBits(s, 2));
    const char* digits = "0123456789abcdef";
    if (n < 0) {
        n = -n;
        digits = "0123456789ABCDEF";
    }
    if (n > 8)
        n = 8;
    char buf[8];
    for (std::int64_t i = n - 1; i >= 0; --i, v >>= 4)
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

// ---- os: the clock and the calendar ----

// A number as a time_t, refused when it is no time a time_t holds.
std::time_t timeArgument(lua_State* s, int index)
{
    const double d = luaL_checknumber(s, index);
    // Within +-2^62 seconds: far beyond any calendar, well inside time_t.
    if (!(std::fabs(d) < 4.6e18))
        luaL_argerror(s, index, "time out of range");
    return static_cast<std::time_t>(d);
}

int osTime(lua_State* s)
{
    std::time_t t = 0;
    if (lua_isnoneornil(s, 1)) {
        t = std::time(nullptr);
    } else {
        luaL_checktype(s, 1, LUA_TTABLE);
        lua_settop(s, 1);
        // Each field as an int that mktime can normalize without overflow.
        const auto field = [s](const char* key, int fallback, int bias) {
            lua_getfield(s, 1, key);
            int value = fallback;
            if (lua_isnumber(s, -1)) {
                const double d = lua_tonumber(s, -1);
                if (!(std::fabs(d) < 1e9))
                    luaL_error(s, "field '%s' out of range in date table", key);
                value = static_cast<int>(d) - bias;
            } else if (fallback == INT_MIN) {
                luaL_error(s, "field '%s' missing in date table", key);
            }
            lua_pop(s, 1);
            return value;
        };
        std::tm fields{};
        fields.tm_sec = field("sec", 0, 0);
        fields.tm_min = field("min", 0, 0);
        fields.tm_hour = field("hour", 12, 0);
        fields.tm_mday = field("day", INT_MIN, 0);
        fields.tm_mon = field("month", INT_MIN, 1);
        fields.tm_year = field("year", INT_MIN, 1900);
        lua_getfield(s, 1, "isdst");
        fields.tm_isdst = lua_isnil(s, -1) ? -1 : lua_toboolean(s, -1);
        lua_pop(s, 1);
        t = std::mktime(&fields);
    }
    if (t == static_cast<std::time_t>(-1))
        lua_pushnil(s);
    else
        lua_pushnumber(s, static_cast<lua_Number>(t));
    return 1;
}

int osClock(lua_State* s)
{
    lua_pushnumber(s, static_cast<lua_Number>(std::clock()) / static_cast<lua_Number>(CLOCKS_PER_SEC));
    return 1;
}

int osDifftime(lua_State* s)
{
    const std::time_t later = timeArgument(s, 1);
    const std::time_t earlier = lua_isnoneornil(s, 2) ? 0 : timeArgument(s, 2);
    lua_pushnumber(s, std::difftime(later, earlier));
    return 1;
}

void setDateField(lua_State* s, const char* key, int value)
{
    lua_pushinteger(s, value);
    lua_setfield(s, -2, key);
}

// Whether `format` from `at` holds a conversion strftime defines (with its
// E or O modifier); its length after the "%" in `length`.
bool isDateConversion(const char* format, std::size_t size, std::size_t at, std::size_t& length)
{
    static constexpr std::string_view kPlain = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
    static constexpr std::string_view kAfterE = "cCxXyY";
    static constexpr std::string_view kAfterO = "deHImMSuUVwWy";
    if (at >= size)
        return false;
    const char c = format[at];
    if (c == 'E' || c == 'O') {
        length = 2;
        return at + 1 < size && (c == 'E' ? kAfterE : kAfterO).find(format[at + 1]) != std::string_view::npos;
    }
    length = 1;
    return c != '\0' && kPlain.find(c) != std::string_view::npos;
}

// os.date with only the conversions strftime defines: any other is refused
// before strftime sees it, and each goes to strftime alone.
int osDate(lua_State* s)
{
    std::size_t size = 0;
    const char* format = luaL_optlstring(s, 1, "%c", &size);
    const std::time_t t = lua_isnoneornil(s, 2) ? std::time(nullptr) : timeArgument(s, 2);
    chargeSteps(s, static_cast<double>(size) * 16);
    bool utc = false;
    if (size > 0 && format[0] == '!') {
        utc = true;
        ++format;
        --size;
    }
    std::tm when{};
    if ((utc ? gmtime_r(&t, &when) : localtime_r(&t, &when)) == nullptr) {
        lua_pushnil(s);
        return 1;
    }
    if (size == 2 && format[0] == '*' && format[1] == 't') {
        lua_createtable(s, 0, 9);
        setDateField(s, "sec", when.tm_sec);
        setDateField(s, "min", when.tm_min);
        setDateField(s, "hour", when.tm_hour);
        setDateField(s, "day", when.tm_mday);
        setDateField(s, "month", when.tm_mon + 1);
        setDateField(s, "year", when.tm_year + 1900);
        setDateField(s, "wday", when.tm_wday + 1);
        setDateField(s, "yday", when.tm_yday + 1);
        lua_pushboolean(s, when.tm_isdst);
        lua_setfield(s, -2, "isdst");
        return 1;
    }
    luaL_Buffer buffer;
    luaL_buffinit(s, &buffer);
    for (std::size_t i = 0; i < size; ++i) {
        // A "%" that ends the format stands for itself.
        if (format[i] != '%' || i + 1 == size) {
            luaL_addchar(&buffer, format[i]);
            continue;
        }
        std::size_t length = 0;
        if (!isDateConversion(format, size, i + 1, length)) {
            lua_pushlstring(s, format + i, std::min<std::size_t>(size - i, 3));
            return luaL_argerror(s, 1, lua_pushfstring(s, "invalid conversion specifier '%s'", lua_tostring(s, -1)));
        }
        char conversion[4] = {'%', format[i + 1], length == 2 ? format[i + 2] : '\0', '\0'};
        char out[256];
        const std::size_t written = std::strftime(out, sizeof out, conversion, &when);
        luaL_addlstring(&buffer, out, written);
        i += length;
    }
    luaL_pushresult(&buffer);
    return 1;
}

const luaL_Reg kOs[] = {
    {"clock", osClock}, {"date", osDate}, {"difftime", osDifftime}, {"time", osTime}, {nullptr, nullptr},
};

// ---- library work charged by its size ----

// Bytes of string work that cost one step, as string.rep charges them.
constexpr double kBytesPerStep = 16;

double stringBytes(lua_State* s, int from, int to)
{
    double bytes = 0;
    for (int i = from; i <= to; ++i)
        if (lua_type(s, i) == LUA_TSTRING)
            bytes += static_cast<double>(lua_objlen(s, i));
    return bytes;
}

// How the work of a library function is measured, one or more of: by the
// strings and values it gives back, by the strings it is given, by the
// length of the table it is given, by the table's entries.
enum Measure : int { ByResults = 1, ByArguments = 2, ByLength = 4, ByEntries = 8 };

// Walking a table's entries with next costs a lookup of the key per entry.
constexpr double kEntrySteps = 16;

double entriesOf(lua_State* s, int index)
{
    double entries = 0;
    lua_pushnil(s);
    while (lua_next(s, index) != 0) {
        lua_pop(s, 1);
        ++entries;
    }
    return entries;
}

// The library's own function sits in the first upvalue, its measure in the
// second.
int chargedCall(lua_State* s)
{
    const auto measure = static_cast<int>(lua_tointeger(s, lua_upvalueindex(2)));
    const int arguments = lua_gettop(s);
    const bool table = lua_istable(s, 1);
    double steps = 1;
    if (measure & ByArguments)
        steps += stringBytes(s, 1, arguments) / kBytesPerStep;
    if ((measure & ByLength) && table)
        steps += static_cast<double>(lua_objlen(s, 1));
    if ((measure & ByEntries) && table)
        steps += kEntrySteps * entriesOf(s, 1);
    chargeSteps(s, steps);
    lua_pushvalue(s, lua_upvalueindex(1));
    lua_insert(s, 1);
    lua_call(s, arguments, LUA_MULTRET);
    const int results = lua_gettop(s);
    if (measure & ByResults)
        chargeSteps(s, results + stringBytes(s, 1, results) / kBytesPerStep);
    return results;
}

// pcall with each error it catches charged: raising and catching an error
// unwinds the C++ stack, work that no instruction count sees.
int chargedPcall(lua_State* s)
{
    lua_pushvalue(s, lua_upvalueindex(1));
    lua_insert(s, 1);
    lua_call(s, lua_gettop(s) - 1, LUA_MULTRET);
    if (!lua_toboolean(s, 1))
        chargeSteps(s, kCaughtErrorSteps);
    return lua_gettop(s);
}

// Replaces the field of the table on top of the stack by its charged call.
void charge(lua_State* s, const char* name, int measure)
{
    lua_getfield(s, -1, name);
    lua_pushinteger(s, measure);
    lua_pushcclosure(s, chargedCall, 2);
    lua_setfield(s, -2, name);
}

// ---- sort ----

// table.sort as a bottom-up merge sort. The library's own quicksort takes
// n^2 comparisons on an array laid out against its choice of pivots, all of
// them inside one instruction; a merge sort takes at most n log n whatever
// the layout, and each comparison is charged to the run, so that a sort
// stops at the limit as any loop does.
//
// The stack of a sort: 1 the table, 2 the order function or nil, 3 and 4 the
// two halves of the work space, each an array of the n values.
constexpr int kSortTable = 1, kSortOrder = 2;

// Whether the value at a is less than the one at b, by the order function
// or by Lua's "<" (numbers, strings, the "__lt" metamethod), as the library's
// own sort compares. Comparing strings reads them up to the shorter one.
bool sortLess(lua_State* s, int a, int b)
{
    const int top = lua_gettop(s);
    a = a < 0 ? top + 1 + a : a;
    b = b < 0 ? top + 1 + b : b;
    double steps = 1;
    if (lua_type(s, a) == LUA_TSTRING && lua_type(s, b) == LUA_TSTRING)
        steps += static_cast<double>(std::min(lua_objlen(s, a), lua_objlen(s, b))) / kBytesPerStep;
    chargeSteps(s, steps);
    if (lua_isnil(s, kSortOrder))
        return lua_lessthan(s, a, b) != 0;
    lua_pushvalue(s, kSortOrder);
    lua_pushvalue(s, a);
    lua_pushvalue(s, b);
    lua_call(s, 2, 1);
    const bool less = lua_toboolean(s, -1) != 0;
    lua_pop(s, 1);
    return less;
}

// Merges the runs [low, middle) and [middle, high) of the array at `from`
// into the same places of the array at `to`; of two equal values the one of
// the first run comes first.
void mergeRuns(lua_State* s, int from, int to, int low, int middle, int high)
{
    int i = low, j = middle, k = low;
    lua_rawgeti(s, from, i); // the head of the first run, below
    lua_rawgeti(s, from, j); // the head of the second run, on top
    while (true) {
        if (sortLess(s, -1, -2)) {
            lua_pushvalue(s, -1);
            lua_rawseti(s, to, k++);
            lua_pop(s, 1);
            if (++j == high)
                break;
            lua_rawgeti(s, from, j);
        } else {
            lua_pushvalue(s, -2);
            lua_rawseti(s, to, k++);
            lua_remove(s, -2);
            if (++i == middle)
                break;
            lua_rawgeti(s, from, i);
            lua_insert(s, -2);
        }
    }
    lua_pop(s, 1); // the head of the run that is left
    // What is left of either run is in order already.
    const int last = i < middle ? middle : high;
    for (int rest = i < middle ? i : j; rest < last; ++rest) {
        lua_rawgeti(s, from, rest);
        lua_rawseti(s, to, k++);
    }
}

int chargedSort(lua_State* s)
{
    luaL_checktype(s, kSortTable, LUA_TTABLE);
    const std::size_t length = lua_objlen(s, kSortTable);
    // The memory cap holds a table far below this; the runs' ends below
    // stay within an int.
    if (length > static_cast<std::size_t>(INT_MAX / 4))
        return luaL_error(s, "table too long to sort");
    const int n = static_cast<int>(length);
    if (!lua_isnoneornil(s, kSortOrder))
        luaL_checktype(s, kSortOrder, LUA_TFUNCTION);
    lua_settop(s, kSortOrder);
    if (n < 2)
        return 0;
    // Copying the values out and back again, far less than comparing them.
    chargeSteps(s, n);
    lua_createtable(s, n, 0);
    lua_createtable(s, n, 0);
    int from = 3, to = 4;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(s, kSortTable, i);
        lua_rawseti(s, from, i);
    }
    for (int width = 1; width < n; width *= 2) {
        for (int low = 1; low <= n; low += 2 * width) {
            const int middle = std::min(low + width, n + 1), high = std::min(low + 2 * width, n + 1);
            if (middle < high)
                mergeRuns(s, from, to, low, middle, high);
            else
                for (int i = low; i < high; ++i) {
                    lua_rawgeti(s, from, i);
                    lua_rawseti(s, to, i);
                }
        }
        std::swap(from, to);
    }
    // An order function that is no strict order (one that calls equal
    // values less, or answers at random) leaves values out of its own order;
    // the library's sort notices such a function as it runs past the array,
    // this one by a look at the result.
    for (int i = 1; i < n; ++i) {
        lua_rawgeti(s, from, i);
        lua_rawgeti(s, from, i + 1);
        if (sortLess(s, -1, -2))
            return luaL_error(s, "invalid order function for sorting");
        lua_pop(s, 2);
    }
    // The table holds its old order until every comparison is done: an
    // error or the limit in the middle of a sort leaves it as it was.
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(s, from, i);
        lua_rawseti(s, kSortTable, i);
    }
    return 0;
}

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
    // The rest of the string and table work happens inside one
    // instruction too; each is charged by the size it handles.
    for (const char* name : {"byte", "char", "format", "sub"})
        charge(s, name, ByResults);
    for (const char* name : {"lower", "upper", "reverse"})
        charge(s, name, ByArguments);
    lua_pop(s, 1);
    lua_getglobal(s, "table");
    charge(s, "concat", ByLength | ByResults);
    charge(s, "insert", ByLength);
    charge(s, "remove", ByLength);
    charge(s, "foreachi", ByLength);
    charge(s, "foreach", ByEntries);
    charge(s, "maxn", ByEntries);
    lua_pushcfunction(s, chargedSort);
    lua_setfield(s, -2, "sort");
    lua_pop(s, 1);
    lua_pushvalue(s, LUA_GLOBALSINDEX);
    charge(s, "tonumber", ByArguments);
    charge(s, "tostring", ByResults);
    lua_getfield(s, -1, "pcall");
    lua_pushcclosure(s, chargedPcall, 1);
    lua_setfield(s, -2, "pcall");
    lua_pop(s, 1);
    lua_pushcfunction(s, boundedUnpack);
    lua_setglobal(s, "unpack");
    // Of os only the clock and the calendar; nothing that reaches files,
    // programs, the environment or the process.
    luaL_register(s, "os", kOs);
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
    budget->deadline = ThreadCpuClock::now() + kRunTimeLimit;
    budget->stride = strideFor(budget->used);
    lua_sethook(state_, instructionHook, LUA_MASKCOUNT, budget->stride);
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

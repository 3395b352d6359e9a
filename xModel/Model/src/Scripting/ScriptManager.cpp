#include "Scripting/ScriptManager.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Scripting/LuaSandbox.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

namespace XModel {

namespace {

// The built-in global script of the manager's machine.
constexpr const char kGlobalScript[] = "";

// Carries an error out of a name lookup, which runs inside Lua and must not
// throw through it, to the evaluation that started the call. A name found
// nowhere is kept as the name alone, made into its exception only when the
// evaluation fails: a script may look such names up many times a run.
struct PendingErrors {
    struct Entry {
        std::exception_ptr error;
        std::string unknownName;
    };
    std::mutex mutex;
    std::map<const lua_State*, Entry> table;
    // The table's size, read without the lock: only the thread that runs a
    // state puts entries for it, so a thread that reads 0 has none of its
    // own, whatever other threads are putting meanwhile.
    std::atomic<std::size_t> count{0};

    void put(const lua_State* state, std::exception_ptr error)
    {
        const std::lock_guard lock(mutex);
        table[state] = Entry{std::move(error), {}};
        count.store(table.size(), std::memory_order_relaxed);
    }

    void putUnknown(const lua_State* state, const std::string& name)
    {
        const std::lock_guard lock(mutex);
        Entry& entry = table[state];
        entry.error = nullptr;
        entry.unknownName = name;
        count.store(table.size(), std::memory_order_relaxed);
    }

    std::exception_ptr take(const lua_State* state)
    {
        if (count.load(std::memory_order_relaxed) == 0)
            return nullptr;
        Entry entry;
        {
            const std::lock_guard lock(mutex);
            const auto it = table.find(state);
            if (it == table.end())
                return nullptr;
            entry = std::move(it->second);
            table.erase(it);
            count.store(table.size(), std::memory_order_relaxed);
        }
        if (entry.error || entry.unknownName.empty())
            return entry.error;
        XModelException e("Unknown variable '" + entry.unknownName + "'");
        e.appendLocation(__FILE__, __LINE__);
        return std::make_exception_ptr(e);
    }

    // Forgets what was kept for the state.
    void drop(const lua_State* state)
    {
        if (count.load(std::memory_order_relaxed) == 0)
            return;
        const std::lock_guard lock(mutex);
        table.erase(state);
        count.store(table.size(), std::memory_order_relaxed);
    }

    std::size_t size()
    {
        const std::lock_guard lock(mutex);
        return table.size();
    }
};

PendingErrors& pending()
{
    static PendingErrors* p = new PendingErrors;
    return *p;
}

// An evaluation owns the table's entry for its state while it runs: one
// left by an outer evaluation of the same state (a lookup that evaluates
// again) is put back afterwards, and nothing of this run stays behind.
class PendingScope {
public:
    explicit PendingScope(lua_State* state) : state_(state), outer_(pending().take(state)) {}
    ~PendingScope()
    {
        pending().drop(state_);
        if (outer_)
            pending().put(state_, outer_);
    }
    std::exception_ptr take() { return pending().take(state_); }

private:
    lua_State* state_;
    std::exception_ptr outer_;
};

std::string errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

// An expression is always one Lua expression; statements do not compile.
std::string chunkOf(const std::string& expression)
{
    std::string chunk;
    chunk.reserve(expression.size() + 9);
    chunk.append("return (").append(expression).append(")");
    return chunk;
}

// Compiled expressions, per Lua state, in a registry table keyed by the
// chunk text. Each run gives the function a fresh environment, so a cached
// function carries nothing from one evaluation to the next. The table is
// emptied when it holds kMaxCachedChunks, so that a state's memory stays
// bounded whatever the texts.
constexpr int kMaxCachedChunks = 256;
constexpr const char kChunkCache[] = "xmodel.chunks";
constexpr const char kChunkCount[] = "xmodel.chunkcount";

// Pushes the compiled chunk and answers true, or pushes the compiler's
// message and answers false.
bool pushCompiled(lua_State* state, const std::string& chunk)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kChunkCache);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setfield(state, LUA_REGISTRYINDEX, kChunkCache);
    }
    lua_pushlstring(state, chunk.data(), chunk.size());
    lua_rawget(state, -2);
    if (lua_isfunction(state, -1)) {
        lua_remove(state, -2);
        return true;
    }
    lua_pop(state, 1);
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "Temp") != 0) {
        lua_remove(state, -2);
        return false;
    }
    lua_getfield(state, LUA_REGISTRYINDEX, kChunkCount);
    int count = static_cast<int>(lua_tointeger(state, -1));
    lua_pop(state, 1);
    if (count >= kMaxCachedChunks) {
        lua_pop(state, 1); // the function
        lua_pop(state, 1); // the full table
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setfield(state, LUA_REGISTRYINDEX, kChunkCache);
        count = 0;
        if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "Temp") != 0) {
            lua_remove(state, -2);
            return false;
        }
    }
    lua_pushlstring(state, chunk.data(), chunk.size());
    lua_pushvalue(state, -2);
    lua_rawset(state, -4);
    lua_pushinteger(state, count + 1);
    lua_setfield(state, LUA_REGISTRYINDEX, kChunkCount);
    lua_remove(state, -2);
    return true;
}

void logFailure(const std::string& expression, const std::string& what)
{
    Log::globalMessage(Log::Error, "ScriptManager").stream()
        << "Script error in \"" << expression << "\": " << what;
}

// Runs the function on top of the stack, in the environment it carries,
// under the run limit: true with its result on top; false, logged, when it
// failed. A lookup's error that made it fail is thrown instead.
bool callChunk(lua_State* state, PendingScope& scope, const std::string& expression)
{
    const lua::RunLimit limit(state);
    if (lua_pcall(state, 0, 1, 0) == 0)
        return true;
    const std::string message = lua_isstring(state, -1) ? lua_tostring(state, -1) : "error";
    if (std::exception_ptr e = scope.take()) {
        logFailure(expression, errorText(e));
        std::rethrow_exception(e);
    }
    logFailure(expression, message);
    return false;
}

// The result on top of the stack as evaluateNumber answers it.
double numberOf(lua_State* state, double fallback)
{
    switch (lua_type(state, -1)) {
    case LUA_TNUMBER: return lua_tonumber(state, -1);
    case LUA_TBOOLEAN: return lua_toboolean(state, -1) ? 1 : 0;
    case LUA_TSTRING: return lua_isnumber(state, -1) ? lua_tonumber(state, -1) : fallback;
    default: return fallback;
    }
}

// The __newindex of a prepared expression's environment: the name is
// stored for the rest of the run, and the environment marked to be
// replaced before the next.
int assignInEnvironment(lua_State* state)
{
    *static_cast<bool*>(lua_touserdata(state, lua_upvalueindex(1))) = true;
    lua_rawset(state, 1);
    return 0;
}

// What a context answered, taken out of the AnyValue before anything is
// pushed, so that no Lua error can cross C++ frames that own resources.
using Answer = std::variant<std::monostate, std::string, bool, double, MDString>;

Answer answerOf(const AnyValue& value)
{
    switch (value.getType()) {
    case TypeDString: return value.as<MDString>();
    case TypeString: return std::string(value.as<MString>());
    case TypeBoolean: return static_cast<int>(value.toDouble()) != 0;
    default: return value.toDouble();
    }
}

void pushList(lua_State* state, const MDString& list)
{
    lua_newtable(state);
    int index = 1;
    for (const std::string& entry : list) {
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            lua_pushlstring(state, entry.data(), entry.size());
            lua_rawseti(state, -2, index++);
            continue;
        }
        lua_pushlstring(state, entry.data(), colon);
        const std::size_t brace = entry.find('{', colon + 1);
        if (brace != std::string::npos) {
            lua_newtable(state);
            int i = 1;
            for (const std::string& item : ScriptManager::splitBraceList(entry.substr(brace))) {
                lua_pushlstring(state, item.data(), item.size());
                lua_rawseti(state, -2, i++);
            }
        } else {
            lua_pushlstring(state, entry.data() + colon + 1, entry.size() - colon - 1);
        }
        lua_rawset(state, -3);
    }
}

void pushAnswer(lua_State* state, const Answer& answer)
{
    if (const auto* s = std::get_if<std::string>(&answer))
        lua_pushlstring(state, s->data(), s->size());
    else if (const auto* b = std::get_if<bool>(&answer))
        lua_pushboolean(state, *b);
    else if (const auto* d = std::get_if<double>(&answer))
        lua_pushnumber(state, *d);
    else if (const auto* l = std::get_if<MDString>(&answer))
        pushList(state, *l);
    else
        lua_pushnil(state);
}

enum class Lookup { Found, Path, Nil, Unknown, Failed };

struct LookupResult {
    Lookup kind = Lookup::Unknown;
    Answer answer;
    std::string text; // the path, or the name to read from the globals
};

LookupResult lookUp(const ScriptVariableContext* context, std::string name)
{
    LookupResult r;
    static constexpr std::string_view kPathOf = "pathof_", kOpt = "opt_", kSpc = "spc_";
    if (name.starts_with(kPathOf) && context && context->getVariablePath(name.substr(kPathOf.size()), r.text)) {
        r.kind = Lookup::Path;
        return r;
    }
    bool optional = false;
    if (name.starts_with(kOpt)) {
        name.erase(0, kOpt.size());
        optional = true;
    }
    if (name.starts_with(kSpc)) {
        name.erase(0, kSpc.size());
        for (char& c : name)
            if (c == '_')
                c = ' ';
    }
    for (const ScriptVariableContext* c = context; c; c = c->getParent()) {
        AnyValue value;
        if (c->getVariable(name, value)) {
            r.kind = Lookup::Found;
            r.answer = answerOf(value);
            return r;
        }
    }
    r.kind = optional ? Lookup::Nil : Lookup::Unknown;
    r.text = std::move(name);
    return r;
}

} // namespace

// ---- ScriptVariableContext ----

ScriptVariableContext::~ScriptVariableContext()
{
    if (state_) {
        pending().drop(state_);
        lua::closeSandboxState(state_);
    }
}

bool ScriptVariableContext::getVariable(const std::string&, AnyValue&) const { return false; }
bool ScriptVariableContext::getVariablePath(const std::string&, std::string&) const { return false; }
const ScriptVariableContext* ScriptVariableContext::getParent() const { return nullptr; }

// ---- ScriptManager ----

struct ScriptManager::Result {
    enum Kind { Other, Number, String, Boolean } kind = Other;
    double number = 0;
    bool readsAsNumber = false; // a string result that Lua reads as a number
    std::string text;
};

ScriptManager::ScriptManager() = default;

ScriptManager::~ScriptManager() { stop(); }

int ScriptManager::luaPanic(lua_State*)
{
    throw XModelException("Lua Panic");
}

std::size_t ScriptManager::pendingErrorCount() { return pending().size(); }

int ScriptManager::variableIndex(lua_State* state)
{
    if (!lua_istable(state, 1))
        return 0;
    const int keyType = lua_type(state, 2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
        return 0;
    // A lookup walks the context's chain: it is charged as the work of
    // many instructions, so that a script looking names up in a loop (one
    // that catches each failure with pcall too) stays inside the limit's
    // time.
    lua::chargeSteps(state, lua::kLookupSteps);
    std::size_t length = 0;
    const char* key = lua_tolstring(state, 2, &length);
    const auto* context = static_cast<const ScriptVariableContext*>(lua_touserdata(state, lua_upvalueindex(1)));

    LookupResult r;
    try {
        r = lookUp(context, std::string(key, length));
    } catch (...) {
        // A context that fails to answer fails the evaluation with its error.
        pending().put(state, std::current_exception());
        r.kind = Lookup::Failed;
    }

    switch (r.kind) {
    case Lookup::Found: pushAnswer(state, r.answer); return 1;
    case Lookup::Path: lua_pushlstring(state, r.text.data(), r.text.size()); return 1;
    case Lookup::Nil: lua_pushnil(state); return 1;
    case Lookup::Failed: return luaL_error(state, "variable lookup failed");
    case Lookup::Unknown: break;
    }
    // Globals: the library tables and plain values, not global functions.
    lua_getfield(state, LUA_GLOBALSINDEX, r.text.c_str());
    const int type = lua_type(state, -1);
    if (type == LUA_TBOOLEAN || type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TTABLE)
        return 1;
    lua_pop(state, 1);
    try {
        pending().putUnknown(state, r.text);
    } catch (...) {
        pending().put(state, std::current_exception());
    }
    // The expression sees nil and goes on; the error counts only if it fails.
    return 0;
}

lua_State* ScriptManager::stateFor(const ScriptVariableContext* context)
{
    if (context->state_ && lua::isWornOut(context->state_) && !lua::isRunning(context->state_)) {
        // What a script left in the state holds it at its memory cap; a
        // fresh state serves the context from here on.
        Log::globalMessage(Log::Warning, "ScriptManager").stream()
            << "Script state replaced: its memory reached " << (lua::kMemoryLimit >> 20) << " MiB";
        pending().drop(context->state_);
        lua::closeSandboxState(context->state_);
        context->state_ = nullptr;
    }
    if (!context->state_) {
        context->state_ = lua::newSandboxState();
        if (!context->state_)
            return nullptr;
        lua_atpanic(context->state_, luaPanic);
    }
    return context->state_;
}

namespace {
// Puts the stack back as the evaluation found it.
struct StackRestore {
    lua_State* s;
    int top;
    ~StackRestore() { lua_settop(s, top); }
};
} // namespace

ScriptManager::Result ScriptManager::run(const std::string& expression, const ScriptVariableContext* context)
{
    const ScriptVariableContext scratch;
    if (!context)
        context = &scratch;
    lua_State* state = stateFor(context);
    if (!state)
        return {};
    const int top = lua_gettop(state);
    const StackRestore restore{state, top};
    PendingScope scope(state);

    const std::string chunk = chunkOf(expression);
    if (!pushCompiled(state, chunk)) {
        logFailure(expression, lua_isstring(state, -1) ? lua_tostring(state, -1) : "does not compile");
        return {};
    }
    lua_newtable(state);                       // the environment
    lua_newtable(state);                       // its metatable
    lua_pushlightuserdata(state, const_cast<ScriptVariableContext*>(context));
    lua_pushcclosure(state, variableIndex, 1);
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
    lua_setfenv(state, -2);
    if (!callChunk(state, scope, expression))
        return {};
    Result r;
    switch (lua_type(state, -1)) {
    case LUA_TNUMBER:
        r.kind = Result::Number;
        r.number = lua_tonumber(state, -1);
        r.text = lua_tostring(state, -1); // Lua's own "%.14g"
        break;
    case LUA_TSTRING:
        r.kind = Result::String;
        {
            std::size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            r.text.assign(text, length);
        }
        r.readsAsNumber = lua_isnumber(state, -1) != 0;
        r.number = lua_tonumber(state, -1);
        break;
    case LUA_TBOOLEAN:
        r.kind = Result::Boolean;
        r.number = lua_toboolean(state, -1) ? 1 : 0;
        r.text.assign(1, lua_toboolean(state, -1) ? '1' : '0');
        break;
    default: break;
    }
    return r;
}

void ScriptManager::evaluateString(const std::string& expression, const ScriptVariableContext* context,
                                   std::string& text)
{
    Result r = run(expression, context);
    if (r.kind != Result::Other)
        text = std::move(r.text);
}

double ScriptManager::evaluateNumber(const std::string& expression, const ScriptVariableContext* context,
                                     double fallback)
{
    const Result r = run(expression, context);
    switch (r.kind) {
    case Result::Number:
    case Result::Boolean: return r.number;
    case Result::String: return r.readsAsNumber ? r.number : fallback;
    case Result::Other: break;
    }
    return fallback;
}

bool ScriptManager::evaluate(const std::string& expression, const ScriptVariableContext* context, std::string& text,
                             double& number)
{
    Result r = run(expression, context);
    switch (r.kind) {
    case Result::String: text = std::move(r.text); return false;
    case Result::Number:
    case Result::Boolean: number = r.number; return true;
    case Result::Other: break;
    }
    return false;
}

// ---- prepared expressions ----

PreparedExpression::~PreparedExpression() { release(); }

void PreparedExpression::release()
{
    if (state_ && context_ && context_->state_ == state_ && lua::serialOf(state_) == serial_)
        for (int* ref : {&chunk_, &environment_, &metatable_, &names_, &flag_})
            luaL_unref(state_, LUA_REGISTRYINDEX, *ref);
    chunk_ = environment_ = metatable_ = names_ = flag_ = LUA_NOREF;
    assigned_ = nullptr;
    state_ = nullptr;
    serial_ = 0;
}

void ScriptManager::prepare(PreparedExpression& prepared, const std::string& expression,
                            const ScriptVariableContext* context, std::vector<std::string> inputNames)
{
    prepared.release();
    prepared.expression_ = expression;
    prepared.context_ = context;
    prepared.inputNames_ = std::move(inputNames);
    prepared.compileError_.clear();
}

// Compiles the chunk and makes the environment, its metatable and the
// table of input names, in the state that now serves the context.
void ScriptManager::build(PreparedExpression& p, lua_State* state)
{
    p.release();
    p.state_ = state;
    p.serial_ = lua::serialOf(state);
    const std::string chunk = chunkOf(p.expression_);
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "Temp") != 0) {
        p.compileError_ = lua_isstring(state, -1) ? lua_tostring(state, -1) : "does not compile";
        lua_pop(state, 1);
    } else {
        p.chunk_ = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    p.assigned_ = static_cast<bool*>(lua_newuserdata(state, sizeof(bool)));
    *p.assigned_ = true; // no environment yet
    lua_newtable(state);
    lua_pushlightuserdata(state, const_cast<ScriptVariableContext*>(p.context_));
    lua_pushcclosure(state, variableIndex, 1);
    lua_setfield(state, -2, "__index");
    lua_pushvalue(state, -2);
    lua_pushcclosure(state, assignInEnvironment, 1);
    lua_setfield(state, -2, "__newindex");
    p.metatable_ = luaL_ref(state, LUA_REGISTRYINDEX);
    p.flag_ = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_createtable(state, static_cast<int>(p.inputNames_.size()), 0);
    for (std::size_t i = 0; i < p.inputNames_.size(); ++i) {
        lua_pushlstring(state, p.inputNames_[i].data(), p.inputNames_[i].size());
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    p.names_ = luaL_ref(state, LUA_REGISTRYINDEX);
}

double ScriptManager::evaluateNumber(PreparedExpression& p, std::span<const AnyValue> inputs, double fallback)
{
    const ScriptVariableContext scratch;
    const ScriptVariableContext* context = p.context_ ? p.context_ : &scratch;
    lua_State* state = stateFor(context);
    if (!state)
        return fallback;
    const StackRestore restore{state, lua_gettop(state)};
    PendingScope scope(state);
    if (p.state_ != state || p.serial_ != lua::serialOf(state) || context != p.context_)
        build(p, state);
    if (p.chunk_ == LUA_NOREF) {
        logFailure(p.expression_, p.compileError_);
        return fallback;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, p.chunk_);
    // Inputs that do not match the names would leave names of the last run
    // unwritten: such a run gets an environment of its own.
    if (inputs.size() != p.inputNames_.size())
        *p.assigned_ = true;
    if (*p.assigned_) {
        // A fresh environment, for the first run or after a run that
        // assigned names of its own.
        luaL_unref(state, LUA_REGISTRYINDEX, p.environment_);
        lua_createtable(state, 0, static_cast<int>(p.inputNames_.size()));
        lua_rawgeti(state, LUA_REGISTRYINDEX, p.metatable_);
        lua_setmetatable(state, -2);
        lua_pushvalue(state, -1);
        p.environment_ = luaL_ref(state, LUA_REGISTRYINDEX);
        lua_setfenv(state, -2);
        *p.assigned_ = false;
    }
    const std::size_t count = std::min(inputs.size(), p.inputNames_.size());
    if (count > 0) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, p.environment_);
        lua_rawgeti(state, LUA_REGISTRYINDEX, p.names_);
        for (std::size_t i = 0; i < count; ++i) {
            const Answer answer = answerOf(inputs[i]);
            lua_rawgeti(state, -1, static_cast<int>(i + 1));
            pushAnswer(state, answer);
            lua_rawset(state, -4);
        }
        lua_pop(state, 2);
    }
    if (!callChunk(state, scope, p.expression_))
        return fallback;
    return numberOf(state, fallback);
}

std::string ScriptManager::checkExpression(const std::string& expression) const
{
    const std::lock_guard lock(machineMutex_);
    lua_State* state = machine_.isReady() ? machine_.state() : lua::newSandboxState();
    if (!state)
        return "no Lua state";
    const int top = lua_gettop(state);
    const std::string chunk = chunkOf(expression);
    std::string message;
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "Temp") != 0)
        message = lua_isstring(state, -1) ? lua_tostring(state, -1) : "does not compile";
    if (state == machine_.state())
        lua_settop(state, top);
    else
        lua::closeSandboxState(state);
    return message;
}

bool ScriptManager::reportBadExpression(const std::string& expression) const
{
    const std::string message = checkExpression(expression);
    if (message.empty())
        return true;
    Log::globalMessage(Log::Error, "ScriptManager").stream()
        << "Expression does not compile: \"" << expression << "\": " << message;
    return false;
}

std::vector<std::string> ScriptManager::splitBraceList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t at = text.find('{');
    if (at == std::string::npos)
        return items;
    for (;;) {
        const std::size_t next = text.find_first_of(",}", at + 1);
        if (next == std::string::npos)
            break;
        items.push_back(text.substr(at + 1, next - at - 1));
        at = next;
    }
    return items;
}

bool ScriptManager::start(LibContext* context)
{
    const std::lock_guard lock(machineMutex_);
    if (started_) {
        machine_.destroyState();
        debugger_.reset();
        started_ = false;
    }
    started_ = true;
    if (!machine_.initialize())
        return false;
    lua_atpanic(machine_.state(), luaPanic);
    if (!debugger_)
        debugger_ = std::make_unique<CLuaDebugger>(machine_);
    lua_pushlightuserdata(machine_.state(), context);
    lua_setfield(machine_.state(), LUA_REGISTRYINDEX, "pcontext");
    return machine_.runBuffer(kGlobalScript, sizeof kGlobalScript - 1, "GlobalScript.lua");
}

void ScriptManager::stop()
{
    const std::lock_guard lock(machineMutex_);
    if (started_) {
        // The state goes first, so the debugger finds the machine not ready.
        machine_.destroyState();
        debugger_.reset();
    }
    started_ = false;
}

// ---- CLuaVirtualMachine ----

namespace {
int quietPanic(lua_State*) { return 0; }
} // namespace

CLuaVirtualMachine::~CLuaVirtualMachine() { destroyState(); }

bool CLuaVirtualMachine::initialize()
{
    destroyState();
    state_ = lua::newSandboxState();
    if (!state_)
        return false;
    ready_ = true;
    lua_register(state_, "trace", trace);
    lua_atpanic(state_, quietPanic);
    return true;
}

bool CLuaVirtualMachine::destroyState()
{
    if (state_) {
        lua::closeSandboxState(state_);
        state_ = nullptr;
    }
    ready_ = false;
    return true;
}

bool CLuaVirtualMachine::runBuffer(const char* text, std::size_t length, const char* chunkName)
{
    if (!state_)
        return false;
    if (luaL_loadbuffer(state_, text, length, chunkName ? chunkName : "Temp") != 0) {
        lua_pop(state_, 1);
        return false;
    }
    const lua::RunLimit limit(state_);
    if (lua_pcall(state_, 0, LUA_MULTRET, 0) != 0) {
        lua_pop(state_, 1);
        return false;
    }
    lua_settop(state_, 0);
    return true;
}

int CLuaVirtualMachine::trace(lua_State* state)
{
    const char* text = lua_tostring(state, 1);
    lua_Debug info{};
    int line = 0;
    const char* source = "?";
    if (lua_getstack(state, 1, &info) && lua_getinfo(state, "Snl", &info)) {
        line = info.currentline;
        source = info.source ? info.source : "?";
    }
    std::printf("SCRIPT: %s -- at %s line %d\n", text ? text : "(not a text)", source, line);
    return 0;
}

// ---- CLuaDebugger ----

CLuaDebugger::CLuaDebugger(CLuaVirtualMachine& machine) : machine_(machine)
{
    if (machine_.isReady()) {
        machine_.setDebugger(this);
        lua_sethook(machine_.state(), hook, 0, instructionCount_);
    }
}

CLuaDebugger::~CLuaDebugger()
{
    if (machine_.isReady())
        lua_sethook(machine_.state(), hook, 0, instructionCount_);
    if (machine_.debugger() == this)
        machine_.setDebugger(nullptr);
}

void CLuaDebugger::hook(lua_State* state, lua_Debug* info)
{
    if (info->event == LUA_HOOKCALL) {
        std::printf("---- Call Stack ----\n");
        lua_Debug level{};
        for (int i = 0; lua_getstack(state, i, &level); ++i) {
            lua_getinfo(state, "Snlu", &level);
            std::printf("\tLevel %d : name='%s' (%s), UPs=%d,    LINE %d, SRC='%s'\n", i,
                        level.name ? level.name : "", level.namewhat ? level.namewhat : "", level.nups,
                        level.linedefined, level.short_src);
        }
        std::printf("---------------------\n\n");
    } else if (info->event == LUA_HOOKLINE || info->event == LUA_HOOKCOUNT) {
        lua_Debug here{};
        if (lua_getstack(state, 0, &here)) {
            lua_getinfo(state, "Sl", &here);
            std::printf("exe %s on line %d\n", here.short_src, here.currentline);
        }
    }
}

} // namespace XModel

#pragma once

#include "Scripting/ScriptVariableContext.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace XModel {

class LibContext;
class CLuaDebugger;

// The manager's own Lua machine, which runs the built-in global script.
class XMODEL_API CLuaVirtualMachine {
public:
    CLuaVirtualMachine() = default;
    CLuaVirtualMachine(const CLuaVirtualMachine&) = delete;
    CLuaVirtualMachine& operator=(const CLuaVirtualMachine&) = delete;
    virtual ~CLuaVirtualMachine();

    bool initialize();
    bool destroyState();
    virtual bool isReady() const { return ready_; }
    bool runBuffer(const char* text, std::size_t length, const char* chunkName);

    lua_State* state() const { return state_; }
    CLuaDebugger* debugger() const { return debugger_; }
    void setDebugger(CLuaDebugger* debugger) { debugger_ = debugger; }

    // "trace"(text) of the global script: prints where it was called from.
    static int trace(lua_State* state);

private:
    lua_State* state_ = nullptr;
    bool ready_ = false;
    CLuaDebugger* debugger_ = nullptr;
};

// Installs a count hook on the machine that stays switched off (no event
// mask); when switched on it prints the call stack or the running line.
class XMODEL_API CLuaDebugger {
public:
    explicit CLuaDebugger(CLuaVirtualMachine& machine);
    CLuaDebugger(const CLuaDebugger&) = delete;
    CLuaDebugger& operator=(const CLuaDebugger&) = delete;
    virtual ~CLuaDebugger();

    static void hook(lua_State* state, lua_Debug* info);
    std::int32_t instructionCount() const { return instructionCount_; }

private:
    std::int32_t instructionCount_ = 10;
    CLuaVirtualMachine& machine_;
};

// One expression kept compiled for one context, for a caller that runs it
// at every pass: the chunk is compiled once and its environment is kept
// from run to run, with the caller's inputs written into it before each
// run so that their names need no lookup. A run that assigns a name of its
// own has its environment replaced before the next run, so no run sees
// what another assigned. Runs are held to the same limits, and fail and
// are logged the same way, as the manager's other evaluations.
//
// Thread contract: that of its context; not to be moved once prepared.
class XMODEL_API PreparedExpression {
public:
    PreparedExpression() = default;
    PreparedExpression(const PreparedExpression&) = delete;
    PreparedExpression& operator=(const PreparedExpression&) = delete;
    ~PreparedExpression();

    const std::string& expression() const { return expression_; }
    const std::vector<std::string>& inputNames() const { return inputNames_; }

private:
    friend class ScriptManager;
    // Gives back what the expression holds in its state, if that state
    // still serves its context.
    void release();

    std::string expression_;
    std::vector<std::string> inputNames_;
    const ScriptVariableContext* context_ = nullptr;
    // The state the references below belong to, and its serial.
    lua_State* state_ = nullptr;
    std::uint64_t serial_ = 0;
    int chunk_ = -2;       // the compiled chunk; none when it does not compile
    int environment_ = -2; // the environment the chunk runs in
    int metatable_ = -2;   // the environment's: names from the context
    int names_ = -2;       // the input names as Lua strings
    int flag_ = -2;        // keeps alive what assigned_ points at
    bool* assigned_ = nullptr; // set when a run assigned a name of its own
    std::string compileError_;
};

// Evaluates the expressions of class files: each runs as "return (...)" in
// the Lua state of its variable context, with a fresh environment whose
// names come from the context chain. Names take prefixes: "pathof_" (the
// path the evaluation's own context gives), "opt_" (nil when unknown, no
// error) and "spc_" (underscores stand for blanks).
//
// Safety: expressions come from class files and model streams. Their states
// hold only the base, math, string, table and bit libraries, with nothing
// that loads code or reaches files or commands; every run stops after
// lua::kInstructionLimit instructions and a state holds at most
// lua::kMemoryLimit bytes. A failed run is logged on the channel
// "ScriptManager" with its expression and Lua's message.
//
// Thread contract: several threads may evaluate at once, each in its own
// contexts; start and stop are for the context's owner.
class XMODEL_API ScriptManager final : public ScriptInterpreter {
public:
    ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;
    ~ScriptManager();

    void evaluateString(const std::string& expression, const ScriptVariableContext* context,
                        std::string& text) override;
    double evaluateNumber(const std::string& expression, const ScriptVariableContext* context,
                          double fallback) override;
    bool evaluate(const std::string& expression, const ScriptVariableContext* context, std::string& text,
                  double& number) override;

    // Makes `prepared` run the expression in the context; `inputNames` are
    // the names whose values the caller passes to each run. It must pass
    // for each what the context would answer for that name.
    void prepare(PreparedExpression& prepared, const std::string& expression, const ScriptVariableContext* context,
                 std::vector<std::string> inputNames);
    // evaluateNumber of the prepared expression, with the values of its
    // input names in their order.
    double evaluateNumber(PreparedExpression& prepared, std::span<const AnyValue> inputs, double fallback);

    // Lua's message when the expression does not compile, else empty. Runs
    // nothing; compiles in the manager's machine, one caller at a time, when
    // it is started, else in a scratch state.
    std::string checkExpression(const std::string& expression) const;
    // Logs an expression that does not compile, so a bad class file is
    // reported when it is read rather than at each later evaluation;
    // false for such an expression.
    bool reportBadExpression(const std::string& expression) const;

    bool start(LibContext* context);
    void stop();
    bool isStarted() const { return started_; }
    const CLuaVirtualMachine& machine() const { return machine_; }

    static std::vector<std::string> splitBraceList(const std::string& text);
    // Panic function of every state: throws XModelException "Lua Panic".
    static int luaPanic(lua_State* state);
    static int variableIndex(lua_State* state);
    // Entries of the pending-error table; for tests.
    static std::size_t pendingErrorCount();

private:
    struct Result;
    Result run(const std::string& expression, const ScriptVariableContext* context);
    // The context's state, made or replaced as needed; null when none can
    // be made.
    static lua_State* stateFor(const ScriptVariableContext* context);
    static void build(PreparedExpression& prepared, lua_State* state);

    // Guards the machine against checks from several threads.
    mutable std::mutex machineMutex_;
    CLuaVirtualMachine machine_;
    std::unique_ptr<CLuaDebugger> debugger_;
    bool started_ = false;
};

} // namespace XModel

#pragma once

#include "core/ConfigRecords.h"
#include "core/GatewayExport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct duk_hthread;

// A script's failure, as the text the gateway reports:
// "Type: message at Line:N" (N counted from 1; no line when it is not
// known), followed by " in " and the file name when one was given.
class QCVGTWY_API ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments of one native call, read by the parameter names of the
// native's declaration. A parameter the script did not pass reads as
// undefined: "undefined", 0 and false.
class QCVGTWY_API ScriptCall {
public:
    // The interpreter's string conversion; a toString that throws gives the
    // error's text instead of ending the native.
    std::string Text(const std::string& name) const;
    // A number truncated toward zero and held to the 32-bit range; anything
    // else (missing, not a number, NaN, an infinity) reads as 0.
    int32_t Integer(const std::string& name) const;
    // The interpreter's truth-value conversion.
    bool Truth(const std::string& name) const;

    void Return(bool value);
    void ReturnText(std::string value);
    void ReturnNumber(double value);

private:
    friend class ScriptInterpreter;
    enum class Result { None, Truth, Text, Number };

    ScriptCall(duk_hthread* context, const std::vector<std::string>& parameters);
    // The stack index of a parameter, -1 when the script did not pass it.
    int IndexOf(const std::string& name) const;

    duk_hthread* _context;
    const std::vector<std::string>& _parameters;
    Result _result = Result::None;
    bool _truth = false;
    double _number = 0;
    std::string _text;
};

// One JavaScript heap (Duktape) with natives registered by their
// declaration texts, such as "function TransferFile(src,dst,progress)".
//
// A native is a C++ function; it reads its arguments by name and sets a
// truth value, a text or nothing as its result. An exception leaving a
// native becomes a script error ("Error: <what>") at the native's call, so
// no C++ exception crosses the interpreter's frames.
//
// A script is bounded: it ends with "RangeError: ..." once Stop has been
// called, once it has run longer than the run-time limit, counted without
// the time spent inside natives (a native that waits for a device does not
// use the script's time), or once its whole run, natives and their waits
// included, has lasted longer than "/gateway/script/maxruntime" seconds (a
// script that loops over waits or transfers ends too). Its heap holds at most
// "/gateway/script/maxheapsize" bytes: an allocation past that fails and
// the script ends with the interpreter's "Error: alloc failed". Either bound logs an
// ERROR line that names it. Both settings are read when the heap is made.
//
// Thread contract: one thread at a time uses the interpreter (the heap is
// not shared); the thread may change between calls. Stop may be called from
// any thread.
class QCVGTWY_API ScriptInterpreter {
public:
    using Native = std::function<void(ScriptCall&)>;

    static inline const std::string MaxHeapSizePath = "/gateway/script/maxheapsize";
    static inline const std::string MaxRunTimePath = "/gateway/script/maxruntime";
    static constexpr std::uint64_t DefaultMaxHeapSize = 256ull << 20;
    static constexpr std::uint64_t DefaultMaxRunTimeSeconds = 4 * 3600;
    // A heap under a mebibyte cannot hold the runtime's own objects; a run
    // may last up to 30 days.
    static inline const NumberSetting MaxHeapSize{MaxHeapSizePath, DefaultMaxHeapSize, 1u << 20, 1ull << 36,
                                                      Quintrel::SettingUnit::Bytes};
    static inline const NumberSetting MaxRunTime{MaxRunTimePath, DefaultMaxRunTimeSeconds, 1, 30 * 24 * 3600,
                                                     Quintrel::SettingUnit::Seconds};

    ScriptInterpreter();
    ~ScriptInterpreter();
    ScriptInterpreter(const ScriptInterpreter&) = delete;
    ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;

    // Defines a global function. Throws ScriptError for a declaration that
    // is not "function Name(a,b,...)" with identifiers.
    void AddNative(const std::string& declaration, Native native);

    // Runs a script text to its end. Throws ScriptError with the failure's
    // text when it does not compile, throws, or is stopped.
    void Execute(const std::string& text, const std::string& fileName = "");

    // Ends the running script (or the next one) at its next instruction.
    void Stop();
    // The run-time limit of Execute, 60 seconds unless set.
    void SetRunTimeLimit(std::chrono::milliseconds limit);

    // For the interpreter's check; true once the script must end.
    bool Expired();

private:
    struct Entry {
        std::string name;
        std::vector<std::string> parameters;
        Native native;
    };
    static int Trampoline(duk_hthread* context);
    static void* Allocate(void* udata, std::size_t size);
    static void* Reallocate(void* udata, void* block, std::size_t size);
    static void Release(void* udata, void* block);
    // True once the whole run has lasted longer than its bound.
    bool RunOver();
    // Says which bound ended a failed run, once.
    void LogBoundReached();
    static int FormatError(duk_hthread* context, void* data);
    std::string ErrorText(const std::string& fileName);

    duk_hthread* _context = nullptr;
    std::vector<Entry> _natives;
    std::atomic<bool> _stopped{false};
    std::chrono::milliseconds _limit{60000};
    // Script time of the running Execute: time spent before the last entry
    // into a native, and when the script last left one.
    std::chrono::steady_clock::duration _spent{};
    std::chrono::steady_clock::time_point _resumed{};
    int _nativeDepth = 0;
    // The whole run, natives included.
    std::chrono::steady_clock::duration _runLimit{};
    std::chrono::steady_clock::time_point _started{};
    bool _ranOut = false;
    // The heap's bytes, as its allocations asked for them.
    std::uint64_t _heapLimit = 0;
    std::uint64_t _heapUsed = 0;
    bool _heapFull = false;
};

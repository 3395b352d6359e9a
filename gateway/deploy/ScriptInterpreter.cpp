#include "deploy/ScriptInterpreter.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include <duktape.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>

// Called by the interpreter between instructions, with the heap's user data.
extern "C" int qcvgtwy_script_expired(void* udata)
{
    return udata != nullptr && static_cast<ScriptInterpreter*>(udata)->Expired() ? 1 : 0;
}

namespace {

// An error outside every protected call: only a fault of this adapter can
// get here, and the heap cannot be used afterwards.
void OnFatal(void*, const char* message)
{
    std::fprintf(stderr, "script interpreter: fatal error: %s\n", message != nullptr ? message : "");
    std::abort();
}

bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool IsIdentifierPart(char c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

void SkipSpace(const std::string& text, size_t& at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) {
        ++at;
    }
}

bool ReadIdentifier(const std::string& text, size_t& at, std::string& out)
{
    if (at >= text.size() || !IsIdentifierStart(text[at])) {
        return false;
    }
    const size_t start = at;
    while (at < text.size() && IsIdentifierPart(text[at])) {
        ++at;
    }
    out = text.substr(start, at - start);
    return true;
}

// "function Name(a, b)" -> Name and {a, b}.
bool ParseDeclaration(const std::string& text, std::string& name, std::vector<std::string>& parameters)
{
    size_t at = 0;
    std::string word;
    SkipSpace(text, at);
    if (!ReadIdentifier(text, at, word) || word != "function") {
        return false;
    }
    SkipSpace(text, at);
    if (!ReadIdentifier(text, at, name)) {
        return false;
    }
    SkipSpace(text, at);
    if (at >= text.size() || text[at] != '(') {
        return false;
    }
    ++at;
    SkipSpace(text, at);
    if (at < text.size() && text[at] == ')') {
        ++at;
    } else {
        for (;;) {
            SkipSpace(text, at);
            if (!ReadIdentifier(text, at, word)) {
                return false;
            }
            parameters.push_back(word);
            SkipSpace(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ')') {
                ++at;
                break;
            }
            return false;
        }
    }
    SkipSpace(text, at);
    return at == text.size();
}

} // namespace

ScriptCall::ScriptCall(duk_context* context, const std::vector<std::string>& parameters)
    : _context(context)
    , _parameters(parameters)
{
}

int ScriptCall::IndexOf(const std::string& name) const
{
    const duk_idx_t passed = duk_get_top(_context);
    for (size_t i = 0; i < _parameters.size(); ++i) {
        if (_parameters[i] == name) {
            return static_cast<duk_idx_t>(i) < passed ? static_cast<int>(i) : -1;
        }
    }
    return -1;
}

std::string ScriptCall::Text(const std::string& name) const
{
    const int index = IndexOf(name);
    if (index < 0) {
        return "undefined";
    }
    duk_dup(_context, index);
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(_context, -1, &length);
    std::string out(text != nullptr ? text : "", text != nullptr ? length : 0);
    duk_pop(_context);
    return out;
}

int32_t ScriptCall::Integer(const std::string& name) const
{
    const int index = IndexOf(name);
    if (index < 0 || !duk_is_number(_context, index)) {
        return 0;
    }
    const double value = duk_get_number(_context, index);
    if (!std::isfinite(value)) {
        return 0;
    }
    const double whole = std::trunc(value);
    if (whole >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (whole <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(whole);
}

bool ScriptCall::Truth(const std::string& name) const
{
    const int index = IndexOf(name);
    if (index < 0) {
        return false;
    }
    duk_dup(_context, index);
    const bool truth = duk_to_boolean(_context, -1) != 0;
    duk_pop(_context);
    return truth;
}

void ScriptCall::Return(bool value)
{
    _result = Result::Truth;
    _truth = value;
}

void ScriptCall::ReturnText(std::string value)
{
    _result = Result::Text;
    _text = std::move(value);
}

void ScriptCall::ReturnNumber(double value)
{
    _result = Result::Number;
    _number = value;
}

namespace {

// Each block carries its size in front, so that a reallocation and a release
// can be counted; the front keeps the block aligned for any type.
constexpr std::size_t BlockFront = alignof(std::max_align_t);

std::size_t& FrontOf(void* block)
{
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - BlockFront);
}

} // namespace

void* ScriptInterpreter::Allocate(void* udata, std::size_t size)
{
    return Reallocate(udata, nullptr, size);
}

void* ScriptInterpreter::Reallocate(void* udata, void* block, std::size_t size)
{
    auto* self = static_cast<ScriptInterpreter*>(udata);
    const std::size_t old = block != nullptr ? FrontOf(block) : 0;
    if (size == 0) {
        Release(udata, block);
        return nullptr;
    }
    // Refused: the interpreter collects its garbage, tries once more, and
    // then fails the script.
    if (size > self->_heapLimit || self->_heapUsed - old > self->_heapLimit - size ||
        size > std::numeric_limits<std::size_t>::max() - BlockFront) {
        self->_heapFull = true;
        return nullptr;
    }
    void* raw = std::realloc(block != nullptr ? static_cast<char*>(block) - BlockFront : nullptr, size + BlockFront);
    if (raw == nullptr) {
        return nullptr;
    }
    self->_heapUsed = self->_heapUsed - old + size;
    void* fresh = static_cast<char*>(raw) + BlockFront;
    FrontOf(fresh) = size;
    return fresh;
}

void ScriptInterpreter::Release(void* udata, void* block)
{
    if (block == nullptr) {
        return;
    }
    static_cast<ScriptInterpreter*>(udata)->_heapUsed -= FrontOf(block);
    std::free(static_cast<char*>(block) - BlockFront);
}

ScriptInterpreter::ScriptInterpreter()
{
    ConfigManager* config = ConfigManager::GetInstance();
    _heapLimit = config->GetNumberSetting(MaxHeapSize);
    _runLimit = std::chrono::seconds(config->GetNumberSetting(MaxRunTime));
    _context = duk_create_heap(Allocate, Reallocate, Release, this, OnFatal);
    if (_context == nullptr) {
        throw ScriptError("Error: cannot create the script heap");
    }
}

ScriptInterpreter::~ScriptInterpreter()
{
    duk_destroy_heap(_context);
}

void ScriptInterpreter::AddNative(const std::string& declaration, Native native)
{
    Entry entry;
    if (!ParseDeclaration(declaration, entry.name, entry.parameters)) {
        throw ScriptError("SyntaxError: not a native declaration: " + declaration);
    }
    if (_natives.size() >= static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
        throw ScriptError("RangeError: too many natives");
    }
    entry.native = std::move(native);
    const auto index = static_cast<duk_int_t>(_natives.size());
    const std::string name = entry.name;
    _natives.push_back(std::move(entry));
    duk_push_c_function(_context, &ScriptInterpreter::Trampoline, DUK_VARARGS);
    duk_set_magic(_context, -1, index);
    duk_put_global_lstring(_context, name.data(), name.size());
}

namespace {

// What a native left for the trampoline; plain data only, because the
// trampoline may leave by the interpreter's long jump.
struct NativeOutcome {
    bool failed = false;
    bool stopped = false;
    char failure[512] = {};
};

struct StopRequest {};

} // namespace

int ScriptInterpreter::Trampoline(duk_context* context)
{
    NativeOutcome outcome;
    int results = 0;
    {
        duk_memory_functions functions;
        duk_get_memory_functions(context, &functions);
        auto* self = static_cast<ScriptInterpreter*>(functions.udata);
        const auto index = static_cast<size_t>(duk_get_current_magic(context));
        if (self->_nativeDepth++ == 0) {
            self->_spent += std::chrono::steady_clock::now() - self->_resumed;
        }
        try {
            // A stopped script calls no further native, and neither does one
            // whose whole run is over: a loop over natives runs too few
            // instructions of its own to meet the interpreter's check soon.
            if (self->_stopped.load() || self->RunOver()) {
                throw StopRequest();
            }
            const Entry& entry = self->_natives.at(index);
            ScriptCall call(context, entry.parameters);
            entry.native(call);
            if (call._result == ScriptCall::Result::Truth) {
                duk_push_boolean(context, call._truth ? 1 : 0);
                results = 1;
            } else if (call._result == ScriptCall::Result::Text) {
                duk_push_lstring(context, call._text.data(), call._text.size());
                results = 1;
            } else if (call._result == ScriptCall::Result::Number) {
                duk_push_number(context, call._number);
                results = 1;
            }
            // Natives that wait return at once when stopped; the script must
            // not go on between two of them until the next interrupt check.
            if (self->_stopped.load() || self->RunOver()) {
                throw StopRequest();
            }
        } catch (const StopRequest&) {
            outcome.failed = true;
            outcome.stopped = true;
            std::snprintf(outcome.failure, sizeof(outcome.failure), "script stopped");
        } catch (const std::exception& error) {
            outcome.failed = true;
            std::snprintf(outcome.failure, sizeof(outcome.failure), "%s", error.what());
        } catch (...) {
            outcome.failed = true;
            std::snprintf(outcome.failure, sizeof(outcome.failure), "native function failed");
        }
        if (--self->_nativeDepth == 0) {
            self->_resumed = std::chrono::steady_clock::now();
        }
    }
    if (outcome.failed) {
        // No C source position: the error then takes the script's line.
        duk_error_raw(context, outcome.stopped ? DUK_ERR_RANGE_ERROR : DUK_ERR_ERROR, nullptr, 0, "%s",
                      outcome.failure);
    }
    return results;
}

int ScriptInterpreter::FormatError(duk_context* context, void*)
{
    // Only the interpreter's own calls here: this may leave by long jump.
    if (!duk_is_error(context, -1)) {
        duk_push_string(context, "Error: ");
        duk_dup(context, -2);
        duk_safe_to_string(context, -1);
        duk_concat(context, 2);
        return 1;
    }
    const duk_idx_t error = duk_normalize_index(context, -1);
    duk_get_prop_string(context, error, "name");
    duk_safe_to_string(context, -1);
    duk_push_string(context, ": ");
    duk_get_prop_string(context, error, "message");
    duk_safe_to_string(context, -1);
    duk_get_prop_string(context, error, "lineNumber");
    const double line = duk_is_number(context, -1) ? duk_get_number(context, -1) : 0.0;
    duk_pop(context);
    if (line >= 1.0 && line < 1e9) {
        duk_push_sprintf(context, " at Line:%ld", static_cast<long>(line));
    } else {
        duk_push_string(context, "");
    }
    duk_concat(context, 4);
    return 1;
}

std::string ScriptInterpreter::ErrorText(const std::string& fileName)
{
    std::string text = "Error: script failed";
    if (duk_safe_call(_context, &ScriptInterpreter::FormatError, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
        duk_size_t length = 0;
        const char* formatted = duk_get_lstring(_context, -1, &length);
        if (formatted != nullptr) {
            text.assign(formatted, length);
        }
    }
    duk_pop(_context);
    if (!fileName.empty()) {
        text += " in " + fileName;
    }
    return text;
}

void ScriptInterpreter::Execute(const std::string& text, const std::string& fileName)
{
    const duk_idx_t top = duk_get_top(_context);
    _spent = {};
    _resumed = std::chrono::steady_clock::now();
    _started = _resumed;
    _ranOut = false;
    _heapFull = false;
    duk_push_lstring(_context, text.data(), text.size());
    duk_push_lstring(_context, fileName.data(), fileName.size());
    bool ok = duk_pcompile(_context, 0) == 0;
    if (ok) {
        ok = duk_pcall(_context, 0) == DUK_EXEC_SUCCESS;
    }
    if (ok) {
        duk_set_top(_context, top);
        return;
    }
    std::string failure = ErrorText(fileName);
    duk_set_top(_context, top);
    LogBoundReached();
    throw ScriptError(failure);
}

void ScriptInterpreter::LogBoundReached()
{
    if (_ranOut) {
        ABSLoggable::GetInstance(ABS_ERROR)
            << "Script stopped: it ran for more than "
            << std::chrono::duration_cast<std::chrono::seconds>(_runLimit).count()
            << " s, its natives' waits included (" << MaxRunTimePath << ")" << "endabsl";
    } else if (_heapFull) {
        ABSLoggable::GetInstance(ABS_ERROR) << "Script stopped: its heap would hold more than " << _heapLimit
                                            << " bytes (" << MaxHeapSizePath << ")" << "endabsl";
    }
}

void ScriptInterpreter::Stop()
{
    _stopped.store(true);
}

void ScriptInterpreter::SetRunTimeLimit(std::chrono::milliseconds limit)
{
    _limit = limit;
}

bool ScriptInterpreter::Expired()
{
    if (_stopped.load()) {
        return true;
    }
    if (RunOver()) {
        return true;
    }
    if (_nativeDepth > 0) {
        return false;
    }
    return _spent + (std::chrono::steady_clock::now() - _resumed) > _limit;
}

bool ScriptInterpreter::RunOver()
{
    if (std::chrono::steady_clock::now() - _started > _runLimit) {
        _ranOut = true;
    }
    return _ranOut;
}

#include "deploy/ScriptInterpreter.h"

#include "core/ConfigManager.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs a script and gives its failure text, or "" when it ran to its end.
std::string Failure(ScriptInterpreter& interpreter, const std::string& text, const std::string& file = "")
{
    try {
        interpreter.Execute(text, file);
    } catch (const ScriptError& error) {
        return error.what();
    }
    return "";
}

TEST(ScriptInterpreterTest, NativesReadArgumentsByParameterName)
{
    struct Case {
        std::string call;
        int32_t integer;
        std::string text;
        bool truth;
    };
    const Case cases[] = {
        {"Take(7, 'seven', true)", 7, "seven", true},
        {"Take(3.9, 12, 0)", 3, "12", false},
        {"Take(-3.9, null, 'x')", -3, "null", true},
        {"Take(NaN, undefined, '')", 0, "undefined", false},
        {"Take(Infinity, {}, {})", 0, "[object Object]", true},
        {"Take(-Infinity, [1,2], [])", 0, "1,2", true},
        {"Take('5', 1.5, 1)", 0, "1.5", true},
        {"Take(1e12, 'a', 'b')", 2147483647, "a", true},
        {"Take(-1e12, 'a', 'b')", -2147483647 - 1, "a", true},
        {"Take()", 0, "undefined", false},
        {"Take(2)", 2, "undefined", false},
        {"Take(1, {toString: function() { throw new Error('no text'); }}, 1)", 1, "Error: no text", true},
    };
    for (const Case& c : cases) {
        ScriptInterpreter interpreter;
        int32_t integer = -99;
        std::string text = "unset";
        bool truth = !c.truth;
        // The parameters are read in an order unlike the declaration's.
        interpreter.AddNative("function Take(count, label,  flag )", [&](ScriptCall& call) {
            truth = call.Truth("flag");
            text = call.Text("label");
            integer = call.Integer("count");
            EXPECT_EQ(call.Integer("absent"), 0);
        });
        EXPECT_EQ(Failure(interpreter, c.call), "") << c.call;
        EXPECT_EQ(integer, c.integer) << c.call;
        EXPECT_EQ(text, c.text) << c.call;
        EXPECT_EQ(truth, c.truth) << c.call;
    }
}

TEST(ScriptInterpreterTest, NativesReturnTruthTextOrNothing)
{
    ScriptInterpreter interpreter;
    std::vector<std::string> seen;
    interpreter.AddNative("function Yes()", [](ScriptCall& call) { call.Return(true); });
    interpreter.AddNative("function No()", [](ScriptCall& call) { call.Return(false); });
    interpreter.AddNative("function Name()", [](ScriptCall& call) { call.ReturnText("hub"); });
    interpreter.AddNative("function Nothing()", [](ScriptCall&) {});
    interpreter.AddNative("function Report(value)", [&](ScriptCall& call) { seen.push_back(call.Text("value")); });
    EXPECT_EQ(Failure(interpreter, "Report(Yes() === true); Report(No() === false); Report(Name());"
                                   "Report(typeof Nothing());"),
              "");
    EXPECT_EQ(seen, (std::vector<std::string>{"true", "true", "hub", "undefined"}));
}

TEST(ScriptInterpreterTest, MalformedDeclarationsAreRefused)
{
    const char* declarations[] = {
        "", "function", "function ()", "function F", "function F(", "function F(a,)", "function F(a b)",
        "function 1F()", "func F()", "function F(a) x", "function F(a-b)",
    };
    for (const char* declaration : declarations) {
        ScriptInterpreter interpreter;
        EXPECT_THROW(interpreter.AddNative(declaration, [](ScriptCall&) {}), ScriptError) << declaration;
    }
    ScriptInterpreter interpreter;
    EXPECT_NO_THROW(interpreter.AddNative(" function  F ( a , b ) ", [](ScriptCall&) {}));
    EXPECT_EQ(Failure(interpreter, "if (typeof F !== 'function') throw new Error('missing');"), "");
}

TEST(ScriptInterpreterTest, FailuresReadAsTypeMessageAndLine)
{
    struct Case {
        std::string script;
        std::string file;
        std::string failure;
    };
    const Case cases[] = {
        {"var a = 1;\n\nmissing();", "", "ReferenceError: identifier 'missing' undefined at Line:3"},
        {"\nthrow new TypeError('bad value');", "", "TypeError: bad value at Line:2"},
        {"var = ;", "", "SyntaxError: invalid variable declaration (line 1) at Line:1"},
        {"throw 'plain';", "", "Error: plain"},
        {"throw new RangeError('far');", "upgrade.js", "RangeError: far at Line:1 in upgrade.js"},
        {"var ok = 1;", "upgrade.js", ""},
    };
    for (const Case& c : cases) {
        ScriptInterpreter interpreter;
        EXPECT_EQ(Failure(interpreter, c.script, c.file), c.failure) << c.script;
    }
}

TEST(ScriptInterpreterTest, NativeExceptionBecomesCatchableScriptError)
{
    ScriptInterpreter interpreter;
    std::string caught;
    interpreter.AddNative("function Boom(what)", [](ScriptCall& call) { throw std::runtime_error(call.Text("what")); });
    interpreter.AddNative("function Report(value)", [&](ScriptCall& call) { caught = call.Text("value"); });
    EXPECT_EQ(Failure(interpreter, "try { Boom('disk full'); } catch (e) { Report(e.name + '/' + e.message); }"), "");
    EXPECT_EQ(caught, "Error/disk full");
    EXPECT_EQ(Failure(interpreter, "Boom('gone');"), "Error: gone at Line:1");
    // The heap stays usable after a failed run.
    EXPECT_EQ(Failure(interpreter, "Report('again');"), "");
    EXPECT_EQ(caught, "again");
}

TEST(ScriptInterpreterTest, LoopingScriptEndsAtItsRunTimeLimit)
{
    const char* scripts[] = {
        "while (true) {}",
        // Catching the interruption does not keep the script alive.
        "for (;;) { try { while (true) {} } catch (e) {} }",
        "function f() { for (;;) { try { f(); } catch (e) {} } } f();",
    };
    for (const char* script : scripts) {
        ScriptInterpreter interpreter;
        interpreter.SetRunTimeLimit(100ms);
        const std::string failure = Failure(interpreter, script);
        EXPECT_EQ(failure.rfind("RangeError: ", 0), 0u) << script << ": " << failure;
    }
}

TEST(ScriptInterpreterTest, TimeInsideNativesIsNotScriptTime)
{
    ScriptInterpreter interpreter;
    // The script's own time is counted on the wall clock, so the limit
    // leaves room for a thread held back under load; each native call alone
    // lasts longer than it.
    interpreter.SetRunTimeLimit(500ms);
    interpreter.AddNative("function Wait()", [](ScriptCall&) { std::this_thread::sleep_for(600ms); });
    EXPECT_EQ(Failure(interpreter, "Wait(); Wait();"), "");
}

TEST(ScriptInterpreterTest, StopEndsAScriptFromAnotherThread)
{
    ScriptInterpreter interpreter;
    std::atomic<int> calls{0};
    interpreter.AddNative("function Tick()", [&](ScriptCall&) {
        ++calls;
        std::this_thread::sleep_for(1ms);
    });
    std::string failure;
    std::thread script([&] { failure = Failure(interpreter, "while (true) { Tick(); }"); });
    while (calls.load() < 3) {
        std::this_thread::sleep_for(1ms);
    }
    interpreter.Stop();
    script.join();
    EXPECT_EQ(failure.rfind("RangeError: ", 0), 0u) << failure;
    // A stopped interpreter runs nothing more.
    const int before = calls.load();
    EXPECT_NE(Failure(interpreter, "Tick();"), "");
    EXPECT_EQ(calls.load(), before);
}

// A script that loops over natives that wait uses no script time of its own,
// yet its whole run is bounded: the setting, at one second, ends it.
TEST(ScriptInterpreterTest, AScriptLoopingOverWaitsEndsAtTheWholeRunLimit)
{
    SettingsStore settings({{ScriptInterpreter::MaxRunTimePath, "1"}});
    LogCapture log;
    ScriptInterpreter interpreter;
    std::atomic<int> calls{0};
    interpreter.AddNative("function Wait()", [&](ScriptCall&) {
        // A guard against running for ever: stopped by the test, the
        // script gives no line of the bound.
        if (++calls > 1500)
            interpreter.Stop();
        std::this_thread::sleep_for(20ms);
    });
    const std::string failure = Failure(interpreter, "while (true) { Wait(); }");
    EXPECT_EQ(failure.rfind("RangeError: ", 0), 0u) << failure;
    EXPECT_TRUE(log.Has(ABS_ERROR, "Script stopped: it ran for more than 1 s, its natives' waits included "
                                   "(/gateway/script/maxruntime)"));
    EXPECT_LE(calls.load(), 1500);
}

// A script that allocates without end meets the heap bound of the setting,
// here 4 MiB; the same script within a larger bound runs to its end.
TEST(ScriptInterpreterTest, AScriptsHeapEndsAtTheHeapLimit)
{
    // 20 MB in all, held: 3,200 strings of 6,400 characters each.
    const std::string script =
        "var kept = []; for (var i = 0; i < 3200; i++) { kept.push(new Array(6401).join(String.fromCharCode(65 + i % 26)) + i); }";
    {
        SettingsStore settings({{ScriptInterpreter::MaxHeapSizePath, "4194304"}});
        ASSERT_EQ(ConfigManager::GetInstance()->GetNumberSetting(ScriptInterpreter::MaxHeapSize), 4194304u);
        LogCapture log;
        ScriptInterpreter interpreter;
        const std::string failure = Failure(interpreter, script);
        EXPECT_EQ(failure.rfind("Error: alloc failed", 0), 0u) << failure;
        EXPECT_TRUE(log.Has(ABS_ERROR, "Script stopped: its heap would hold more than 4194304 bytes "
                                       "(/gateway/script/maxheapsize)"));
        // The heap is whole afterwards: a small script still runs.
        EXPECT_EQ(Failure(interpreter, "kept = null; var small = [1, 2, 3];"), "");
    }
    SettingsStore settings({{ScriptInterpreter::MaxHeapSizePath, "268435456"}});
    ScriptInterpreter interpreter;
    EXPECT_EQ(Failure(interpreter, script), "");
}

} // namespace

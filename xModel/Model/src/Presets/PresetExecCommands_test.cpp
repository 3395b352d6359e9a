/*
 * Checks the exec commands against a fake owner that records which preset operation it was asked
 * for and with which values. The fixture hangs one such owner in the tree, and its run() builds a
 * command on it, executes it and returns the reply text. A test therefore compares two things: the
 * reply the caller sees and the call string the owner noted. An empty call string shows that a
 * command was turned down before it reached an operation.
 */
#include "Presets/PresetExecCommands.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/TreeTesting.h"
#include "Presets/IPresetCommands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace XModel {
namespace preset_exec_commands_test {

// Stands for a caller without write access; the last test expects a SecurityException for it.
const InternalAddress kGuest(0);

// An object that hands out itself as the preset commands, writes down the
// command it was given and answers with `ok`; a change is answered with
// the version "v9".
class RecordingPresets : public ModelObject, public IPresetCommands, public IPresetCommandSource {
public:
    RecordingPresets() : ModelObject(0, "velmor.test.Box", "Presets") {}
    std::string call;
    bool ok = true;
    bool handsOut = true;
    std::string sendAnswer;

    IPresetCommands* presetCommandsFor(const GlobalAddress&) override { return handsOut ? this : nullptr; }
    // Differs from the "v8" of expectedVersion(), so a test can tell the version handed to an
    // operation from the one put in the reply.
    std::string changedVersion() const override { return "v9"; }
    std::string expectedVersion() const override { return "v8"; }

    bool recallPreset(const std::string& t, const std::string& g, const std::string& n, const GlobalAddress&) override
    {
        return record("recall", {t, g, n});
    }
    // The version output is left untouched here and in the other changing operations, so a "v9" in
    // a reply can only come from changedVersion().
    bool storePreset(const std::string& t, const std::string& g, const std::string& n, std::string&,
                     const GlobalAddress&) override
    {
        return record("update", {t, g, n});
    }
    bool addPreset(const std::string& t, const std::string& g, const std::string& n, std::string&,
                   const GlobalAddress&) override
    {
        return record("new", {t, g, n});
    }
    bool deletePreset(const std::string& t, const std::string& g, const std::string& n, std::string&,
                      const GlobalAddress&) override
    {
        return record("delete", {t, g, n});
    }
    bool renamePreset(const std::string& t, const std::string& g, const std::string& n, const std::string& m,
                      std::string&, const GlobalAddress&) override
    {
        return record("rename", {t, g, n, m});
    }
    bool sendPresets(const std::string& r, std::string& expected, std::string& out, const GlobalAddress&) override
    {
        // The expected version goes into the record, which lets the tests see that it was passed
        // along.
        call = "send " + r + " at " + expected;
        out = sendAnswer;
        return ok;
    }
    bool receivePresets(const std::string& r, std::string& expected, std::string&, const GlobalAddress&) override
    {
        call = "receive " + r + " at " + expected;
        return ok;
    }

private:
    // "word a|b|c".
    bool record(const std::string& word, std::initializer_list<std::string> values)
    {
        call = word;
        // A space precedes the first value and a bar each later one, so an empty group stays
        // visible: {"Local", "", "Preset 3"} gives "recall Local||Preset 3".
        const char* separator = " ";
        for (const std::string& value : values) {
            call += separator + value;
            separator = "|";
        }
        return ok;
    }
};

struct PresetExecCommandsTest : testsupport::TreeTesting, ::testing::Test {
    // One owner serves all runs of a test, so call, ok and sendAnswer keep their values from one
    // run to the next until they are set again.
    RecordingPresets* presets = new RecordingPresets();
    PresetExecCommandsTest() { top().addChild(presets); }

    template <class Command>
    std::string run(std::vector<std::string> values, bool expectOk, const GlobalAddress& address = kAdministratorAddress)
    {
        Command command(presets);
        std::vector<AnyValue> arguments;
        for (const auto& v : values)
            arguments.emplace_back(MString(v));
        AnyValue result;
        // A wrong result is reported without ending the test, so the reply is still returned and
        // compared as well.
        EXPECT_EQ(command.execute(arguments, result, address), expectOk);
        return result.as<MString>();
    }
};

TEST_F(PresetExecCommandsTest, ArgumentFormsReachTheRightOperation)
{
    // Two values suffice for Local; the empty group that run() inserts shows up as the double bar
    // in the record.
    EXPECT_EQ(run<PresetRecallExecCommand>({"Local", "Preset 3"}, true), R"({"status":"Preset recall success"})");
    EXPECT_EQ(presets->call, "recall Local||Preset 3");
    EXPECT_EQ(run<PresetStoreExecCommand>({"Scene", "Stage", "Show"}, true),
              R"({"status":"Preset update success","version":"v9"})");
    EXPECT_EQ(presets->call, "update Scene|Stage|Show");
    run<PresetAddExecCommand>({"Speaker", "S"}, true);
    EXPECT_EQ(presets->call, "new Speaker||S");
    run<PresetDeleteExecCommand>({"System", "X"}, true);
    EXPECT_EQ(presets->call, "delete System||X");
    // For a rename the short form has three values, one more than for the other operations.
    run<PresetRenameExecCommand>({"Local", "A", "B"}, true);
    EXPECT_EQ(presets->call, "rename Local||A|B");
    run<PresetRenameExecCommand>({"Scene", "G", "A", "B"}, true);
    EXPECT_EQ(presets->call, "rename Scene|G|A|B");

    // Cleared so that the check after the three refusals proves that none of them reached the
    // owner.
    presets->call.clear();
    // Scene is a type with groups, so two values are one too few, whereas {"Local"} below is too
    // short even for the short form.
    EXPECT_EQ(run<PresetRecallExecCommand>({"Scene", "Show"}, false), R"({"status":"Preset recall failed"})");
    EXPECT_EQ(run<PresetRecallExecCommand>({"Local"}, false), R"({"status":"Preset recall failed"})");
    EXPECT_EQ(run<PresetRenameExecCommand>({"Scene", "A", "B"}, false), R"({"status":"Preset rename failed"})");
    EXPECT_EQ(presets->call, "");

    // The operation is now reached but reports failure, and the reply then carries no "version".
    presets->ok = false;
    EXPECT_EQ(run<PresetStoreExecCommand>({"Local", "A"}, false), R"({"status":"Preset update failed"})");
}

TEST_F(PresetExecCommandsTest, AnOwnerHandingOutNoCommandsAnswersWithTheFailure)
{
    presets->handsOut = false;
    EXPECT_EQ(run<PresetStoreExecCommand>({"Local", "A"}, false), R"({"status":"Preset update failed"})");
    EXPECT_EQ(run<PresetReceiveExecCommand>({"doc"}, false), R"({"status":"Preset receive failed"})");
    EXPECT_EQ(presets->call, "");
}

TEST_F(PresetExecCommandsTest, SendEmbedsTheAnswerAndReceiveCarriesTheVersion)
{
    // An answer that is JSON is embedded in the reply as an object; the text "not json" further
    // down ends up as a quoted string.
    presets->sendAnswer = R"({"collection":"partial"})";
    EXPECT_EQ(run<PresetSendExecCommand>({"req"}, true),
              R"({"presets":{"collection":"partial"},"status":"Preset send success"})");
    EXPECT_EQ(presets->call, "send req at v8");
    presets->sendAnswer = "not json";
    EXPECT_EQ(run<PresetSendExecCommand>({"req"}, true), R"({"presets":"not json","status":"Preset send success"})");
    EXPECT_EQ(run<PresetReceiveExecCommand>({"doc"}, true), R"({"status":"Preset receive success","version":"v9"})");
    EXPECT_EQ(presets->call, "receive doc at v8");
    // Send and receive take exactly one value, so a second one makes the command fail.
    EXPECT_EQ(run<PresetReceiveExecCommand>({"a", "b"}, false), R"({"status":"Preset receive failed"})");
}

TEST_F(PresetExecCommandsTest, CallersNeedWriteAccessAndStringValues)
{
    PresetRecallExecCommand recall(presets);
    AnyValue result;
    // Missing rights surface as an exception from execute(), not as a "failed" reply, and nothing
    // has been recorded by then.
    EXPECT_THROW(recall.execute({AnyValue(MString("Local")), AnyValue(MString("A"))}, result, kGuest),
                 SecurityException);
    EXPECT_EQ(presets->call, "");
    // The second argument holds a number, and reading it as a string throws even for the
    // administrator.
    EXPECT_THROW(recall.execute({AnyValue(MString("Local")), AnyValue(3)}, result, kAdministratorAddress),
                 AnyValueTypeException);

    // An owner without preset commands answers with the failure.
    ModelObject& plain = child(top(), "Plain");
    // A plain ModelObject does not implement IPresetCommandSource, so the cast in execute() yields
    // null.
    PresetSendExecCommand send(&plain);
    EXPECT_FALSE(send.execute({AnyValue(MString("x"))}, result, kAdministratorAddress));
    EXPECT_EQ(result.as<MString>(), R"({"status":"Preset send failed"})");
    EXPECT_EQ(send.getName(), "send");
}

} // namespace preset_exec_commands_test
} // namespace XModel

/*
 * Checks the truth table and the preset trigger, both through class attributes and by calling
 * their readers directly. Recalls are observed without a real preset model: a presets object
 * placed in the device tree hands out a manager that appends each request to a list. The trigger
 * finds that object by its name in the tree, so a test must add it before an execute that matches
 * a key.
 */
#include "logic/LogicTables.h"

#include "Log/testsupport/LogCapture.h"
#include "Presets/PresetsPO.h"
#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace XModel {
namespace {

using Recalls = std::vector<std::tuple<std::string, std::string, std::string>>;

// A manager over no model that writes down each recall it is asked for.
class RecordingManager : public PresetManager {
public:
    // Keeps a reference to the caller's list, which must outlive the manager.
    explicit RecordingManager(Recalls& recalls) : PresetManager(nullptr, nullptr, nullptr, 0, 0), recalls_(recalls) {}
    bool recallPreset(const std::string& type, const std::string& group, const std::string& name,
                      const GlobalAddress&) override
    {
        recalls_.emplace_back(type, group, name);
        return true;
    }

private:
    Recalls& recalls_;
};

// The presets object of the device, handing out the recording manager.
class RecordingPresets : public PresetsPO {
public:
    RecordingPresets() : PresetsPO(0, kTypeId, "Presets") {}
    IPresetCommands* presetCommandsFor(const GlobalAddress&) override { return &manager; }
    // Declared before the manager, so the list is built first and destroyed last.
    Recalls recalls;
    RecordingManager manager{recalls};
};

// Builds objects from XML bodies in which "|" separates the entries of a list attribute.
class LogicTablesTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    // The object always has two input ports and one output port, whatever counts are declared. The
    // attribute range of -100 to 100 leaves room for counts the table refuses. The three
    // attributes must keep this order, as they are read by id.
    LogicTruthTableObject& table(const std::string& name, int inputs, int outputs, const std::string& rows)
    {
        const std::string body = "<Attribute Name=\"n\" Min=\"-100\" Max=\"100\" Default=\"" + std::to_string(inputs) +
                                 "\"/><Attribute Name=\"m\" Min=\"-100\" Max=\"100\" Default=\"" +
                                 std::to_string(outputs) + "\"/><DStringAttribute Name=\"rows\" Default=\"" + rows +
                                 "\"/>";
        defineClass("test." + name, "velmor.logic.truthtable", {"p0", "p1"}, {"q"}, body);
        return make<LogicTruthTableObject>("test." + name, name);
    }
    // Sets q to 0.5 before the pass, a value no table here contains, so an output that was not
    // written would show.
    double evaluate(LogicTruthTableObject& t, double p0, double p1)
    {
        set(t, "p0", p0);
        set(t, "p1", p1);
        set(t, "q", 0.5);
        t.execute();
        return value(t, "q");
    }
    // Each input needs both a port and a float parameter of the same name, because a port's value
    // is that parameter.
    LogicPresetTriggerObject& trigger(const std::string& entries, std::initializer_list<std::string> inputs,
                                      const std::string& name = "T")
    {
        std::string body = "<DStringAttribute Name=\"Presets\" Default=\"" + entries + "\"/>";
        for (const std::string& in : inputs)
            body += "<Input Name=\"" + in + "\" Type=\"Any\"/>" + floatParameter(in, 0, 100);
        defineClass("test." + name, "velmor.logic.preset-trigger", {}, {}, body);
        return make<LogicPresetTriggerObject>("test." + name, name);
    }
    RecordingPresets& presets()
    {
        auto* p = new RecordingPresets;
        d.top().addChild(p);
        return *p;
    }
};

TEST_F(LogicTablesTest, TheExclusiveOrTable)
{
    // The patterns are written with the highest bit first, so port 0 is the rightmost digit.
    LogicTruthTableObject& t = table("Xor", 2, 1, "00|0|01|1|10|1|11|0");
    EXPECT_EQ(evaluate(t, 1.0, 0.0), 1.0) << "port 0 on is the pattern 01";
    EXPECT_EQ(evaluate(t, 0.0, 1.0), 1.0);
    EXPECT_EQ(evaluate(t, 1.0, 1.0), 0.0);
    // An input is on only above 0.5, so 0.2 and exactly 0.5 both count as off and select the row
    // 00.
    EXPECT_EQ(evaluate(t, 0.2, 0.5), 0.0);
}

TEST_F(LogicTablesTest, RowsTheTableRefusesOrCannotReach)
{
    LogicTruthTableObject& t = table("Rows", 2, 1, "01|1");
    struct Case {
        int inputs, outputs;
        std::vector<std::string> texts;
        std::vector<double> values;
        // The number of patterns that got a row; it can be smaller than the number of rows in the
        // texts.
        std::size_t rows;
    };
    const Case cases[] = {
        {2, 1, {"00", "0", "01", "1", "10", "1"}, {0, 1, 1}, 3},
        {2, 1, {"00", "0", "01", "1", "10"}, {}, 0},            // not whole rows
        {2, 1, {"11", "0.25", "11", "1"}, {0.25, 1}, 1},         // the first row of a pattern wins
        {2, 1, {"100", "1", "101", "1"}, {1, 1}, 1},             // 4 gets an entry, 5 does not
        {2, 2, {"0", "1.5", "-0.5"}, {0, 0}, 1},                 // out of [0, 1] is stored as 0
        {2, 1, {"  +11", "1"}, {1}, 1},
    };
    for (const Case& c : cases) {
        // The same object is read again each time, so leftovers of the previous case would fail
        // the comparison.
        t.readTable(c.inputs, c.outputs, c.texts);
        EXPECT_EQ(t.values(), c.values) << c.texts.front();
        EXPECT_EQ(t.rows().size(), c.rows) << c.texts.front();
    }
    t.readTable(2, 1, {"  +11", "1"});
    // "  +11" is found under the pattern 3.
    EXPECT_EQ(t.rows().count(3), 1u);
    // "2" has no binary digit to convert, and in the next line the value "x" is no number.
    EXPECT_THROW(t.readTable(2, 1, {"2", "1"}), std::invalid_argument);
    EXPECT_THROW(t.readTable(2, 1, {"1", "x"}), std::invalid_argument);
    EXPECT_THROW(t.readTable(2, 1, {"01", "1", "10", "x"}), std::invalid_argument);
    EXPECT_EQ(t.rows().size(), 1u) << "the row cut short by the failure goes";
    // Port 1 alone is the pattern 10, whose row was removed, so the output is 0. The complete row
    // 01 below still answers 1.
    EXPECT_EQ(evaluate(t, 0.0, 1.0), 0.0);
    EXPECT_EQ(evaluate(t, 1.0, 0.0), 1.0);
}

TEST_F(LogicTablesTest, CountsThatWouldDivideByZeroOrShiftPastTheWordAreRefusedOnce)
{
    LogicTruthTableObject& t = table("Counts", 2, 1, "01|1");
    // Output counts of -1 and -2 and input counts of -1 and 40 each fall outside the accepted
    // ranges.
    for (const auto& [inputs, outputs] : std::vector<std::pair<int, int>>{{2, -1}, {2, -2}, {-1, 1}, {40, 1}}) {
        // A new capture for each pair, so the count covers the warnings of one read.
        testsupport::LogCapture log;
        t.readTable(inputs, outputs, {"0", "1", "1", "1"});
        std::size_t refusals = 0;
        for (const auto& line : log.snapshot())
            refusals += line.level == Log::Warning && line.text.find("refused") != std::string::npos;
        EXPECT_EQ(refusals, 1u) << inputs << " " << outputs;
        EXPECT_TRUE(t.rows().empty());
        // A refused table still runs its pass and replaces the 0.5 in q with 0.
        EXPECT_EQ(evaluate(t, 1.0, 1.0), 0.0);
    }
}

TEST_F(LogicTablesTest, ThePresetTriggerRecallsOnEveryChangeOfItsKey)
{
    RecordingPresets& p = presets();
    // The second entry uses the short form without a group, which is recorded below with an empty
    // one.
    LogicPresetTriggerObject& t = trigger("1:/Presets/Scene/Main/Show|0:/Presets/Scene/Off", {"in"});
    using Recall = std::tuple<std::string, std::string, std::string>;
    set(t, "in", 1.0);
    t.execute();
    // A second pass with the same key must add no recall.
    t.execute();
    set(t, "in", 0.0);
    t.execute();
    set(t, "in", 1.0);
    t.execute();
    // Three recalls for four passes; the return to 1 counts as a change and recalls "Show" again.
    EXPECT_EQ(p.recalls, (std::vector<Recall>{{"Scene", "Main", "Show"}, {"Scene", "", "Off"}, {"Scene", "Main", "Show"}}));
}

TEST_F(LogicTablesTest, TriggerKeysJoinTheInputsWithoutASeparator)
{
    presets();
    LogicPresetTriggerObject& t = trigger("123:/Presets/Local/P", {"a", "b"});
    set(t, "a", 1.0);
    set(t, "b", 23.0);
    // The texts "1" and "23" join to "123", and so do "12" and "3" below.
    EXPECT_EQ(t.currentKey(), "123");
    set(t, "a", 12.0);
    set(t, "b", 3.0);
    EXPECT_EQ(t.currentKey(), "123");
    // Nothing stands before the colon and there are no inputs, so the listed key and the current
    // key are both empty.
    LogicPresetTriggerObject& none = trigger(":/Presets/Local/P", {}, "None");
    EXPECT_EQ(none.currentKey(), "");
    none.execute();
    EXPECT_TRUE(dynamic_cast<RecordingPresets&>(d.top().findChild("Presets", kAdministratorAddress)).recalls.empty())
        << "the empty key is where the trigger starts";
}

TEST_F(LogicTablesTest, EntriesThatNameNoPresetAreDropped)
{
    LogicPresetTriggerObject& t = trigger("a:/Presets/Scene/G/N", {"in"});
    struct Case {
        std::vector<std::string> entries;
        std::size_t kept;
    };
    const Case cases[] = {
        {{"no colon"}, 0},
        {{"k:/Other/Scene/N"}, 0},
        {{"k:/Presets/Scene/N", "k:/Other/Scene/N"}, 0}, // drops the earlier entry of the key too
        {{"k:/Presets/Scene"}, 0},
        {{"k:Presets/Scene/N"}, 0},
        {{"k:/Presets/Scene/G/N", "j:/Presets/Local/P"}, 2},
    };
    for (const Case& c : cases) {
        // A new object for each case, since readTriggers adds to the map and does not clear it.
        LogicPresetTriggerObject fresh(0, "x", "fresh");
        fresh.readTriggers(c.entries);
        EXPECT_EQ(fresh.triggers().size(), c.kept) << c.entries.front();
    }
    // The object built from the class attribute shows that initialize passes the entries on to the
    // same reader.
    ASSERT_EQ(t.triggers().size(), 1u);
    const auto& target = t.triggers().at("a");
    EXPECT_EQ(std::tie(target.type, target.group, target.name), std::make_tuple("Scene", "G", "N"));
}

} // namespace
} // namespace XModel

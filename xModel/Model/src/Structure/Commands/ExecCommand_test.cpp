/*
 * Exercises commands on a small object tree: signatures, the safe mode and bump commands, the
 * rights they need, listeners that carry out a plain command, and the table in which an object
 * lists its commands. The fixture supplies the device with its bump command and a top object
 * offering "safemode". Calls are made as administrator unless a test is about what a guest may do.
 * The built-in user table is checked on its own, without the tree.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/Commands/ObjectCommands.h"
#include "Structure/Object/Users.h"
#include "Structure/testsupport/TreeTesting.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace XModel {
namespace exec_command_test {

using testsupport::TreeTesting;

// Uses 0, the session the built-in table gives "guest" in the Users test below.
const InternalAddress kGuest(0);

class Commands : public ::testing::Test, public TreeTesting {
protected:
    ExecCommand& safeMode() { return top().getCommand("safemode", kAdministratorAddress); }
};

TEST_F(Commands, Signatures)
{
    // Neither named nor given a result type: the type starts as 14, which prints as Null.
    ExecCommand bare(&top());
    EXPECT_EQ(bare.getSignature(true), "Null ()");
    EXPECT_EQ(bare.getSignature(false), "()");
    EXPECT_EQ(safeMode().getSignature(true), "String (String mode)");
    EXPECT_EQ(device.bumpCommand().getSignature(true), "Null (String parameter, Long mult)");
    EXPECT_TRUE(safeMode().hasArgument("mode"));
    EXPECT_FALSE(safeMode().hasArgument("Mode"));
    // A plain EXPECT_THROW would not check the text, which has to repeat the name as it was asked
    // for. The name differs from the declared one only in its capital, so the lookup minds case.
    try {
        safeMode().getArgumentIndex("Mode");
        ADD_FAILURE();
    } catch (const BadExecParameterException& e) {
        EXPECT_STREQ(e.what(), "Parameter not found. Name = Mode");
    }
}

TEST_F(Commands, SafeModeWords)
{
    // Two levels under the top, so the mode has to reach the whole subtree; the device above is
    // checked as well.
    ModelObject& below = child(child(top(), "a"), "b");
    struct Case {
        const char* word;
        bool ok;
        const char* result;
        int mode;
    };
    // The order matters, since each row starts from the mode the one before left. "synchronizing"
    // sets 1 first, so the refused "ON" and "Off" must leave 1 standing; starting from 0, a
    // refusal could not be told from a wrongly accepted "Off". A word is refused by returning
    // false with a text, not by an exception.
    const Case cases[] = {
        {"synchronizing", true, "ok", 1}, {"ON", false, "invalid mode", 1}, {"Off", false, "invalid mode", 1},
        {"on", true, "ok", 2},            {"off", true, "ok", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        AnyValue result;
        EXPECT_EQ(safeMode().execute({AnyValue(MString(c.word))}, result, kAdministratorAddress), c.ok);
        EXPECT_EQ(result.as<MString>(), c.result);
        EXPECT_EQ(below.getSafeMode(), c.mode);
        EXPECT_EQ(device.getSafeMode(), c.mode);
    }
    // Unlike an unknown word, a missing argument or one of another type throws.
    AnyValue result;
    EXPECT_THROW(safeMode().execute({}, result, kAdministratorAddress), std::out_of_range);
    EXPECT_THROW(safeMode().execute({AnyValue(3)}, result, kAdministratorAddress), AnyValueTypeException);
}

// Finding a command is not the right to run it: both act as their caller.
TEST_F(Commands, CommandsNeedWriteAccess)
{
    top().setSpecifiedRights({{1, 1, 0}, {0, 0xFFFF, 0}});
    top().propagateRights(ModelObject::freshRightsTable());
    // The guest can see the command, so the refusal that follows concerns running it, not finding
    // it.
    ASSERT_TRUE(top().hasCommand("safemode", kGuest));
    AnyValue result;
    EXPECT_THROW(safeMode().execute({AnyValue(MString("on"))}, result, kGuest), SecurityException);
    EXPECT_EQ(device.getSafeMode(), 0);

    ModelObject& a = child(top(), "a");
    parameter(a, 0, "gain");
    EXPECT_THROW(device.bumpCommand().executeOn(a, {AnyValue(MString("gain")), AnyValue(2)}, result, kGuest),
                 SecurityException);
    // The refusal comes before the step, so the gain still has its starting value of 1.
    EXPECT_EQ(a.findParameter("gain", kAdministratorAddress).getNumber(kAdministratorAddress, {}), 1.0);
}

TEST_F(Commands, Bump)
{
    ModelObject& a = child(top(), "a");
    parameter(a, 0, "gain");
    AnyValue result;
    EXPECT_TRUE(device.bumpCommand().executeOn(a, {AnyValue(MString("gain")), AnyValue(3)}, result,
                                               kAdministratorAddress));
    // Three steps take the gain from 1 to 2.5, which makes one step 0.5. The result is the value
    // after stepping, not the count of steps.
    EXPECT_EQ(result.as<float>(), 2.5f);
    // The top's child has a gain but the top itself has none: the lookup does not go down into
    // children.
    EXPECT_THROW(device.bumpCommand().executeOn(top(), {AnyValue(MString("gain")), AnyValue(1)}, result,
                                                kAdministratorAddress),
                 BadParameterException);
    EXPECT_THROW(device.bumpCommand().executeOn(a, {AnyValue(MString("gain")), AnyValue(MString("2"))}, result,
                                                kAdministratorAddress),
                 AnyValueTypeException);
    // Through execute it acts on the device, which holds no parameters.
    EXPECT_THROW(device.bumpCommand().execute({AnyValue(MString("gain")), AnyValue(1)}, result, kAdministratorAddress),
                 BadParameterException);
}

TEST_F(Commands, ABaseCommandIsCarriedOutByListeners)
{
    ModelObject& a = child(top(), "a");
    // Never added to the object's list, yet it runs: execute needs only the owner.
    ExecCommand plain(&a);
    std::vector<std::string> seen;
    // The listener sits on the device while the command runs on the child, so the event must climb
    // the tree and name the object it started from. What the listener writes to r is what the
    // caller of execute gets as result.
    device.listeners().add<ObjectEvent::ChildCommandExecuted>(
        device, this, [&](ModelObject& o, ExecCommand&, const std::vector<AnyValue>&, AnyValue& r, const GlobalAddress&) {
            seen.push_back(o.getName());
            r = AnyValue(7);
        });
    AnyValue result;
    EXPECT_TRUE(plain.execute({}, result, kAdministratorAddress));
    EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
    EXPECT_EQ(result.as<int>(), 7);
    // An object with no parent has nowhere to announce the command, so the call throws instead of
    // quietly doing nothing.
    ModelObject loose(0, "k", "loose");
    ExecCommand orphan(&loose);
    EXPECT_THROW(orphan.execute({}, result, kAdministratorAddress), ParentPoNotSetException);
}

// User names are matched with their case, and the message of the exception repeats the name that
// failed.
TEST(Users, BuiltInTable)
{
    EXPECT_EQ(findUserSession(builtInUsers(), "administrator"), 1);
    EXPECT_EQ(findUserSession(builtInUsers(), "guest"), 0);
    try {
        findUserSession(builtInUsers(), "Administrator");
        ADD_FAILURE();
    } catch (const UserNotFoundException& e) {
        EXPECT_STREQ(e.what(), "User not found : Administrator");
    }
}

// A command of a given name that adds itself to its owner.
class NamedCommand : public ExecCommand {
public:
    NamedCommand(ModelObject& owner, const char* name) : ExecCommand(&owner)
    {
        // Named before it is added, so the owner never lists it without a name.
        setName(name);
        owner.addExecCommand(this);
    }
};

TEST_F(Commands, AnObjectWithoutCommandsAnswersTheEmptyTableAndMakesNone)
{
    ModelObject& bare = child(top(), "bare");
    // The address is compared, not the contents: objects without commands share one empty table.
    // The same check is repeated after the lookups and listings, which must not have given the
    // object a table of its own.
    EXPECT_EQ(&bare.commandsAndEvents(), &ObjectCommands::none());
    EXPECT_FALSE(bare.hasCommand("run", kAdministratorAddress));
    EXPECT_THROW(bare.getCommand("run", kAdministratorAddress), XModelException);
    // The stale entry shows that listing replaces what the map held; were it only added to, the
    // entry would survive.
    std::map<std::string, ExecCommand*> commands{{"stale", nullptr}};
    bare.listCommands(commands, kAdministratorAddress);
    EXPECT_TRUE(commands.empty());
    std::map<std::string, ModelEvent*> events{{"stale", nullptr}};
    bare.listEvents(events, kAdministratorAddress);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(&bare.commandsAndEvents(), &ObjectCommands::none());
    EXPECT_EQ(ObjectCommands::none().count(), 0u);
    EXPECT_EQ(ObjectCommands::none().findCommand("run"), nullptr);
}

// Two commands may share a name. The search runs in the order of adding and stops at the first
// "run", while a listing fills a map by name, where the later "run" takes the place of the
// earlier. So the three commands give a count of 3 but only two listed entries.
TEST_F(Commands, TheTableFindsTheFirstOfANameAndListsTheLast)
{
    ModelObject& o = child(top(), "o");
    NamedCommand first(o, "run");
    NamedCommand stop(o, "stop");
    NamedCommand second(o, "run");
    const ObjectCommands& table = o.commandsAndEvents();
    EXPECT_EQ(table.commands(), (std::vector<ExecCommand*>{&first, &stop, &second}));
    EXPECT_TRUE(table.events().empty());
    EXPECT_EQ(table.count(), 3u);
    EXPECT_EQ(table.findCommand("run"), &first);
    EXPECT_EQ(table.findCommand("Run"), nullptr);
    EXPECT_EQ(table.findEvent("run"), nullptr);
    EXPECT_EQ(&o.getCommand("run", kAdministratorAddress), &first);

    std::map<std::string, ExecCommand*> listed;
    table.listCommands(listed);
    EXPECT_EQ(listed, (std::map<std::string, ExecCommand*>{{"run", &second}, {"stop", &stop}}));
    std::map<std::string, ExecCommand*> throughObject;
    o.listCommands(throughObject, kAdministratorAddress);
    EXPECT_EQ(throughObject, listed);
    // The map still holds the administrator's two entries, so finding it empty shows both that it
    // was cleared and that a guest is shown no commands here.
    o.listCommands(throughObject, kGuest);
    EXPECT_TRUE(throughObject.empty());
}

} // namespace exec_command_test
} // namespace XModel

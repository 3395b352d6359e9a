/*
 * Exercises signal-name propagation end to end: a test defines classes as text, makes objects,
 * wires their ports, builds the graph, then sets name or override parameters and reads back the
 * names that result. A name travels from a source's NameOut to the NameIn of the wired input, and
 * an override on that object turns it into the next NameOut. Classes must be defined before
 * objects of them are made, and a set before the graph is built is no test of propagation. Log
 * lines count as results too, so several tests clear the log after their setup.
 */
#include "processing/PO_SignalNaming.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Classes/MemberInfo.h"
#include "processing/testsupport/NamingFixture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

namespace XModel::signal_naming_test {
namespace {

using testsupport::NamingFixture;
using Props = NamingFixture::Properties;

constexpr const char* kControlOut = "XModel.SignalNaming.Control.Out";

// GoogleTest constructs a new fixture for each test, so the source class defined in the
// constructor is ready before every test body and need not be defined there again.
class SignalNaming : public ::testing::Test, public NamingFixture {
protected:
    SignalNaming()
    {
        // An output whose own name is authoritative.
        defineClass("velmor.test.Src", output(1, false, {{kControlOut, ""}}));
    }

    // A chain Src -> Stage X -> Stage Y with the override "$ (proc)" on X.
    void chain()
    {
        make("A", "velmor.test.Src");
        make("X", "velmor.test.Stage");
        make("Y", "velmor.test.Stage");
        // A failed ASSERT returns from chain() alone, not from the test that called it; the caller
        // then goes on with an unbuilt graph and fails in its own checks.
        ASSERT_TRUE(wire("A", "Out1", "X", "In1"));
        ASSERT_TRUE(wire("X", "Out1", "Y", "In1"));
        build();
        set("X", "Ovr1", "$ (proc)");
        set("Y", "Ovr1", "$");
    }
};

// The cast gives null both when nothing was created and when the type id led to a creator of
// another class, so one check covers both.
TEST_F(SignalNaming, TheCreatorOfItsTypeIdMakesIt)
{
    std::unique_ptr<ModelObject> made = classRegistryOf(context).createObject(PO_SignalNaming::kTypeId, "n", "", false);
    EXPECT_NE(dynamic_cast<PO_SignalNaming*>(made.get()), nullptr);
}

// In an override "$" stands for the incoming name: "Vox" through "$ (proc)" leaves X as "Vox
// (proc)", and the plain "$" on Y hands that on unchanged.
TEST_F(SignalNaming, ANameFlowsDownstreamThroughAnOverride)
{
    chain();
    set("A", "NameOut1", "Vox");
    EXPECT_EQ(text("X", "NameIn1"), "Vox");
    EXPECT_EQ(text("X", "NameOut1"), "Vox (proc)");
    EXPECT_EQ(text("Y", "NameIn1"), "Vox (proc)");
    EXPECT_EQ(text("Y", "NameOut1"), "Vox (proc)");
    // The ports carry the names as labels.
    EXPECT_EQ(object("Y").getInputPort("In1").label, "Vox (proc)");
}

// Plain's output is declared without an override parameter, so the incoming "Vox" stops at
// NameIn1. The graph still links the output to its input, which the last check reads through the
// node.
TEST_F(SignalNaming, AnOutputWithoutOverrideKeepsItsNameButKnowsItsInput)
{
    defineClass("velmor.test.Plain", input(1) + output(1, false));
    make("A", "velmor.test.Src");
    make("X", "velmor.test.Plain");
    ASSERT_TRUE(wire("A", "Out1", "X", "In1"));
    PO_SignalNaming& n = build();
    set("X", "NameOut1", "Kept");
    set("A", "NameOut1", "Vox");
    EXPECT_EQ(text("X", "NameIn1"), "Vox");
    EXPECT_EQ(text("X", "NameOut1"), "Kept");
    EXPECT_EQ(n.nodeOf(&p("X", "NameOut1"))->getUpstreamSink(), &p("X", "NameIn1"));
}

// In the pattern "#:~/$", "#" becomes the object name, "~" the port name and "$" the incoming
// name. "Vox" at In3 of Mix thus gives "Mix:In3/Vox". With the port name overridden the same
// pattern gives "Lead:Lead/Vox", where the first Lead is the object and the second the port.
TEST_F(SignalNaming, ControlInputPatternsNameThePortAndTheirOverride)
{
    const Props pattern{{"XModel.SignalNaming.Control.In", "#:~/$"}};
    Props lead = pattern;
    lead.emplace_back("XModel.SignalNaming.PortName.Override", "Lead");
    defineClass("velmor.test.Mix", input(1) + input(2) + input(3, pattern) + output(1, true));
    defineClass("velmor.test.LeadMix", input(1) + input(2) + input(3, lead) + output(1, true));
    make("A", "velmor.test.Src");
    make("Mix", "velmor.test.Mix");
    make("Lead", "velmor.test.LeadMix");
    ASSERT_TRUE(wire("A", "Out1", "Mix", "In3"));
    ASSERT_TRUE(wire("A", "Out1", "Lead", "In3"));
    // The "$" override on Mix would show any name that reached its output, which gives the empty
    // NameOut1 checked at the end its meaning.
    PO_SignalNaming& n = build();
    set("Mix", "Ovr1", "$");
    set("A", "NameOut1", "Vox");
    EXPECT_EQ(text("Mix", "NameIn3"), "Mix:In3/Vox");
    EXPECT_EQ(text("Lead", "NameIn3"), "Lead:Lead/Vox");
    EXPECT_EQ(n.composeControlInName(p("Mix", "NameIn3"), 2, "Vox"), "Mix:In3/Vox");
    // A control input passes no name on.
    EXPECT_EQ(text("Mix", "NameOut1"), "");
}

// The log is cleared once the loop stands, so the count of one covers just the propagation started
// by the set. Both names must have arrived although the walk is cut off at the cycle.
TEST_F(SignalNaming, AFeedbackLoopIsReportedOnceAndEnds)
{
    feedbackLoop();
    log.clear();
    set("X", "NameIn1", "Loop");
    EXPECT_EQ(logged("Cyclic signal name propagation detected."), 1u);
    EXPECT_EQ(text("Y", "NameIn1"), "Loop");
    EXPECT_EQ(text("X", "NameIn1"), "Loop");
}

// A crossover count of 3 gives each input position three outputs. In2 is the second position, so
// it skips Out1 to Out3 and feeds Out4, Out5 and Out6. Under the plain rule of equal indices it
// would have named Out2 instead.
TEST_F(SignalNaming, ACrossoverInputFeedsItsGroupOfOutputs)
{
    std::string body = input(1) + input(2, {{"XModel.SignalNaming.Crossover.In", "3"}});
    for (int k = 1; k <= 6; ++k)
        body += output(k, true);
    defineClass("velmor.test.Crossover", body);
    make("C", "velmor.test.Crossover");
    build();
    for (int k = 1; k <= 6; ++k)
        set("C", "Ovr" + std::to_string(k), "$");
    set("C", "NameIn2", "Bass");
    // The index is streamed into the failure message, since all six checks share one line.
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(text("C", "NameOut" + std::to_string(k)), k >= 4 ? "Bass" : "") << k;
}

// The text "three" cannot be read as a count, so the message is due at build time, before any name
// is set. Later changes on that input must not throw because of it.
TEST_F(SignalNaming, ABadCrossoverTextIsReportedWhenBuiltAndLeftOut)
{
    defineClass("velmor.test.BadCrossover",
                input(1, {{"XModel.SignalNaming.Crossover.In", "three"}}) + output(1, true) + output(2, true));
    make("C", "velmor.test.BadCrossover");
    build();
    EXPECT_TRUE(loggedStart("crossover count [three] is no number"));
    set("C", "Ovr1", "$");
    EXPECT_NO_THROW(set("C", "NameIn1", "Kick"));
    // Without its crossover the input feeds the output of its own index.
    EXPECT_EQ(text("C", "NameOut1"), "Kick");
    EXPECT_EQ(text("C", "NameOut2"), "");
}

// Outputs that name the same selector share one node, found through the selector parameter. Its
// index is 4, that of its first output, and its two slots are the outputs in the group. Selector
// values count from 1, so value v gives the output at position q the input with index (v - 1) * 2
// + q.
TEST_F(SignalNaming, ASelectorGroupTakesTheInputsOfItsPosition)
{
    const Props in{{"XModel.SignalNaming.Selector.In", ""}};
    const Props sel{{"XModel.SignalNaming.Selector.Out", "Sel"}, {"XModel.SignalNaming.Slots", "2"}};
    std::string body = number("Sel");
    for (int k = 1; k <= 4; ++k)
        body += input(k, in);
    // Outputs 1-4 have no selector; outputs 5 and 6 (indices 4, 5) form a group.
    for (int k = 1; k <= 6; ++k)
        body += output(k, true, k >= 5 ? sel : Props{});
    defineClass("velmor.test.Selector", body);
    make("S", "velmor.test.Selector");
    PO_SignalNaming& n = build();
    const PO_SignalNaming::Wire* group = n.nodeOf(&p("S", "Sel"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isSelector());
    EXPECT_EQ(group->getIndex(), 4);
    EXPECT_EQ(group->getSlots(), 2);
    for (int k = 5; k <= 6; ++k)
        set("S", "Ovr" + std::to_string(k), "$ sel");
    // Names carry the zero-based index while ports count from one, so NameIn3 holds "I2".
    for (int k = 1; k <= 4; ++k)
        set("S", "NameIn" + std::to_string(k), "I" + std::to_string(k - 1));
    // With value 2 the group starts at input index (2 - 1) * 2 = 2: Out5 takes "I2" from In3 and
    // Out6 takes "I3" from In4.
    p("S", "Sel").setFromNumber(2, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(text("S", "NameOut5"), "I2 sel");
    EXPECT_EQ(text("S", "NameOut6"), "I3 sel");
    // Zero selects no input. The incoming name is then empty, and the override "$ sel" leaves just
    // its fixed part with the leading blank.
    p("S", "Sel").setFromNumber(0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(text("S", "NameOut5"), " sel");
    EXPECT_EQ(text("S", "NameOut6"), " sel");
}

// Both outputs carry the slot count "0", yet they belong to one group, so one warning is expected
// rather than two.
TEST_F(SignalNaming, ASlotCountBelowOneCountsAsOneWithOneWarning)
{
    const Props sel{{"XModel.SignalNaming.Selector.Out", "Sel"}, {"XModel.SignalNaming.Slots", "0"}};
    defineClass("velmor.test.ZeroSlots", number("Sel") + input(1, {{"XModel.SignalNaming.Selector.In", ""}}) +
                                             input(2, {{"XModel.SignalNaming.Selector.In", ""}}) +
                                             output(1, true, sel) + output(2, true, sel));
    make("S", "velmor.test.ZeroSlots");
    PO_SignalNaming& n = build();
    const PO_SignalNaming::Wire* group = n.nodeOf(&p("S", "Sel"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getSlots(), 1);
    std::size_t warnings = 0;
    // A position of 0 from rfind means the line starts with the text, so whatever follows the
    // prefix does not matter.
    for (const auto& l : log.snapshot())
        warnings += l.text.rfind("slot count [0] is below 1", 0) == 0 ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
    set("S", "Ovr1", "$");
    set("S", "NameIn2", "Two");
    // With one slot, value 2 leads to input index (2 - 1) * 1 + 0 = 1, which is In2. Its name was
    // set before the selector moved, so the switch itself must fetch it.
    EXPECT_NO_THROW(p("S", "Sel").setFromNumber(2, kAdministratorAddress, {.notify = true}));
    EXPECT_EQ(text("S", "NameOut1"), "Two");
}

// With business logic off, a changed override is still applied, but with an empty incoming name:
// "quiet $" gives "quiet ". Nothing is handed downstream, and a new name at A does not reach X.
TEST_F(SignalNaming, WithBusinessLogicOffOnlyOverridesFollow)
{
    chain();
    set("A", "NameOut1", "Vox");
    sn->setBusinessLogicEnabled(false);
    set("X", "Ovr1", "quiet $");
    EXPECT_EQ(text("X", "NameOut1"), "quiet ");
    EXPECT_EQ(text("Y", "NameIn1"), "Vox (proc)");
    set("A", "NameOut1", "Lead");
    EXPECT_EQ(text("X", "NameIn1"), "Vox");
    sn->setBusinessLogicEnabled(true);
    set("A", "NameOut1", "Bass");
    // The override written while the logic was off is the one in force now, so "Bass" arrives at Y
    // as "quiet Bass".
    EXPECT_EQ(text("Y", "NameIn1"), "quiet Bass");
}

TEST_F(SignalNaming, LeavingSafeModeReplaysTheNamesFromTheRoots)
{
    make("X", "velmor.test.Stage");
    make("Y", "velmor.test.Stage");
    ASSERT_TRUE(wire("X", "Out1", "Y", "In1"));
    build();
    set("X", "Ovr1", "$");
    // In safe mode X takes the name but does not pass it on. No set follows the return to 0, so
    // the name at Y can come from the replay alone.
    sn->setSafeMode(1);
    set("X", "NameIn1", "Kick");
    EXPECT_EQ(text("Y", "NameIn1"), "");
    sn->setSafeMode(0);
    // X's input feeds nothing upstream: it is a root, and its name goes on.
    EXPECT_EQ(text("Y", "NameIn1"), "Kick");
}

// Nodes refer to parameters by address, so a graph that outlived its container would point at
// destroyed objects. The naming object itself survives the removal, and its print command must
// still succeed with an empty list.
TEST_F(SignalNaming, RemovingTheContainerForgetsTheGraph)
{
    chain();
    ModelObject& audio = *d.top().findObjectByPath("Audio", kAdministratorAddress);
    d.top().removeChild(audio.getObjectId(), true);
    EXPECT_FALSE(sn->isGraphBuilt());
    EXPECT_EQ(sn->nodeCount(), 0u);
    AnyValue result{MNull()};
    EXPECT_TRUE(sn->getCommand("print", kAdministratorAddress).execute({}, result, kAdministratorAddress));
    EXPECT_EQ(result.as<MString>(), "[]\n");
}

// The rule "1|Route" means entry 1 of the parameter Route. Both inputs name that entry, so their
// names are joined with a slash in one label, and an empty name is shown as "No Name" to keep its
// place.
TEST_F(SignalNaming, NamesLabelTheEnumerationEntriesTheirRulesName)
{
    const Props rule{{"XModel.SignalNaming.SetEnum", "1|Route"}};
    defineClass("velmor.test.Labels", number("Route", {"a", "b", "c"}) + input(1, rule) + input(2, rule) + output(1, true));
    make("L", "velmor.test.Labels");
    build();
    set("L", "NameIn1", "A");
    set("L", "NameIn2", "B");
    EXPECT_EQ(p("L", "Route").getEnumList().at(1), "A/B");
    set("L", "NameIn1", "");
    EXPECT_EQ(p("L", "Route").getEnumList().at(1), "No Name/B");
}

TEST_F(SignalNaming, MalformedEnumerationRulesAreReported)
{
    struct Case {
        const char* rule;
        const char* line;
    };
    // In order: a rule without a target path, a path with an unclosed bracket, a path that leads
    // to no parameter, and index 7 for an enumeration whose three entries end at index 2.
    const Case cases[] = {
        {"3", "SetEnum parsing error: [E/NameIn1"},
        {"3|A[1", "SetEnum parsing error: [E/NameIn1"},
        {"1|Nowhere", "SetEnum parameter path: [/Audio/E/Nowhere] not found"},
        // An entry the target lacks is refused once, when the node is made.
        {"7|Route", "SetEnum index 7 is outside the enumeration of [/Audio/E/Route]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every round needs a class name of its own, because the rule text is part of the class
        // body.
        const std::string className = "velmor.test.Rule" + std::to_string(n++);
        defineClass(className,
                    number("Route", {"a", "b", "c"}) + input(1, {{"XModel.SignalNaming.SetEnum", c.rule}}) + output(1, true));
        log.clear();
        // In the first round nothing has been built and there is no E yet. Later rounds must
        // delete it before the same path can be used again.
        if (sn != nullptr)
            manager().deleteObject("/Audio/E", kAdministratorAddress);
        make("E", className);
        build();
        EXPECT_TRUE(loggedStart(c.line)) << c.rule;
        EXPECT_NO_THROW(set("E", "NameIn1", "Named")) << c.rule;
        // A refused rule must leave the entry it might have touched as defined, even after the
        // input gets a name.
        EXPECT_EQ(p("E", "Route").getEnumList().at(1), "b") << c.rule;
    }
}

// Keys compare as text, not as numbers: at the first differing byte '1' comes before '2', so
// NameOut10 precedes NameOut2. The class declares output 2 first, so declaration order would give
// the opposite result.
TEST_F(SignalNaming, RootsAreOrderedByTheirKeysBytes)
{
    defineClass("velmor.test.Two", output(2, false, {{kControlOut, ""}}) + output(10, false, {{kControlOut, ""}}));
    make("A", "velmor.test.Two");
    PO_SignalNaming& n = build();
    std::vector<std::string> keys;
    for (const auto& [key, root] : n.collectRoots())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"A/NameOut10", "A/NameOut2"}));
}

// X and F are made and wired after the build, with no second build, so the graph has to take them
// in as they appear. Deleting A must clear its name downstream and also drop the source link,
// which would otherwise point at a destroyed parameter.
TEST_F(SignalNaming, ObjectsAddedAndRemovedLaterFollowTheGraph)
{
    defineClass("velmor.test.Fixed", input(1, {{"XModel.SignalNaming.NameIn.Override", "fixed $"}}) + output(1, true));
    make("A", "velmor.test.Src");
    PO_SignalNaming& n = build();
    make("X", "velmor.test.Stage");
    make("F", "velmor.test.Fixed");
    ASSERT_NE(n.nodeOf(&p("X", "NameIn1")), nullptr);
    ASSERT_TRUE(wire("A", "Out1", "X", "In1"));
    ASSERT_TRUE(wire("A", "Out1", "F", "In1"));
    set("A", "NameOut1", "Vox");
    EXPECT_EQ(text("X", "NameIn1"), "Vox");
    EXPECT_EQ(text("F", "NameIn1"), "fixed Vox");
    ASSERT_TRUE(manager().deleteObject("/Audio/A", kAdministratorAddress));
    EXPECT_EQ(text("X", "NameIn1"), "");
    EXPECT_EQ(text("F", "NameIn1"), "fixed ");
    EXPECT_EQ(n.nodeOf(&p("X", "NameIn1"))->getSource(), nullptr);
}

// Nothing is set after the rename, so the new text must come from the rename itself. "#" in the
// override stands for the object name.
TEST_F(SignalNaming, ARenamedObjectRewritesItsPatternNames)
{
    make("X", "velmor.test.Stage");
    build();
    set("X", "Ovr1", "# out");
    EXPECT_EQ(text("X", "NameOut1"), "X out");
    ASSERT_TRUE(manager().renameObject("/Audio/X", "Z", kAdministratorAddress));
    EXPECT_EQ(text("Z", "NameOut1"), "Z out");
}

// "Vox" is written while the graph is gone and must not reach X. The creation-complete passes
// build the graph again, and the next change flows as before.
TEST_F(SignalNaming, AfterPruningChangesAreIgnoredUntilTheNextBuild)
{
    chain();
    log.clear();
    sn->onModelPruningBegin();
    EXPECT_EQ(logged("Processing Graph Has Changed (model pruning begin)"), 1u);
    set("A", "NameOut1", "Vox");
    EXPECT_EQ(text("X", "NameIn1"), "");
    d.device->runCreationCompletePasses();
    set("A", "NameOut1", "Lead");
    EXPECT_EQ(text("X", "NameIn1"), "Lead");
}

// chain() has already built the graph once. The texts are compared as a whole list, so a missing,
// repeated or reordered message fails the test.
TEST_F(SignalNaming, ASecondPassRebuildsTheGraph)
{
    chain();
    log.clear();
    d.device->runCreationCompletePasses();
    const auto lines = log.snapshot();
    std::vector<std::string> texts;
    for (const auto& l : lines)
        if (l.channel == "PO_SignalNaming" && l.text.rfind("Processing Graph", 0) == 0)
            texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Processing Graph Has Changed (model creation complete)",
                                               "Processing Graph", "Processing Graph Complete"}));
    set("A", "NameOut1", "Again");
    EXPECT_EQ(text("Y", "NameIn1"), "Again (proc)");
}

TEST_F(SignalNaming, WithoutAContainerNoGraphIsBuilt)
{
    defineClass("velmor.test.Naming", "<StringAttribute Name=\"Container\" Default=\"/Audio/Nothing\"/>");
    // This binds the existing creator to a class name whose Container default leads nowhere, so
    // the object finds no container when the passes run.
    classRegistryOf(context).findCreator(PO_SignalNaming::kTypeId)->registerAs(&context, "velmor.test.Naming");
    ASSERT_TRUE(manager().createObject("/Logic/N", "velmor.test.Naming", {}, kAdministratorAddress));
    auto& n = dynamic_cast<PO_SignalNaming&>(*d.top().findObjectByPath("Logic/N", kAdministratorAddress));
    d.device->runCreationCompletePasses();
    EXPECT_FALSE(n.isGraphBuilt());
    EXPECT_EQ(logged("Container not found"), 1u);
    EXPECT_EQ(logged("No container specified"), 1u);
}

// Inner can be reached both as a child of the naming object and as part of the box it names. If
// both ways handled a change, NameOut1 would be written twice, which a check of the final text
// alone would not reveal.
TEST_F(SignalNaming, ANamingObjectInsideItsContainerHandlesEachChangeOnce)
{
    // The naming object itself holds a stage, and stands in the box it names.
    defineClass("velmor.test.InnerNaming", "<StringAttribute Name=\"Container\" Default=\"/Audio\"/>"
                                           "<ProcessingObjectInstance Name=\"Inner\" ClassName=\"velmor.test.Stage\"/>");
    classRegistryOf(context).findCreator(PO_SignalNaming::kTypeId)->registerAs(&context, "velmor.test.InnerNaming");
    ModelObject& n = make("N", "velmor.test.InnerNaming");
    d.device->runCreationCompletePasses();
    n.setBusinessLogicEnabled(true);
    ModelObject& inner = n.findChild("Inner", kAdministratorAddress);
    inner.findParameter("Ovr1", kAdministratorAddress).setFromString("$", kAdministratorAddress, {.notify = true});
    ParameterBase& out = inner.findParameter("NameOut1", kAdministratorAddress);
    int writes = 0;
    // The listener is added after the override is set, so only writes caused by the NameIn1 change
    // are counted.
    d.device->listeners().add<ObjectEvent::ParameterChanged>(
        inner, this, [&](ParameterBase& changed, bool, const GlobalAddress&) { writes += &changed == &out ? 1 : 0; });
    inner.findParameter("NameIn1", kAdministratorAddress).setFromString("Vox", kAdministratorAddress, {.notify = true});
    // The listener holds references to local variables and must be gone before they leave scope.
    d.device->listeners().removeKey(this);
    EXPECT_EQ(out.toString(kAdministratorAddress, ControlLawStringFormat(), {}), "Vox");
    EXPECT_EQ(writes, 1);
}

// A repeated initialize must replace the commands rather than add to them. Running print
// afterwards shows that the one left in the list still works.
TEST_F(SignalNaming, ASecondInitializeKeepsOneLiveCommandOfEachName)
{
    PO_SignalNaming& n = build();
    MemberInfo info;
    n.initialize(nullptr, info, ModelObjectSettings());
    int traces = 0;
    int prints = 0;
    for (const ExecCommand* c : n.commandsAndEvents().commands()) {
        traces += c->getName() == "trace" ? 1 : 0;
        prints += c->getName() == "print" ? 1 : 0;
    }
    EXPECT_EQ(traces, 1);
    EXPECT_EQ(prints, 1);
    AnyValue result{MNull()};
    EXPECT_TRUE(n.getCommand("print", kAdministratorAddress).execute({}, result, kAdministratorAddress));
}

// Runs the work on a thread with a stack of the given size.
void onSmallStack(std::size_t bytes, void (*work)(void*), void* argument)
{
    struct Call {
        void (*work)(void*);
        void* argument;
    } call{work, argument};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* p) -> void* {
                      auto* c = static_cast<Call*>(p);
                      c->work(c->argument);
                      return nullptr;
                  },
                  &call),
              0);
    // Joining before the return keeps the local call structure alive for as long as the thread
    // reads it, and makes the thread's results visible to the caller.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// One mebibyte spread over 1000 stages leaves about 1048 bytes for each, so a walk that nests
// several calls per stage would overflow the stack. Only the propagation runs on the small stack;
// making and building the chain do not.
TEST_F(SignalNaming, AThousandStageChainRunsOnAOneMegabyteStack)
{
    constexpr int kStages = 1000;
    make("A", "velmor.test.Src");
    std::string previous = "A";
    for (int i = 0; i < kStages; ++i) {
        const std::string name = "S" + std::to_string(i);
        make(name, "velmor.test.Stage");
        ASSERT_TRUE(wire(previous, "Out1", name, "In1"));
        previous = name;
    }
    build();
    // The overrides are written without the notify option, so they are all in place before a
    // single change at A sends its name through the chain.
    for (int i = 0; i < kStages; ++i)
        p("S" + std::to_string(i), "Ovr1").setFromString("$", kAdministratorAddress, {});
    onSmallStack(
        std::size_t{1} << 20, [](void* self) { static_cast<SignalNaming*>(self)->set("A", "NameOut1", "Far"); },
        this);
    EXPECT_EQ(text("S999", "NameOut1"), "Far");
}

} // namespace
} // namespace XModel::signal_naming_test

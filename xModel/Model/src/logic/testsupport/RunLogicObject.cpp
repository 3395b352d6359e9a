/*
 * Builds a small wired network of logic objects from a byte string and steps it, holding each pass
 * to running three objects or throwing. The leading bytes choose the logic type, the pass count
 * and what each pass does, while the rest becomes class attributes and raw class XML. Order
 * matters: classes are parsed, creators are registered under the class names, then the container,
 * its objects and the wires are made, and the clock is replaced before the first step. A network
 * that cannot be built returns 0 early, without reaching inputTaken().
 */
#include "logic/testsupport/RunLogicObject.h"

#include "Address/LocalObjectAddress.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "logic/LogicContainer.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>

namespace XModel::testsupport {

namespace {

// The order is part of the input format, since the first byte modulo the table's size picks the
// entry. Byte 13 gives 13 % 11 = 2, the delay, so inserting or reordering entries changes what
// stored inputs run.
constexpr std::array<const char*, 11> kTypes = {
    "velmor.logic.pulse",          "velmor.logic.source",           "velmor.logic.delay",
    "velmor.logic.timeddelay",     "velmor.logic.singlepulsetrigger", "velmor.logic.countershifter",
    "velmor.logic.countertrigger", "velmor.logic.discrete-converter", "velmor.logic.percentage-converter",
    "velmor.logic.expression",     "velmor.logic.locate",
};

std::string floatParameter(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>";
}

// Milliseconds of one pass: short and long ticks, the largest a host may
// give, and negative ones.
std::int32_t passMilliseconds(std::uint8_t b)
{
    // The top three bits pick the scale and the low five the amount: 0x23 gives 3 * 100 = 300 ms,
    // 0x83 gives -3 ms, and every byte from 0xA0 up gives 100 ms.
    switch (b >> 5) {
    case 0: return b & 31;
    case 1: return (b & 31) * 100;
    case 2: return (b & 31) * 100000;
    case 3: return 0x7FFFFFFF - (b & 31);
    case 4: return -(b & 31);
    default: return 100;
    }
}

} // namespace

int runLogicObject(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    // Both header bytes are read without a further check, so shorter input has to leave here.
    if (size < 2 || size > kLogicObjectInputCap)
        return 0;
    const char* type = kTypes[data[0] % kTypes.size()];
    // The second byte asks for 1 to 16 passes, cut to the bytes that follow the header. A value of
    // 20 asks for 5, but an input of 5 bytes runs only 3, and one of 2 bytes runs none.
    const std::size_t passes = std::min<std::size_t>(1 + data[1] % 16, size - 2);
    const std::uint8_t* steps = data + 2;
    // Two 32-bit numbers, little-endian, as the class's first two
    // attributes: those that the timed and counting types read by id.
    // The counter-shifter reads a byte as its second.
    const bool byteSecond = std::string_view(type) == "velmor.logic.countershifter";
    std::size_t at = 2 + passes;
    std::string numbered;
    for (int n = 0; n < 2; ++n) {
        std::uint32_t bits = 0;
        // The position moves on even past the end, so missing bytes count as zero and the class
        // body below is then empty.
        for (int i = 0; i < 4; ++i, ++at)
            if (at < size)
                bits |= std::uint32_t(data[at]) << (8 * i);
        const bool asByte = n == 1 && byteSecond;
        // The byte form keeps only the lowest of the four bytes, though all four are consumed: 80
        // 01 00 00 becomes -128.
        const std::int32_t value = asByte ? static_cast<std::int8_t>(bits) : static_cast<std::int32_t>(bits);
        // The bounds span the whole integer type, so any number drawn from the input lies within
        // them.
        numbered += std::string(asByte ? "<ByteAttribute" : "<Attribute") + " Name=\"A" + std::to_string(n) +
                    (asByte ? "\" Min=\"-128\" Max=\"127\"" : "\" Min=\"-2147483648\" Max=\"2147483647\"") +
                    " Default=\"" + std::to_string(value) + "\"/>";
    }
    // The tail goes into the class text unescaped and unchecked. What the parser or the creators
    // throw over it, if a std::exception, ends the run in the catch below.
    const std::string body =
        numbered + (at < size ? std::string(reinterpret_cast<const char*>(data) + at, size - at) : std::string());

    // A context of its own for each input, so that no input's classes
    // reach the next.
    ModelFixture fixture;
    LibContext& context = fixture.context;
    const std::string logicClass = "velmor.fuzz.Logic";
    ModelFixture::TestDevice d = fixture.makeDevice("Dev");
    ObjectManager& manager = d.device->getObjectManager();
    fixture.add(d.top(), "velmor.test.Box", "Logic");
    try {
        CPOParser parser(&context);
        for (const auto& [name, text] : {
                 std::pair<std::string, std::string>{"velmor.logic.container", ""},
                 {"velmor.fuzz.Feed", "<Output Name=\"out\" Type=\"Any\"/>" + floatParameter("out")},
                 {logicClass, "<Input Name=\"in1\" Type=\"Any\"/><Input Name=\"in2\" Type=\"Any\"/>"
                                       "<Output Name=\"out1\" Type=\"Any\"/><Output Name=\"out2\" Type=\"Any\"/>" +
                                           floatParameter("in1") + floatParameter("in2") + floatParameter("out1") +
                                           floatParameter("out2") + body},
             }) {
            CPOClassInfo info;
            parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">" + text +
                                      "</ProcessingObject>");
        }
        classRegistryOf(context).findCreator("velmor.logic.dest")->registerAs(&context, "velmor.fuzz.Feed");
        classRegistryOf(context).findCreator(type)->registerAs(&context, logicClass);
        // The container comes first because the other three paths lie under it, and || stops at
        // the first refusal.
        if (!manager.createObject("/Logic/C", "velmor.logic.container", {}, kAdministratorAddress) ||
            !manager.createObject("/Logic/C/Feed", "velmor.fuzz.Feed", {}, kAdministratorAddress) ||
            !manager.createObject("/Logic/C/A", logicClass, {}, kAdministratorAddress) ||
            !manager.createObject("/Logic/C/B", logicClass, {}, kAdministratorAddress))
            return 0;
        // Feed drives A, and both outputs of A drive B. A's in2 gets no wire, so the pass loop can
        // set it directly. The results are not looked at: the check in the loop counts objects
        // run, not values carried.
        manager.createWire("/Logic/C/Feed", "out", "/Logic/C/A", "in1", kAdministratorAddress);
        manager.createWire("/Logic/C/A", "out1", "/Logic/C/B", "in1", kAdministratorAddress);
        manager.createWire("/Logic/C/A", "out2", "/Logic/C/B", "in2", kAdministratorAddress);
    } catch (const std::exception&) {
        return 0; // a class or an object refused
    }
    ModelObject& logic = d.top().findChild("Logic", kAdministratorAddress);
    auto* container = dynamic_cast<LogicContainer*>(&logic.findChild("C", kAdministratorAddress));
    REPLAY_REQUIRE(container != nullptr);
    if (container == nullptr)
        return 0;
    ModelObject& feed = container->findChild("Feed", kAdministratorAddress);
    ModelObject& a = container->findChild("A", kAdministratorAddress);
    std::int64_t nanos = 0;
    // Time is a local number that only the loop moves, so what the objects see of this clock
    // depends on the input alone.
    container->setSteadyClock([&nanos] { return nanos; });
    container->setManualStep(true);
    for (std::size_t i = 0; i < passes; ++i) {
        const std::int32_t ms = passMilliseconds(steps[i]);
        // Widened before multiplying, as 0x7FFFFFFF ms in nanoseconds needs 64 bits. Sixteen such
        // passes add up to about 3.4e16, well within range. A negative tick moves the clock back.
        nanos += std::int64_t(ms) * 1000000;
        try {
            // The two lowest bits set the levels and also belong to the milliseconds: byte 3 is a
            // 3 ms pass with both inputs high, byte 4 a 4 ms pass with both low.
            feed.findParameter("out", kAdministratorAddress)
                .setFromNumber((steps[i] & 1) ? 1.0 : 0.0, kAdministratorAddress, {.notify = true});
            a.findParameter("in2", kAdministratorAddress)
                .setFromNumber((steps[i] & 2) ? 1.0 : 0.0, kAdministratorAddress, {.notify = true});
            // Three stands for Feed, A and B, so adding an object to the network means changing
            // this count and the one in the catch.
            REPLAY_REQUIRE(container->step(ms) == 3);
        } catch (const std::exception&) {
            // The pass failed in one of the objects, after running them all.
            REPLAY_REQUIRE(container->runOrder().size() == 3);
        }
    }
    // Reached even when passes threw, since each pass catches its own std::exception and the loop
    // goes on.
    inputTaken();
    return 0;
}

} // namespace XModel::testsupport

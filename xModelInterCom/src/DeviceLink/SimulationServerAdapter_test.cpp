#include "Host/HostRequest.h"
#include "Link/ICMessageCodec.h"
#include "DeviceLink/SimulationServerAdapter.h"
#include "ParameterCore/ParameterFlags.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/DeviceLink/testsupport/AccessTree.h"
#include "xModelInterCom/src/Host/testsupport/HostSends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using Sent = testsupport::SentRecord;

// A device of the manager with its server side, the host link on and two
// accepted peers: 5 (binary) and -3 (JSON).
class SimulationServerAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        take();
        libRouterServiceActive(true);
        adapter.onAccept(5, "peer");
        adapter.onAccept(-3, "other");
    }
    void TearDown() override
    {
        take();
        libRouterServiceActive(false);
    }
    // Everything sent to the host so far, decoded in its connection's form.
    std::vector<Sent> take() { return testsupport::takeSentRecords(); }
    template <class Record>
    std::shared_ptr<Record> only(std::int32_t connection)
    {
        const auto sent = take();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.size() != 1)
            return nullptr;
        EXPECT_EQ(sent[0].connection, connection);
        EXPECT_EQ(sent[0].record->tag, Record::kTag);
        return std::static_pointer_cast<Record>(sent[0].record);
    }
    static ValueWithMembers value(AnyValue v) { return ValueWithMembers(std::move(v)); }
    static std::string text(const AnyValue& v) { return v.getTypeId() == TypeString ? v.as<MString>() : "<not text>"; }

    testsupport::LinkDevice dev;
    SimulationServerAdapter adapter{*dev.device, dev.handle};
};

TEST_F(SimulationServerAdapterTest, OnlyAcceptedConnectionsAreServed)
{
    adapter.get(9, "/Level", 0);
    EXPECT_TRUE(take().empty());
    adapter.onAccept(9, "late");
    adapter.get(9, "/Level", 0);
    EXPECT_TRUE(only<ICMessageGetRsp>(9));
    adapter.onClose(9);
    adapter.get(9, "/Level", 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(SimulationServerAdapterTest, GetAnswersInTheAskedFormatOnTheAskersEncoding)
{
    dev.gain->setFromNumber(5.0, internalAdminAddress, {});
    const struct {
        std::int32_t format;
        unsigned type;
        double number;
    } cases[] = {{0, TypeFloat32, 5.0}, {1, TypeFloat64, 0.5}, {2, TypeFloat64, 5.0}, {7, TypeULong64, 0.0}};
    for (const auto& c : cases) {
        for (const std::int32_t connection : {5, -3}) {
            adapter.get(connection, "/Mixer/Gain", c.format);
            const auto reply = only<ICMessageGetRsp>(connection);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->path, "/Mixer/Gain");
            EXPECT_EQ(reply->format, c.format);
            EXPECT_EQ(reply->value.value.getTypeId(), static_cast<int>(c.type)) << c.format;
            EXPECT_EQ(reply->value.value.toString(), AnyValue(c.number).toString()) << c.format;
        }
    }
    adapter.get(5, "/Mixer/Gain", 3);
    EXPECT_EQ(text(only<ICMessageGetRsp>(5)->value.value).substr(0, 1), "5");
}

TEST_F(SimulationServerAdapterTest, UnknownPathsAreAnsweredAndNeverSubscribed)
{
    adapter.get(5, "/Mixer/Nope", 0);
    auto reply = only<ICMessageGetRsp>(5);
    EXPECT_EQ(text(reply->value.value), "path-unknown");
    EXPECT_TRUE(reply->value.members.empty());
    adapter.subscribe(5, "/Mixer/Nope", 0);
    EXPECT_EQ(text(only<ICMessageSubscribeRsp>(5)->value.value), "path-unknown");
    EXPECT_EQ(adapter.subscriptions().size(), 0u);
}

TEST_F(SimulationServerAdapterTest, AnObjectReadsAsItsParametersByRelativePath)
{
    dev.trim->setFlags(ParameterFlag::WriteOnly, false);
    adapter.get(5, "/", 2);
    const auto reply = only<ICMessageGetRsp>(5);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value.value.getTypeId(), static_cast<int>(TypeULong64));
    std::vector<std::string> names;
    for (const auto& [name, member] : reply->value.members)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"/Level", "/Mixer/Gain", "/Mixer/Mode", "/Mixer/Trim"}));
    EXPECT_EQ(reply->value.members.at("/Mixer/Gain").getTypeId(), static_cast<int>(TypeFloat32));
    EXPECT_EQ(text(reply->value.members.at("/Mixer/Trim")), "is-write-only");
}

TEST_F(SimulationServerAdapterTest, SetWritesReadsBackAndRefusesReadOnly)
{
    adapter.set(5, "/Mixer/Gain", 2, value(AnyValue(7.0)));
    auto reply = only<ICMessageSetRsp>(5);
    EXPECT_EQ(reply->value.value.as<double>(), 7.0);
    EXPECT_EQ(dev.gain->getNumber(internalAdminAddress, {}), 7.0);

    adapter.subscribe(-3, "/Mixer", 2);
    take();
    dev.level->setFlags(ParameterFlag::ReadOnly, false);
    adapter.set(5, "/Level", 2, value(AnyValue(3.0)));
    EXPECT_EQ(text(only<ICMessageSetRsp>(5)->value.value), "is-read-only");

    adapter.set(5, "/Mixer/Gain", 9, value(AnyValue(1.0)));
    EXPECT_EQ(only<ICMessageSetRsp>(5)->value.value.as<double>(), 1.0) << "echoed";
    EXPECT_EQ(dev.gain->getNumber(internalAdminAddress, {}), 7.0);
}

TEST_F(SimulationServerAdapterTest, AnObjectWriteAnswersEachMember)
{
    ValueWithMembers sent(AnyValue(42));
    sent.members["Gain"] = AnyValue(4.0);
    sent.members["Bus"] = AnyValue(1.0);
    sent.members["Nothing"] = AnyValue(1.0);
    adapter.set(5, "/Mixer", 2, sent);
    const auto reply = only<ICMessageSetRsp>(5);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value.value.toString(), "42");
    EXPECT_EQ(reply->value.members.at("Gain").as<double>(), 4.0);
    EXPECT_EQ(text(reply->value.members.at("Bus")), "path-not-parameter");
    EXPECT_EQ(text(reply->value.members.at("Nothing")), "path-unknown");
    EXPECT_EQ(dev.gain->getNumber(internalAdminAddress, {}), 4.0);
}

TEST_F(SimulationServerAdapterTest, ChangesArePublishedToEveryMatchingSubscription)
{
    adapter.subscribe(5, "/Mixer/Gain", 2);
    adapter.subscribe(5, "/Mixer/Gain", 2);
    adapter.subscribe(-3, "/Mixer", 0);
    take();
    adapter.set(5, "/Mixer/Gain", 1, value(AnyValue(0.25)));
    auto sent = take();
    ASSERT_EQ(sent.size(), 4u) << "three publishes and the reply";
    std::vector<std::int32_t> connections;
    for (const auto& s : sent)
        if (s.record->tag == "publish") {
            connections.push_back(s.connection);
            const auto& publish = static_cast<const ICMessagePublish&>(*s.record);
            EXPECT_EQ(publish.path, "/Mixer/Gain");
            if (publish.format == 2) {
                EXPECT_EQ(publish.value.value.as<double>(), 2.5) << "the number, not the position";
            }
        }
    EXPECT_EQ(connections, (std::vector<std::int32_t>{-3, 5, 5}));

    adapter.set(5, "/Mixer/Gain", 2, value(AnyValue(2.5)));
    EXPECT_EQ(take().size(), 1u) << "an unchanged value publishes nothing";
}

// A format no read knows is answered as a get in it gives and kept by no
// entry, on a parameter and on an object path alike.
TEST_F(SimulationServerAdapterTest, SubscribeInAnUnknownFormatKeepsNothing)
{
    for (const char* path : {"/Mixer/Gain", "/"}) {
        for (const std::int32_t format : {4, 7, -1, 19999}) {
            adapter.subscribe(5, path, format);
            const auto reply = only<ICMessageSubscribeRsp>(5);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->format, format);
            EXPECT_EQ(reply->value.value.getTypeId(), static_cast<int>(TypeULong64)) << path << " " << format;
        }
    }
    EXPECT_EQ(adapter.subscriptions().size(), 0u);
    adapter.set(5, "/Mixer/Gain", 2, value(AnyValue(4.5)));
    EXPECT_EQ(take().size(), 1u) << "the reply only, no publish";
}

// Each kept subscription is one more publish of every change, so the ones
// of one connection to one path are bounded whatever their formats; the
// bound is the device's setting.
TEST_F(SimulationServerAdapterTest, EqualSubscriptionsOfOneConnectionStopAtTheirBound)
{
    constexpr auto kDefault = static_cast<std::size_t>(SimulationServerAdapter::kDefaultMaxDuplicateSubscriptions);
    struct Case {
        const char* what;
        bool set;
        AnyValue setting;
        std::size_t kept;
    };
    const Case cases[] = {
        {"the default", false, AnyValue(), kDefault},
        {"a number", true, AnyValue(std::int32_t(3)), 3},
        {"a text from a class file", true, AnyValue(MString("5")), 5},
        {"a text that is no number keeps the default", true, AnyValue(MString("5x")), kDefault},
    };
    for (const Case& c : cases) {
        testsupport::LinkDevice own;
        if (c.set)
            own.device->getRootObject().setProperty(SimulationServerAdapter::kMaxDuplicateSubscriptionsSetting,
                                                    c.setting);
        SimulationServerAdapter server{*own.device, own.handle};
        server.onAccept(5, "peer");
        server.onAccept(6, "another");
        take();
        const std::size_t tries = c.kept + 1000;
        // The known formats in turn: a peer changing format does not pass
        // the bound.
        for (std::size_t i = 0; i < tries; ++i)
            server.subscribe(5, "/Mixer/Gain", static_cast<std::int32_t>(i % 4));
        const auto replies = take();
        ASSERT_EQ(replies.size(), tries) << c.what;
        const auto& last = static_cast<const ICMessageSubscribeRsp&>(*replies.back().record);
        EXPECT_EQ(text(last.value.value), "subscription-limit") << c.what;
        EXPECT_EQ(server.subscriptions().size(), c.kept) << c.what;
        // Another connection, or another path, is not an equal one.
        server.subscribe(6, "/Mixer/Gain", 2);
        server.subscribe(5, "/Mixer", 2);
        EXPECT_EQ(server.subscriptions().size(), c.kept + 2) << c.what;
        // One taken back makes room for one, in any format.
        server.unsubscribe(5, "/Mixer/Gain", 0);
        server.subscribe(5, "/Mixer/Gain", 2);
        server.subscribe(5, "/Mixer/Gain", 2);
        EXPECT_EQ(server.subscriptions().size(), c.kept + 2) << c.what;
        take();
        server.set(5, "/Mixer/Gain", 2, value(AnyValue(3.5)));
        EXPECT_EQ(take().size(), c.kept + 2 + 1) << c.what << ": one publish per kept entry and the reply";
    }
}

TEST_F(SimulationServerAdapterTest, UnsubscribeTakesOnlyTheAskersOwnEntry)
{
    adapter.subscribe(5, "/Mixer/Gain", 0);
    adapter.subscribe(-3, "/Mixer/Gain", 0);
    adapter.subscribe(-3, "/Mixer/Gain", 0);
    take();
    adapter.unsubscribe(-3, "/Mixer/Gain", 0);
    EXPECT_TRUE(only<ICMessageUnsubscribeRsp>(-3));
    adapter.set(5, "/Mixer/Gain", 2, value(AnyValue(6.0)));
    std::vector<std::int32_t> publishedTo;
    for (const auto& s : take())
        if (s.record->tag == "publish")
            publishedTo.push_back(s.connection);
    EXPECT_EQ(publishedTo, (std::vector<std::int32_t>{5, -3}));

    adapter.onClose(-3);
    EXPECT_EQ(adapter.subscriptions().size(), 1u);
}

TEST_F(SimulationServerAdapterTest, AWriteOnlyParameterPublishesItsErrorWord)
{
    dev.trim->setFlags(ParameterFlag::WriteOnly, false);
    adapter.subscribe(5, "/Mixer", 0);
    take();
    adapter.set(5, "/Mixer/Trim", 2, value(AnyValue(3.0)));
    const auto sent = take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record->tag, "publish");
    EXPECT_EQ(text(static_cast<const ICMessagePublish&>(*sent[0].record).value.value), "is-write-only");
    EXPECT_EQ(text(static_cast<const ICMessageSetRsp&>(*sent[1].record).value.value), "is-write-only");
}

TEST_F(SimulationServerAdapterTest, ExecRunsACommandOfTheTopObject)
{
    testsupport::ScriptedCommand pair(dev.top, "join", true, AnyValue(1.5));
    pair.addArgument("first", TypeString);
    pair.addArgument("second", TypeLong);
    testsupport::ScriptedCommand failing(dev.top, "refuse", false, AnyValue(MString("busy")));
    const struct {
        const char* command;
        MDString args;
        const char* answer;
    } cases[] = {
        {"join", MDString{"a", "12", "extra"}, "1.5"},
        {"refuse", MDString{}, "error: busy"},
        {"half", MDString{}, "error: unknown command"},
    };
    for (const auto& c : cases) {
        adapter.exec(-3, "/ignored", c.command, c.args);
        const auto reply = only<ICMessageExecRsp>(-3);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error, c.answer) << c.command;
    }
    ASSERT_EQ(pair.lastArguments.size(), 2u) << "texts beyond the declared arguments are ignored";
    EXPECT_EQ(pair.lastArguments[1].as<std::int32_t>(), 12);
}

} // namespace
} // namespace XModel

#include "messages/Identify.h"
#include "messages/Locate.h"
#include "messages/Disco.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageSignalData.h"
#include "messages/MessageSignalMap.h"
#include "messages/MultiSetGetWorker.h"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include <memory>

using namespace Quintrel;

TEST(MessageFactoryMap, EveryWordMakesItsClass)
{
    const auto& map = MessageFactoryMap::Map();
    for (const auto& [word, factory] : map) {
        std::unique_ptr<Message> m(factory());
        ASSERT_NE(m, nullptr) << word;
        EXPECT_EQ(m->CommandName(), word);
        std::unique_ptr<Message> again(m->Instantiate());
        EXPECT_EQ(again->CommandName(), word);
        EXPECT_NE(m->ParameterNames(), nullptr) << word;
        EXPECT_EQ(MessageFactoryMap::Find(word), MessageFactoryMap::Find(word));
    }
    EXPECT_EQ(map.size(), 42u);
}

TEST(MessageFactoryMap, MultiValueWordsCheckStructure)
{
    struct Case {
        const char* word;
        bool check;
    };
    for (const Case& c : {Case{"get", true}, Case{"set", true}, Case{"publish", true}, Case{"subscribe", false},
                          Case{"unsubscribe", false}}) {
        std::unique_ptr<Message> m(MessageFactoryMap::Create(c.word));
        auto* worker = dynamic_cast<MultiSetGetWorker*>(m.get());
        ASSERT_NE(worker, nullptr) << c.word;
        EXPECT_EQ(worker->StructureCheck(), c.check) << c.word;
    }
}

TEST(MessageFactoryMap, LookupIsExact)
{
    const auto size = MessageFactoryMap::Map().size();
    for (const char* word : {"Disco", "DISCO", "@disco", "disco ", "", "nosuch"}) {
        EXPECT_EQ(MessageFactoryMap::Find(word), nullptr) << word;
        EXPECT_EQ(MessageFactoryMap::Create(word), nullptr) << word;
    }
    EXPECT_EQ(MessageFactoryMap::Map().size(), size);
    EXPECT_NE(MessageFactoryMap::Find("disco"), nullptr);
}

TEST(MessageFactoryMap, BaseKinds)
{
    struct Case {
        const char* word;
        MESSAGE_TYPE type;
    };
    for (const Case& c : {Case{"disco", IN_ORDER}, Case{"reboot", FIXED_ORDER}, Case{"exec", FIXED_ORDER},
                          Case{"block", FIXED_ORDER}}) {
        std::unique_ptr<Message> m(MessageFactoryMap::Create(c.word));
        EXPECT_EQ(m->MessageType(), c.type) << c.word;
    }
}

TEST(DiscoveryMessages, CompareStructureAndSeeds)
{
    Disco disco;
    std::unique_ptr<Message> identify(MessageFactoryMap::Create("identify"));
    struct Upper : Disco {
        std::string CommandName() const override { return "DISCO"; }
    } upper;
    EXPECT_TRUE(disco.CompareStructure(upper));
    EXPECT_FALSE(disco.CompareStructure(*identify));
    EXPECT_FALSE(identify->CompareStructure(disco));
    EXPECT_EQ(disco.ParameterCount(), 0u);
    EXPECT_EQ(disco.AllParameterNames().size(), 27u);
    // Seeded classes read as "not set" until a real value arrives.
    EXPECT_EQ(identify->ParameterCount(), 5u);
    EXPECT_EQ(identify->GetParamValue("guid"), "");
    Disco copy(disco);
    EXPECT_EQ(copy.Build(true), disco.Build(true));
}

TEST(DiscoveryMessages, SetDeviceParameters)
{
    struct IdentityRecord {
        std::string guid = "g", mac = "aa:bb:cc:dd:ee:ff", name = "n";
        boost::asio::ip::address address = boost::asio::ip::make_address("fe80::1");
        uint16_t port = 4197;
    } identity;
    Identify id;
    id.SetDeviceParameters(identity, true);
    EXPECT_TRUE(id.GetIsReply());
    EXPECT_EQ(id.Build(false),
              "@identify {\"guid\":\"g\",\"ip\":\"fe80::1\",\"mac\":\"aa:bb:cc:dd:ee:ff\",\"name\":\"n\",\"port\":4197}\n");
    struct LocateRecord {
        std::string guid = "g", mac = "m", name = "n";
        int64_t timeout = -1;
    } locate;
    Locate loc;
    loc.SetParameter("ip", "10.0.0.1");
    loc.SetDeviceParameters(locate, false);
    EXPECT_STREQ(loc.GetParameter("timeout"), "-1");
    EXPECT_STREQ(loc.GetParameter("ip"), "10.0.0.1");
    EXPECT_EQ(loc.Build(true), "locate {\"guid\":\"g\",\"ip\":\"10.0.0.1\",\"mac\":\"m\",\"name\":\"n\"}\n");
}

TEST(MessageSignalMap, FindAddRemove)
{
    MessageSignal first, second;
    MessageSignalMap map;
    AddMessageSignalMapEntry(map, MessageSignalMapEntry("Subscribe", &first, MessageFactoryMap::Find("disco")));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "subscribe");
    for (const char* word : {"subscribe", "Subscribe", "@SUBSCRIBE"})
        EXPECT_EQ(FindMessageSignalMapEntry(map, word)._signal, &first) << word;
    for (const char* word : {"@@subscribe", "subscribe ", ""})
        EXPECT_TRUE(FindMessageSignalMapEntry(map, word).IsEmpty()) << word;

    AddMessageSignalMapEntry(map, MessageSignalMapEntry("subscribe", &second, nullptr));
    EXPECT_EQ(FindMessageSignalMapEntry(map, "subscribe")._signal, &second);
    EXPECT_EQ(FindMessageSignalMapEntry(map, "subscribe")._factory, nullptr);

    int marker = 0;
    SetMessageSignalMapEntryValue(map, "@Subscribe", &marker);
    EXPECT_EQ(FindMessageSignalMapEntry(map, "subscribe")._value, &marker);
    SetMessageSignalMapEntryValue(map, "absent", &marker);
    EXPECT_EQ(map.size(), 1u);

    AddMessageSignalMapEntry(map, MessageSignalMapEntry("alpha", &first, nullptr));
    const auto list = ListMessageSignalMapEntries(map);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]._word, "alpha");
    EXPECT_EQ(list[1]._word, "subscribe");

    RemoveMessageSignalMapEntry(map, "@subscribe");
    EXPECT_EQ(map.size(), 2u);
    RemoveMessageSignalMapEntry(map, "SUBSCRIBE");
    EXPECT_EQ(map.size(), 1u);
}

namespace {

int liveMessages = 0;

struct CountedMessage : Disco {
    CountedMessage() { ++liveMessages; }
    ~CountedMessage() override { --liveMessages; }
};

} // namespace

TEST(MessageSignalData, OwnsItsMessageOnce)
{
    {
        MessageSignalData data(&liveMessages, nullptr, true, new CountedMessage);
        EXPECT_EQ(liveMessages, 1);
        EXPECT_EQ(data.Source(), &liveMessages);
        EXPECT_TRUE(data.IsReliableTransport());
        EXPECT_FALSE(data.Duplicate());
        data.ReplaceCommand(new CountedMessage);
        EXPECT_EQ(liveMessages, 1);
        data.ReplaceCommand(data.Command());
        EXPECT_EQ(liveMessages, 1);
        MessageSignalData moved(std::move(data));
        EXPECT_EQ(liveMessages, 1);
        EXPECT_NE(moved.GetCommand(), nullptr);
        moved.SetDuplicate();
        EXPECT_TRUE(moved.Duplicate());
        // The signal hands the record by reference to every handler.
        MessageSignal signal;
        int calls = 0;
        signal.connect([&](MessageSignalData& d) { calls += d.Command() != nullptr; });
        signal(moved);
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(liveMessages, 0);
}

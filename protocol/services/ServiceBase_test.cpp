#include "messages/CommandWords.h"
#include "messages/ExecCommand.h"
#include "messages/GetDeviceState.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageSignalData.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "services/CommandInterfaceService.h"
#include "services/DeviceStateService.h"
#include "services/EventSubscriptionService.h"
#include "services/FileTransferService.h"
#include "services/FolderModificationService.h"
#include "services/FolderNavigatorService.h"
#include "services/SubscriptionService.h"
#include "services/testsupport/FakeServiceEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

Message* NewExec() { return new ExecCommand; }
Message* NewState() { return new GetDeviceState; }

// A service with two words whose own observer records what it saw, so that
// the order of slots can be checked against handlers connected later.
class TwoWordService : public IServiceBaseImpl<IServiceBase>,
                       public IGiveMessageMapToMessageReceiver,
                       public ISignalObserver<MessageSignalData> {
public:
    explicit TwoWordService(std::vector<std::string>* trace, const char* prefix = "own")
        : _trace(trace), _prefix(prefix)
    {
        AddWord("exec", _exec, &NewExec);
        AddWord("GetDeviceState", _state, &NewState);
        _execConnection = _exec.AddObserver(this);
        _stateConnection = _state.AddObserver(this);
    }
    ~TwoWordService() override
    {
        _exec.RemoveObserver(_execConnection);
        _state.RemoveObserver(_stateConnection);
    }

    void OnSignal(MessageSignalData& data) override
    {
        if (_trace)
            _trace->push_back(_prefix + ":" + data.Command()->CommandName());
    }
    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override { GiveEntriesTo(receiver); }

    ObservableSignal<MessageSignalData>& ExecSignal() { return _exec; }
    const MessageSignalMap& Map() const { return _messageSignalMap; }

private:
    std::vector<std::string>* _trace;
    std::string _prefix;
    ObservableSignal<MessageSignalData> _exec;
    boost::signals2::connection _execConnection;
    ObservableSignal<MessageSignalData> _state;
    boost::signals2::connection _stateConnection;
};

// The engine's side of the merge: first registration of a word wins.
class Combiner : public ICombineMessageSignalMaps {
public:
    void AddEntry(const MessageSignalMapEntry& entry) override
    {
        order.push_back(entry._word);
        map.emplace(entry._word, entry);
    }
    void RemoveEntry(const char* word) override
    {
        if (word)
            RemoveMessageSignalMapEntry(map, word);
    }
    void SetEntryValue(const char* word, uintptr_t value) override
    {
        if (word && value)
            SetMessageSignalMapEntryValue(map, word, reinterpret_cast<void*>(value));
    }

    MessageSignalMap map;
    std::vector<std::string> order;
};

MessageSignalData ExecData(bool reply = false)
{
    auto* message = new ExecCommand;
    message->SetIsReply(reply);
    return MessageSignalData(nullptr, nullptr, true, message);
}

TEST(ServiceBase, WordLookupSkipsOneReplyMarkAndIgnoresCase)
{
    struct Case {
        const char* word;
        bool reaches;
    };
    const Case cases[] = {{"exec", true},   {"EXEC", true},  {"Exec", true},         {"@exec", true},
                          {"@@exec", false}, {"exec ", false}, {"getdevicestate", true}, {"@GETDEVICESTATE", true},
                          {"", false},       {"@", false},     {"execx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TwoWordService service(nullptr);
        int calls = 0;
        boost::signals2::connection connection =
            service.ConnectMessageHandler(c.word, [&calls](MessageSignalData&) { ++calls; });
        EXPECT_EQ(connection.connected(), c.reaches);
        MessageSignalData data = ExecData();
        service.ExecSignal()(data);
        auto* state = new GetDeviceState;
        MessageSignalData stateData(nullptr, nullptr, true, state);
        FindMessageSignalMapEntry(service.Map(), "getdevicestate")._signal->operator()(stateData);
        EXPECT_EQ(calls, c.reaches ? 1 : 0);
        connection.disconnect(); // harmless for an empty connection too
    }
}

TEST(ServiceBase, OwnObserverRunsFirstThenHandlersInConnectionOrder)
{
    std::vector<std::string> trace;
    TwoWordService service(&trace);
    service.AddMessageHandler("exec", [&trace](MessageSignalData&) { trace.push_back("first"); });
    auto handler = [&trace](MessageSignalData&) { trace.push_back("twice"); };
    service.AddMessageHandler("exec", handler);
    service.AddMessageHandler("exec", handler);
    MessageSignalData data = ExecData(true);
    service.ExecSignal()(data);
    EXPECT_EQ(trace, (std::vector<std::string>{"own:exec", "first", "twice", "twice"}));
}

TEST(ServiceBase, DisconnectedHandlerIsNotCalledAgain)
{
    TwoWordService service(nullptr);
    int calls = 0;
    auto connection = service.ConnectMessageHandler("exec", [&calls](MessageSignalData&) { ++calls; });
    MessageSignalData data = ExecData();
    service.ExecSignal()(data);
    connection.disconnect();
    service.ExecSignal()(data);
    EXPECT_EQ(calls, 1);
}

TEST(ServiceBase, UnknownWordAndEmptyHandlerGiveEmptyConnection)
{
    TwoWordService service(nullptr);
    EXPECT_FALSE(service.ConnectMessageHandler("setip", [](MessageSignalData&) {}).connected());
    EXPECT_FALSE(service.ConnectMessageHandler("exec", IServiceBase::MessageHandler()).connected());
    service.AddMessageHandler("exec", IServiceBase::MessageHandler());
    // Only the service's own observer is left on the signal.
    EXPECT_EQ(service.ExecSignal().SlotCount(), 1u);
    MessageSignalData data = ExecData();
    EXPECT_NO_THROW(service.ExecSignal()(data));
}

TEST(ServiceBase, ConnectionsReportNotConnectedAfterServiceIsGone)
{
    auto service = std::make_unique<TwoWordService>(nullptr);
    auto connection = service->ConnectMessageHandler("exec", [](MessageSignalData&) {});
    ASSERT_TRUE(connection.connected());
    service.reset();
    EXPECT_FALSE(connection.connected());
    connection.disconnect();
}

TEST(ServiceBase, MapIsHandedOverInWordOrderAndFirstServiceKeepsAWord)
{
    std::vector<std::string> trace;
    TwoWordService first(&trace, "first");
    TwoWordService second(&trace, "second");
    Combiner engine;
    first.GiveMessageMapToMessageReceiver(&engine);
    second.GiveMessageMapToMessageReceiver(&engine);
    first.GiveMessageMapToMessageReceiver(nullptr);
    EXPECT_EQ(engine.order, (std::vector<std::string>{"exec", "getdevicestate", "exec", "getdevicestate"}));
    ASSERT_EQ(engine.map.size(), 2u);
    const MessageSignalMapEntry entry = FindMessageSignalMapEntry(engine.map, "EXEC");
    ASSERT_NE(entry._signal, nullptr);
    ASSERT_NE(entry._factory, nullptr);
    std::unique_ptr<Message> made(entry._factory());
    EXPECT_EQ(made->CommandName(), "exec");
    EXPECT_EQ(entry._value, nullptr);
    MessageSignalData data = ExecData();
    (*entry._signal)(data);
    EXPECT_EQ(trace, (std::vector<std::string>{"first:exec"}));
}

struct CountingObserver : ISignalObserver<int> {
    void OnSignal(int& value) override { sum += value; }
    int sum = 0;
};

// A service that binds the words it is given, for checking what
// AddOwnedWords accepts.
class BindingService : public IServiceBaseImpl<IServiceBase> {
public:
    using IServiceBaseImpl::WordSignal;
    BindingService(WordOwner owner, std::initializer_list<WordSignal> words) { AddOwnedWords(owner, words); }
    const MessageSignalMap& Map() const { return _messageSignalMap; }
};

TEST(ServiceBase, OwnedWordsComeFromTheTableWithItsClasses)
{
    ObservableSignal<MessageSignalData> a, b, c;
    BindingService service(WordOwner::DeviceState, {{"setip", a}, {"getdevicestate", b}, {"getpresetinfo", c}});
    const auto entries = ListMessageSignalMapEntries(service.Map());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]._word, "getdevicestate");
    EXPECT_EQ(entries[0]._signal, &b.GetSignal());
    EXPECT_EQ(entries[0]._factory, MessageFactoryMap::Find("getdevicestate"));
    EXPECT_EQ(entries[1]._word, "getpresetinfo");
    EXPECT_EQ(entries[1]._signal, &c.GetSignal());
    EXPECT_EQ(entries[2]._word, "setip");
    EXPECT_EQ(entries[2]._signal, &a.GetSignal());
    EXPECT_EQ(entries[2]._factory, MessageFactoryMap::Find("setip"));
}

TEST(ServiceBase, OwnedWordsMustMatchTheTable)
{
    ObservableSignal<MessageSignalData> a, b, c;
    const auto refusal = [](WordOwner owner, std::initializer_list<BindingService::WordSignal> words) {
        try {
            BindingService service(owner, words);
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    // One of the owner's words left without a signal.
    EXPECT_EQ(refusal(WordOwner::DeviceState, {{"setip", a}, {"getdevicestate", b}}),
              "word \"getpresetinfo\" has no signal in its service");
    // Another owner's word.
    EXPECT_EQ(refusal(WordOwner::DeviceState, {{"setip", a}, {"getdevicestate", b}, {"exec", c}}),
              "word \"exec\" is not this service's");
    // A word of the owner that the table keeps out of its map.
    EXPECT_EQ(refusal(WordOwner::FileTransfer, {{"deletefile", a}, {"block", b}}),
              "word \"block\" is not this service's");
    // Not a word: the table's words are not folded.
    EXPECT_EQ(refusal(WordOwner::DeviceState, {{"setip", a}, {"getdevicestate", b}, {"GetPresetInfo", c}}),
              "word \"GetPresetInfo\" is not this service's");
    EXPECT_EQ(refusal(WordOwner::DeviceState, {{"setip", a}, {"getdevicestate", b}, {"getpresetinfo", c}}),
              "accepted");
}

// Each service's word map holds exactly the words the table gives it.
TEST(ServiceBase, EveryServiceMapsTheWordsTheTableGivesIt)
{
    testing::FakeServiceEngine engine;
    struct Case {
        WordOwner owner;
        std::function<std::unique_ptr<IGiveMessageMapToMessageReceiver>()> make;
    };
    const Case cases[] = {
        {WordOwner::CommandInterface, [&] { return std::make_unique<CommandInterfaceService>(&engine); }},
        {WordOwner::DeviceState, [&] { return std::make_unique<DeviceStateService>(&engine, nullptr); }},
        {WordOwner::EventSubscriptions, [&] { return std::make_unique<EventSubscriptionService>(&engine); }},
        {WordOwner::FileTransfer, [&] { return std::make_unique<FileTransferService>(&engine, nullptr); }},
        {WordOwner::FolderModification, [&] { return std::make_unique<FolderModificationService>(&engine, nullptr); }},
        {WordOwner::FolderNavigator, [&] { return std::make_unique<FolderNavigatorService>(&engine, nullptr); }},
        {WordOwner::Subscriptions, [&] { return std::make_unique<SubscriptionService>(&engine, nullptr); }},
    };
    for (const Case& c : cases) {
        std::set<std::string> expected;
        for (const CommandWord& row : CommandWords::All())
            if (row.owner == c.owner && row.inWordMap)
                expected.emplace(row.word);
        ASSERT_FALSE(expected.empty());
        Combiner combiner;
        auto service = c.make();
        service->GiveMessageMapToMessageReceiver(&combiner);
        EXPECT_EQ(std::set<std::string>(combiner.order.begin(), combiner.order.end()), expected)
            << static_cast<int>(c.owner);
        EXPECT_EQ(combiner.order.size(), expected.size()) << static_cast<int>(c.owner);
    }
}

TEST(ObservableSignalRegistry, RecordsObserversPerConnection)
{
    ObservableSignal<int> signal;
    CountingObserver a;
    CountingObserver b;
    auto ca = signal.AddObserver(&a);
    auto cb = signal.AddObserver(&b);
    EXPECT_FALSE(signal.AddObserver(nullptr).connected());
    EXPECT_EQ(signal.FindObserver(ca), &a);
    EXPECT_EQ(signal.FindObserver(cb), &b);
    int value = 3;
    signal(value);
    signal.RemoveObserver(ca);
    EXPECT_EQ(signal.FindObserver(ca), nullptr);
    EXPECT_FALSE(ca.connected());
    signal.Emit(value);
    EXPECT_EQ(a.sum, 3);
    EXPECT_EQ(b.sum, 6);
}

TEST(ObservableSignalRegistry, DestroyingTheSignalDisconnectsEveryone)
{
    CountingObserver a;
    boost::signals2::connection observer;
    boost::signals2::connection handler;
    {
        ObservableSignal<int> signal;
        observer = signal.AddObserver(&a);
        handler = signal.GetSignal().connect([](int&) {});
    }
    EXPECT_FALSE(observer.connected());
    EXPECT_FALSE(handler.connected());
}

} // namespace
} // namespace Quintrel

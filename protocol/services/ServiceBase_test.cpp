#include "messages/ExecCommand.h"
#include "messages/GetDeviceState.h"
#include "messages/MessageSignalData.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "services/TextToNumber.h"

#include <gtest/gtest.h>

#include <memory>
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

TEST(TextToNumber, ReadsLeadingDecimalOrGivesZero)
{
    struct Case {
        const char* text;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"42", 42, 42, 42},
        {"  \t7", 7, 7, 7},
        {"+9", 9, 9, 9},
        {"12abc", 12, 12, 12},
        {"3.9", 3, 3, 3},
        {"-5", 0, -5, 0},
        {"- 5", 0, 0, 0},
        {"4294967295", 4294967295u, 4294967295LL, 4294967295ULL},
        {"4294967296", 0, 4294967296LL, 4294967296ULL},
        {"9223372036854775807", 0, 9223372036854775807LL, 9223372036854775807ULL},
        {"9223372036854775808", 0, 0, 9223372036854775808ULL},
        {"-9223372036854775808", 0, INT64_MIN, 0},
        {"-9223372036854775809", 0, 0, 0},
        {"18446744073709551615", 0, 0, 18446744073709551615ULL},
        {"18446744073709551616", 0, 0, 0},
        {"99999999999999999999999", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToUInt32(c.text), c.u32);
        EXPECT_EQ(TextToInt64(c.text), c.i64);
        EXPECT_EQ(TextToUInt64(c.text), c.u64);
    }
}

} // namespace
} // namespace Quintrel

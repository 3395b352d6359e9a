// Polled subscriptions and log rows of the subscription service.
#include "services/SubscriptionService.h"

#include "messages/ScopedLogCapture.h"
#include "messages/LOGROW.h"
#include "device/testsupport/StoreFixture.h"
#include "testsupport/BuildPath.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

using testing::BodyText;
using testing::FakeServiceEngine;
using testing::ParseJson;

// Made-up addresses that only tell two connections apart. No socket stands behind them, so nothing
// a test reaches may dereference them.
Socket* const PeerA = reinterpret_cast<Socket*>(0x1000);
Socket* const PeerB = reinterpret_cast<Socket*>(0x2000);

// The test store, with one path that can be made unreadable.
class FlakyStore : public JsonModel {
public:
    using JsonModel::JsonModel;
    using JsonModel::GetValueForPath;
    // Fails for exactly the path in failPath and leaves all others to the real store. The null
    // check comes first because comparing a std::string with a null pointer is undefined.
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) override
    {
        if (path != nullptr && failPath == path)
            return INVALID_PATH;
        return JsonModel::GetValueForPath(path, format, result);
    }
    // A test may set or clear this at any moment; the next read follows it.
    std::string failPath;
};

// Wires a service to a fake engine and a store read from the test data. Members are destroyed in
// reverse order, so the service goes before the store and the engine it points to, and the store
// goes before the folder that holds its event log.
struct PollFixture {
    explicit PollFixture(bool withStore = true)
    {
        std::ifstream in(std::string(QNTL_TEST_DATA_DIR) + "/store.json");
        store = std::make_unique<FlakyStore>(in);
        // Every fixture logs into its own folder, so rows stored by one test cannot show up in
        // another.
        store->SetEventLogPath((folder / "event.log").string());
        // Without withStore the service gets a null store, although the fixture still builds one.
        service = std::make_unique<SubscriptionService>(&engine, withStore ? store.get() : nullptr);
        // Must come before the first Ask, since Deliver relies on the handlers registered here.
        service->GiveMessageMapToMessageReceiver(&engine);
    }

    // Delivers one request and returns the body of its reply. The reply has to be the first line
    // sent; lines after it stay in engine.sent, where RowsTo finds replayed rows. The next Ask
    // clears them.
    Json::Value Ask(Socket* peer, const std::string& word, const std::string& body)
    {
        engine.sent.clear();
        std::string error;
        EXPECT_TRUE(engine.Deliver(word, body, false, peer, nullptr, true, MessageForwardInfo(), &error)) << error;
        // Records a failure and returns a null value, because front() on an empty vector is
        // undefined.
        if (engine.sent.empty()) {
            ADD_FAILURE() << "no reply to " << word << " " << body;
            return {};
        }
        EXPECT_EQ(engine.sent.front().Word(), "@" + word);
        return ParseJson(BodyText(engine.sent.front().line));
    }
    // Seqnos of the "log" requests sent to the peer.
    std::vector<uint64_t> RowsTo(Socket* peer) const
    {
        // Keeps the order of sending, so the comparisons also check that rows arrive in sequence.
        std::vector<uint64_t> seqnos;
        for (const auto& s : engine.sent)
            if (s.socket == peer && s.Word() == "log") {
                EXPECT_TRUE(s.isRequest);
                // The row's items travel as texts.
                seqnos.push_back(std::stoull(ParseJson(BodyText(s.line))["seqno"].asString()));
            }
        return seqnos;
    }
    // Stores rows with seqnos 1 to count. The priorities run 1, 2, 3, 4, 0 and repeat, so among
    // ten rows 4 and 9 have priority 4. A failed ASSERT leaves only this helper, not the calling
    // test.
    void StoreRows(int count)
    {
        for (int i = 1; i <= count; ++i) {
            LOGROW row;
            row.seqno = static_cast<uint64_t>(i);
            row.time = 1000 + i;
            row.priority = static_cast<uint32_t>(i % 5);
            row.category = "test";
            row.event = "row " + std::to_string(i);
            ASSERT_TRUE(store->StoreEvent(row.to_json()));
        }
    }

    // Quiet: the store logs every unknown flag name of a plain list.
    ScopedLogCapture quiet{0};
    FakeServiceEngine engine;
    // Made before the store and removed after it.
    const QntlTestSupport::TempFolder made{"qntl-subs"};
    const std::filesystem::path folder = made.Path();
    std::unique_ptr<FlakyStore> store;
    std::unique_ptr<SubscriptionService> service;
};

TEST(PolledSubscription, AcceptsReadableTargetsAndPollsThem)
{
    PollFixture f;
    const Json::Value reply =
        f.Ask(PeerA, "subscribepoll", R"({"name":"p","targets":["/Dev/Gain","/Dev/Secret","/Nope","/Dev/Level"]})");
    // The targets that are refused vanish from the reply without an error entry; the accepted ones
    // keep the order of the request.
    EXPECT_EQ(reply, ParseJson(R"({"name":"p","format":"variant",
                                   "targets":[{"path":"/Dev/Gain","value":0.25},{"path":"/Dev/Level","value":5}]})"));
    // A poll answers with bare values, so a client can match them to paths only by their position
    // in the subscribe reply.
    EXPECT_EQ(f.Ask(PeerA, "poll", R"({"name":"p"})"),
              ParseJson(R"({"name":"p","format":"variant","targets":[0.25,5]})"));

    ASSERT_EQ(f.store->SetValueForPath("/Dev/Level", "variant", "8", true), IStorage::PATH_OK);
    // The poll reads the store anew: 8 appears without another subscribe.
    EXPECT_EQ(f.Ask(PeerA, "poll", R"({"name":"p"})")["targets"], ParseJson("[0.25,8]"));

    // A path that has become unreadable keeps its place, empty.
    f.store->failPath = "/Dev/Gain";
    EXPECT_EQ(f.Ask(PeerA, "poll", R"({"name":"p"})")["targets"], ParseJson(R"(["",8])"));
}

TEST(PolledSubscription, FormatIsAppliedToEveryTarget)
{
    PollFixture f;
    f.Ask(PeerA, "subscribepoll", R"({"name":"s","format":"string","targets":["/Dev/Level"]})");
    // The format chosen at subscribe time holds for later polls, which is why the number 5 comes
    // back as the text "5".
    EXPECT_EQ(f.Ask(PeerA, "poll", R"({"name":"s"})"),
              ParseJson(R"({"name":"s","format":"string","targets":["5"]})"));
}

// /Dev/Const is refused here, although a plain subscribe that names it directly is recorded.
TEST(PolledSubscription, NothingSubscribableCreatesNothing)
{
    PollFixture f;
    EXPECT_EQ(f.Ask(PeerA, "subscribepoll", R"({"name":"p","targets":["/Dev/Secret","/Nope","/Dev/Const"]})"),
              ParseJson(R"({"error":"No subscribable targets"})"));
    // The failed request must not leave an empty subscription behind under the name "p".
    EXPECT_EQ(f.service->PollCount(PeerA), 0u);
}

// A target whose first read fails is named in the reply with its error but never joins the poll
// list. This differs from a target that fails after it was accepted, which keeps its place.
TEST(PolledSubscription, UnreadableTargetIsReportedAndNotPolled)
{
    PollFixture f;
    f.store->failPath = "/Dev/Mute";
    EXPECT_EQ(f.Ask(PeerA, "subscribepoll", R"({"name":"p","targets":["/Dev/Mute","/Dev/Level"]})")["targets"],
              ParseJson(R"([{"path":"/Dev/Mute","error":"Invalid Path"},{"path":"/Dev/Level","value":5}])"));
    // Readable again, yet the poll still gives one value: the choice was made when subscribing.
    f.store->failPath.clear();
    EXPECT_EQ(f.Ask(PeerA, "poll", R"({"name":"p"})")["targets"], ParseJson("[5]"));
}

TEST(PolledSubscription, NamesArePerConnection)
{
    PollFixture f;
    f.Ask(PeerA, "subscribepoll", R"({"name":"p","targets":["/Dev/Gain"]})");
    // The same name on the same connection replaces the earlier list, so the count stays 1 and the
    // poll gives [5] rather than [0.25].
    f.Ask(PeerA, "subscribepoll", R"({"name":"p","targets":["/Dev/Level"]})");
    f.Ask(PeerB, "subscribepoll", R"({"name":"p","targets":["/Dev/Mute"]})");
    EXPECT_EQ(f.service->PollCount(PeerA), 1u);
    EXPECT_EQ(f.Ask(PeerA, "poll", R"({"name":"p"})")["targets"], ParseJson("[5]"));
    // PeerB's "p" is a separate subscription; its own target /Dev/Mute reads false.
    EXPECT_EQ(f.Ask(PeerB, "poll", R"({"name":"p"})")["targets"], ParseJson("[false]"));
    EXPECT_EQ(f.Ask(PeerB, "poll", R"({"name":"q"})"),
              ParseJson(R"({"error":"Polled Subscription Not Found"})"));
}

// Two errors are kept apart: a connection with no polled subscription at all, and one that has
// some but none of the given name.
TEST(PolledSubscription, UnsubscribeByNameOrAll)
{
    PollFixture f;
    EXPECT_EQ(f.Ask(PeerA, "unsubscribepoll", R"({"name":"p"})"),
              ParseJson(R"({"error":"No polled subscription found"})"));
    f.Ask(PeerA, "subscribepoll", R"({"name":"p","targets":["/Dev/Gain"]})");
    f.Ask(PeerA, "subscribepoll", R"({"name":"q","targets":["/Dev/Gain"]})");
    EXPECT_EQ(f.Ask(PeerA, "unsubscribepoll", R"({"name":"x"})"),
              ParseJson(R"({"error":"Named polled subscription not found"})"));
    // Success is answered without content, which parses to a null value.
    EXPECT_EQ(f.Ask(PeerA, "unsubscribepoll", R"({"name":"p"})"), Json::Value());
    EXPECT_EQ(f.service->PollCount(PeerA), 1u);
    // A body without a name removes whatever is left, here "q". Repeating it is an error again,
    // since nothing remains.
    f.Ask(PeerA, "unsubscribepoll", "{}");
    EXPECT_EQ(f.service->PollCount(PeerA), 0u);
    EXPECT_EQ(f.Ask(PeerA, "unsubscribepoll", "{}"), ParseJson(R"({"error":"No polled subscription found"})"));
}

// A sublog body and the seqnos it should replay out of ten stored rows.
struct ReplayCase {
    const char* body;
    std::vector<uint64_t> replayed;
};

class LogReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(LogReplayTest, StoredRowsGoToTheConnectionThatAsked)
{
    PollFixture f;
    f.StoreRows(10);
    // PeerB subscribes first and accepts every priority, so a replay sent to all subscribers by
    // mistake would show up there.
    f.Ask(PeerB, "sublog", R"({"mark":0,"priority":0})");
    EXPECT_TRUE(f.Ask(PeerA, "sublog", GetParam().body).empty());
    // The reply first, then the rows; the other subscriber gets none of them.
    EXPECT_EQ(f.engine.sent.front().Word(), "@sublog");
    EXPECT_EQ(f.RowsTo(PeerA), GetParam().replayed);
    EXPECT_TRUE(f.RowsTo(PeerB).empty());
}

// Mark 0 replays nothing, a negative mark takes that many of the newest rows, and a positive one
// starts at that seqno. The mark is applied before the priority: "-2" picks rows 9 and 10 with
// priorities 4 and 0, and the threshold 4 leaves 9. Filtering first would have given 4 and 9. Both
// numbers may arrive as texts.
INSTANTIATE_TEST_SUITE_P(Marks, LogReplayTest,
                         ::testing::Values(ReplayCase{R"({"mark":0,"priority":0})", {}},
                                           ReplayCase{R"({"mark":-3,"priority":0})", {8, 9, 10}},
                                           ReplayCase{R"({"mark":-20,"priority":0})", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                           ReplayCase{R"({"mark":7,"priority":0})", {7, 8, 9, 10}},
                                           // Priorities are i % 5: the threshold filters the replay too.
                                           ReplayCase{R"({"mark":-10,"priority":3})", {3, 4, 8, 9}},
                                           ReplayCase{R"({"mark":"-2","priority":"4"})", {9}}));

// Valid priorities run from 0 to 4. The values just outside are refused and leave no subscription,
// and the upper bound itself is accepted.
TEST(LogRows, InvalidPriorityIsRefused)
{
    PollFixture f;
    for (const char* body : {R"({"mark":0,"priority":5})", R"({"mark":0,"priority":-1})"}) {
        EXPECT_EQ(f.Ask(PeerA, "sublog", body), ParseJson(R"({"error":"Invalid priority"})")) << body;
        EXPECT_FALSE(f.service->HasLogSubscription(PeerA));
    }
    f.Ask(PeerA, "sublog", R"({"mark":0,"priority":4})");
    EXPECT_TRUE(f.service->HasLogSubscription(PeerA));
}

TEST(LogRows, BroadcastReachesSubscribersWhoseThresholdItMeets)
{
    PollFixture f;
    // The mark may be left out; the connection still receives later rows.
    f.Ask(PeerA, "sublog", R"({"priority":1})");
    f.Ask(PeerB, "sublog", R"({"priority":3})");
    f.engine.sent.clear();
    LOGROW row;
    row.seqno = 5;
    row.priority = 2;
    row.category = "c";
    row.event = "e";
    f.service->BroadcastLogRow(row);
    // The row's priority 2 meets the threshold 1 but not 3.
    EXPECT_EQ(f.RowsTo(PeerA), std::vector<uint64_t>{5});
    EXPECT_TRUE(f.RowsTo(PeerB).empty());

    // Text that is no row is dropped and does not disturb the valid row after it.
    f.service->BroadcastLogRowJson("not a row");
    f.service->BroadcastLogRowJson(R"({"seqno":6,"time":1,"priority":4,"category":"c","event":"e"})");
    EXPECT_EQ(f.RowsTo(PeerB), std::vector<uint64_t>{6});

    f.Ask(PeerB, "unsublog", "{}");
    EXPECT_FALSE(f.service->HasLogSubscription(PeerB));
}

// PeerA subscribes with the lowest threshold, so it would get the row if the service passed
// received rows on.
TEST(LogRows, ReceivedRowIsStoredAndAcknowledged)
{
    PollFixture f;
    f.Ask(PeerA, "sublog", R"({"priority":0})");
    f.Ask(PeerB, "log", R"({"seqno":"12","time":"99","priority":"2","category":"c","event":"hello"})");
    // Acknowledged only; the received row is not passed on.
    EXPECT_EQ(f.engine.sent.size(), 1u);
    std::vector<std::string> rows;
    ASSERT_TRUE(f.store->RetrieveEvents(0, 0, rows));
    ASSERT_EQ(rows.size(), 1u);
    LOGROW row;
    // Reading the stored text back shows that the row keeps the sender's seqno and is not
    // renumbered.
    ASSERT_TRUE(row.from_json(rows[0]));
    EXPECT_EQ(row.seqno, 12u);
    EXPECT_EQ(row.event, "hello");
}

// A missing store is no reason to leave the sender without its reply; the loss is logged once
// instead.
TEST(LogRows, ReceivedRowWithoutStoreIsAcknowledgedAndLogged)
{
    PollFixture f(false);
    // Made after the fixture, so it starts with the request and not with the set-up.
    ScopedLogCapture log(1);
    f.Ask(PeerB, "log", R"({"seqno":"12","time":"99","priority":"2","category":"c","event":"hello"})");
    EXPECT_EQ(log.Count("SUBS QN6506E StoreEvent no storage"), 1u);
}

// Eight calls write six lines. Subscribing or polling with a null name writes nothing, whereas a
// null name for unsubscribing writes the bare word, the form that asks for all. The indexes below
// count only the lines written.
TEST(PollAndLogSenders, WriteTheirRequests)
{
    PollFixture f;
    MessageForwardInfo none;
    f.service->SendSubscribePoll(PeerA, "p", {"/a/b", "/c"}, none, "number");
    f.service->SendSubscribePoll(PeerA, nullptr, {"/a/b"}, none, nullptr);
    f.service->SendPoll(PeerA, "p", none);
    f.service->SendPoll(PeerA, nullptr, none);
    f.service->SendUnsubscribePoll(PeerA, none, nullptr);
    f.service->SendSubLog(PeerA, -3, 2, none);
    f.service->SendUnsubLog(PeerA, none);
    LOGROW row;
    row.seqno = 1;
    row.time = 2;
    row.priority = 3;
    row.category = "c";
    row.event = "e";
    f.service->SendLogRow(PeerA, row, none);
    ASSERT_EQ(f.engine.sent.size(), 6u);
    EXPECT_EQ(ParseJson(BodyText(f.engine.sent[0].line)),
              ParseJson(R"({"name":"p","format":"number","targets":["/a/b","/c"]})"));
    EXPECT_EQ(f.engine.sent[1].line, "poll {\"name\":\"p\"}\n");
    EXPECT_EQ(f.engine.sent[2].line, "unsubscribepoll\n");
    EXPECT_EQ(ParseJson(BodyText(f.engine.sent[3].line)), ParseJson(R"({"mark":-3,"priority":2})"));
    EXPECT_EQ(f.engine.sent[4].line, "unsublog {}\n");
    // A log row travels with its numbers as texts, unlike the mark and priority of a sublog
    // request.
    EXPECT_EQ(ParseJson(BodyText(f.engine.sent[5].line)),
              ParseJson(R"({"seqno":"1","time":"2","priority":"3","category":"c","event":"e"})"));
}

} // namespace
} // namespace Quintrel

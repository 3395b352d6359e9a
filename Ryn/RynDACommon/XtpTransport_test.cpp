/*
 * Plays both ends of the XTP exchange: requests go out through a link that records their frames,
 * and the tests then act as the device by passing response bytes to deliver under the recorded
 * handle. The result is read from the write's future or the read's completion. With no dispatcher
 * set, handlers run inside deliver, so a result can be checked on the next line. The silent-device
 * test waits for the timer thread instead, and the dispatcher test runs the queued work itself.
 * The fixture's tests share one set-up with a recording log; the others build their own transport
 * with a null log.
 */
#include "Ryn/RynDACommon/XtpTransport.h"

#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps each frame with its handle; throws when told to.
struct RecordingLink : ryn::XtpDeviceLink {
    struct Sent {
        std::uint64_t handle;
        Bytes frame;
    };
    std::vector<Sent> sent;
    bool fails = false;
    // The throw comes before the push, so a failed send leaves no entry in sent, and sent.back()
    // is then still an earlier request. The bytes are copied so that a test can inspect the frame
    // after send has returned.
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        if (fails)
            throw std::runtime_error("cable out");
        sent.push_back({handle, Bytes(data, data + length)});
    }
};

// The object has two different bytes, 0x01 and 0x02, so a frame that swapped them would not match
// the expected one.
const ryn::XtpAddress kAddress{2, 0, 1, 0x0102, 0, 0x10};

// Builds the 11-byte head that requests and responses share, followed by tail: id, device, two
// selectors, object (2 bytes), third selector, offset (4 bytes). Object and offset go high byte
// first, so offset 0x10 becomes 00 00 00 10. Words in the tail are low byte first, as 1.0f is 00
// 00 80 3F.
Bytes withAddress(std::uint8_t id, const ryn::XtpAddress& a, const Bytes& tail)
{
    Bytes b;
    b.reserve(11 + tail.size());
    b.assign({id, a.device, a.selector1, a.selector2, static_cast<std::uint8_t>(a.object >> 8),
              static_cast<std::uint8_t>(a.object), a.selector3, static_cast<std::uint8_t>(a.offset >> 24),
              static_cast<std::uint8_t>(a.offset >> 16), static_cast<std::uint8_t>(a.offset >> 8),
              static_cast<std::uint8_t>(a.offset)});
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The log must be declared before the transport, because members are initialised in declaration
// order and the transport is constructed from it. Devices 2 and 3 share one link, so sent holds
// the frames of both in sending order.
struct XtpTransportTest : ::testing::Test {
    std::shared_ptr<XModel::testsupport::RecordingLog> log = std::make_shared<XModel::testsupport::RecordingLog>();
    ryn::XtpTransport transport{log};
    RecordingLink link;
    XtpTransportTest()
    {
        transport.setLink(2, &link);
        transport.setLink(3, &link);
    }
    // The word is a local that is gone when this returns, while the request is still pending: the
    // transport must have put its value into the frame by then.
    std::future<std::uint64_t> writeOne(const ryn::XtpAddress& a = kAddress)
    {
        const float one = 1.0f;
        return transport.writeWords(ryn::XtpMessageId::Write, a, &one, 1);
    }
    // Answers the latest recorded request only. At least one frame must have been sent, since
    // back() on an empty vector is undefined.
    void answer(const Bytes& frame) { transport.deliver(link.sent.back().handle, frame.data(), frame.size()); }
};

TEST_F(XtpTransportTest, AWriteOfOneWordIsItsFifteenBytes)
{
    auto f = writeOne();
    ASSERT_EQ(link.sent.size(), 1u);
    const Bytes expected{0x61, 0x02, 0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(link.sent[0].frame, expected);
    EXPECT_EQ(transport.pendingCount(), 1u) << "filed before it left";
}

TEST_F(XtpTransportTest, AReadCarriesItsByteCountAndRefusesMoreThan63Words)
{
    std::exception_ptr error;
    transport.readWords(ryn::XtpMessageId::Read, kAddress, 10, [](const std::vector<float>&, std::exception_ptr) {});
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].frame.size(), 12u);
    EXPECT_EQ(link.sent[0].frame[0], 0x6A);
    // The count travels in bytes: 10 words * 4 = 40 = 0x28. In one byte 63 words still fit as 252,
    // while 64 would be 256 and wrap to 0.
    EXPECT_EQ(link.sent[0].frame[11], 0x28);
    transport.readWords(ryn::XtpMessageId::Read, kAddress, 64,
                        [&](const std::vector<float>&, std::exception_ptr e) { error = e; });
    EXPECT_EQ(link.sent.size(), 1u) << "64 words would wrap to a count of 0";
    ASSERT_TRUE(error);
    // The one still pending is the first read; the refused one was never left in the map.
    EXPECT_EQ(transport.pendingCount(), 1u);
}

struct WriteCase {
    const char* what;
    Bytes response;
    int code; // -1: success
    std::uint64_t count;
    const char* message;
};

TEST_F(XtpTransportTest, WriteResponsesEndInTheirCountOrCode)
{
    ryn::XtpAddress otherOffset = kAddress;
    otherOffset.offset = 0x14;
    // A good answer repeats the request's id and address, then gives a byte count that is divided
    // by four: 4 yields one word, 3 yields none and is still a success. 0xED marks an error answer
    // whose next byte becomes the exception's code. Code 5 covers both an answer with nothing
    // after its id and one that ends before the count, so the message tells them apart.
    const std::vector<WriteCase> cases = {
        {"count byte 4", withAddress(0x61, kAddress, {4}), -1, 1, ""},
        {"count byte 3", withAddress(0x61, kAddress, {3}), -1, 0, ""},
        {"another offset", withAddress(0x61, otherOffset, {4}), 6, 0, "incorrect address in response"},
        {"no count byte", withAddress(0x61, kAddress, {}), 5, 0, "error parsing response stream"},
        {"reason 7", {0xED, 0x07, 0x01}, 7, 0, "received XtpError response with reason = 7"},
        {"a lone 0xED", {0xED}, 5, 0, "reader size is zero msgid: 97 device: 2"},
        {"id 0x62", withAddress(0x62, kAddress, {4}), 3, 0, "unexpected response ID: 98"},
    };
    for (const WriteCase& c : cases) {
        auto f = writeOne();
        answer(c.response);
        if (c.code < 0) {
            EXPECT_EQ(f.get(), c.count) << c.what;
            continue;
        }
        try {
            f.get();
            ADD_FAILURE() << c.what;
        } catch (const ryn::XtpProtocolException& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
            // rfind from position 0 equals 0 only when the text starts with the prefix; anything
            // after it is not compared.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("XtpProtocolException: ") + c.message, 0), 0u)
                << c.what << ": " << e.what();
        }
    }
    // Five of the seven cases carry a code. Their exceptions reach the future and are counted as
    // well, unlike those of reads.
    EXPECT_EQ(transport.failedHandlerCount(), 5u) << "each failing handler counted, none thrown out of deliver";
    EXPECT_EQ(transport.pendingCount(), 0u);
}

TEST_F(XtpTransportTest, AnEmptyResponseNamesTheRequestAndDevice)
{
    ryn::XtpAddress three = kAddress;
    three.device = 3;
    auto f = writeOne(three);
    answer({0x61});
    try {
        f.get();
        FAIL();
    } catch (const ryn::XtpProtocolException& e) {
        EXPECT_STREQ(e.what(), "XtpProtocolException: reader size is zero msgid: 97 device: 3");
        EXPECT_EQ(e.code(), 5);
    }
    bool logged = false;
    // Looks through all the lines, so the test does not depend on how many others were logged or
    // in what order.
    for (const std::string& line : log->described())
        logged = logged || line.rfind("500 Ryn: ", 0) == 0;
    EXPECT_TRUE(logged) << "the failure is logged as an Error on \"Ryn\"";
}

struct ReadCase {
    const char* what;
    Bytes response;
    int code;
    std::vector<float> words;
};

TEST_F(XtpTransportTest, ReadResponsesReachTheCompletionOnce)
{
    // 00 00 00 C0 is -2.0f, low byte first. Six bytes hold one whole word and a half: the
    // completion then gets the error and no words, not the first word alone. An answer with no
    // words at all is a success with an empty vector.
    const std::vector<ReadCase> cases = {
        {"two words", withAddress(0x6A, kAddress, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}), -1,
         {1.0f, -2.0f}},
        {"six bytes", withAddress(0x6A, kAddress, {0, 0, 0x80, 0x3F, 0, 0}), 5, {}},
        {"no words", withAddress(0x6A, kAddress, {}), -1, {}},
        {"reason 9", {0xED, 9}, 9, {}},
        {"write id", withAddress(0x61, kAddress, {4}), 3, {}},
    };
    for (const ReadCase& c : cases) {
        int calls = 0;
        std::vector<float> got;
        std::exception_ptr error;
        transport.readWords(ryn::XtpMessageId::Read, kAddress, 2,
                            [&](const std::vector<float>& w, std::exception_ptr e) {
                                ++calls;
                                got = w;
                                error = e;
                            });
        answer(c.response);
        EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(got, c.words) << c.what;
        if (c.code < 0) {
            EXPECT_FALSE(error) << c.what;
            continue;
        }
        ASSERT_TRUE(error) << c.what;
        try {
            std::rethrow_exception(error);
        } catch (const ryn::XtpProtocolException& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
    }
    EXPECT_EQ(transport.failedHandlerCount(), 0u) << "read handlers never throw";
}

TEST_F(XtpTransportTest, ADeviceWithoutLinkGetsNothingAndALogLine)
{
    ryn::XtpAddress nine = kAddress;
    nine.device = 9;
    auto f = writeOne(nine);
    EXPECT_TRUE(link.sent.empty());
    // std::future_error is what a future throws when its promise is destroyed without a result. It
    // is not a std::runtime_error, so this ending differs from a timeout or a lost link.
    EXPECT_THROW(f.get(), std::future_error);
    const auto lines = log->described();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "500 Ryn: Send to device id[9] not found");
}

// Takes the three ways a request ends without an answer in turn, each starting from an empty map,
// so the counts returned belong to that step alone.
TEST_F(XtpTransportTest, PendingRequestsArePurgedOnDeadlineLinkLossAndFailedSend)
{
    auto late = writeOne();
    EXPECT_EQ(transport.expire(ryn::XtpTransport::Clock::now()), 0u) << "not yet due";
    // The time is an argument, so an hour can pass without waiting. The default deadline is 2000
    // ms, which is why the call before it finds nothing due.
    EXPECT_EQ(transport.expire(ryn::XtpTransport::Clock::now() + std::chrono::hours(1)), 1u);
    EXPECT_THROW(late.get(), std::runtime_error);
    const std::uint64_t purgedHandle = link.sent.back().handle;
    const Bytes ack = withAddress(0x61, kAddress, {4});
    transport.deliver(purgedHandle, ack.data(), ack.size());
    EXPECT_EQ(transport.unknownResponseCount(), 1u) << "a response after the deadline is dropped";

    auto lost = writeOne();
    std::exception_ptr readError;
    transport.readWords(ryn::XtpMessageId::Read, kAddress, 1,
                        [&](const std::vector<float>&, std::exception_ptr e) { readError = e; });
    // Both kinds of request count: the write and the read pending on device 2 make 2.
    EXPECT_EQ(transport.linkLost(2), 2u);
    EXPECT_THROW(lost.get(), std::runtime_error);
    EXPECT_TRUE(readError);

    link.fails = true;
    auto unsent = writeOne();
    EXPECT_THROW(unsent.get(), std::runtime_error) << "the link's failure, reported once through the request";
    // The request is filed before its frame is sent, so a send that throws must also take it out
    // again, or it would keep one of the device's places.
    EXPECT_EQ(transport.pendingCount(), 0u);
}

TEST(XtpTransportLimits, ADeviceHoldsAtMostItsCapOfPendingRequests)
{
    ryn::XtpTransport transport(
        nullptr, ryn::XtpTransport::Limits{.deadline = std::chrono::milliseconds(1000), .pendingPerDevice = 2});
    RecordingLink link;
    transport.setLink(2, &link);
    const float w = 0.5f;
    auto a = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1);
    auto b = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1);
    auto c = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1);
    EXPECT_EQ(link.sent.size(), 2u);
    // The third request is refused by the cap of 2, not queued: its future already holds the
    // failure and no frame was sent for it.
    EXPECT_THROW(c.get(), std::runtime_error);
    const Bytes ack = withAddress(0x61, kAddress, {4});
    transport.deliver(link.sent[0].handle, ack.data(), ack.size());
    EXPECT_EQ(a.get(), 1u);
    auto d = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1);
    EXPECT_EQ(link.sent.size(), 3u) << "room again once one was answered";
}

// A device that never answers, and nothing sent after the requests: each
// ends at its deadline all the same, through the path every timed-out
// request takes, and no sooner.
TEST(XtpTransportLimits, ARequestToASilentDeviceExpiresAtItsDeadlineWithoutFurtherTraffic)
{
    constexpr auto kDeadline = std::chrono::milliseconds(200);
    ryn::XtpTransport transport(nullptr, ryn::XtpTransport::Limits{kDeadline, 8, {}});
    RecordingLink link;
    transport.setLink(2, &link);
    // Read before either request is filed, so both deadlines lie at least 200 ms after it and the
    // later lower bound cannot fail through timing. The 30-second waits only keep a hang from
    // blocking the run.
    const auto before = ryn::XtpTransport::Clock::now();
    const float w = 0.5f;
    auto write = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1);
    // The completion runs on the timer thread, so the promise carries the error over to the test's
    // thread.
    std::promise<std::exception_ptr> readFailed;
    transport.readWords(ryn::XtpMessageId::Read, kAddress, 1,
                        [&](const std::vector<float>&, std::exception_ptr e) { readFailed.set_value(e); });
    auto read = readFailed.get_future();
    ASSERT_EQ(link.sent.size(), 2u);

    ASSERT_EQ(write.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still pending";
    ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still pending";
    EXPECT_GE(ryn::XtpTransport::Clock::now() - before, kDeadline) << "ended before its deadline";
    try {
        write.get();
        ADD_FAILURE() << "a write that was never answered gave a count";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "XTP request timed out");
    }
    const std::exception_ptr readError = read.get();
    ASSERT_TRUE(readError);
    EXPECT_THROW(std::rethrow_exception(readError), std::runtime_error);
    EXPECT_EQ(transport.pendingCount(), 0u);
    EXPECT_EQ(link.sent.size(), 2u) << "nothing more was sent";
}

// The dispatcher only stores the work, so deliver returns with the completion not yet called. The
// frame's bytes stay in scope until the queued work has run.
TEST(XtpTransportDispatch, HandlersRunWhereTheDispatcherPutsThem)
{
    ryn::XtpTransport transport(nullptr);
    RecordingLink link;
    transport.setLink(2, &link);
    std::vector<std::function<void()>> queued;
    transport.setDispatcher([&](std::uint8_t device, std::function<void()> work) {
        EXPECT_EQ(device, 2);
        queued.push_back(std::move(work));
    });
    int calls = 0;
    transport.readWords(ryn::XtpMessageId::Read, kAddress, 1,
                        [&](const std::vector<float>&, std::exception_ptr) { ++calls; });
    const Bytes words = withAddress(0x6A, kAddress, {0, 0, 0, 0});
    transport.deliver(link.sent[0].handle, words.data(), words.size());
    EXPECT_EQ(calls, 0) << "not on the delivering thread";
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(calls, 1);
}

} // namespace

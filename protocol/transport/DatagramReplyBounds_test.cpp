// The bounds on answers to datagrams, driven with a clock of the test's own.

#include "transport/DatagramReplyBounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quintrel;
using Verdict = DatagramReplyBounds::Verdict;

namespace {

const DatagramReplyBounds::Clock::time_point T0{std::chrono::seconds(1000)};

DatagramReplyBounds::Datagram From(const std::string& address, uint64_t number, std::size_t bytes)
{
    static const int socket = 0;
    return {&socket, number, bytes, boost::asio::ip::make_address(address)};
}

} // namespace

// A datagram of many bad lines: its errors stop at twice its bytes, and at the
// bound on answers, whichever comes first.
TEST(DatagramReplyBounds, ErrorsToOneDatagramStopAtTheirBounds)
{
    struct Case {
        const char* name;
        std::size_t datagramBytes;
        std::size_t errorBytes;
        uint64_t maxReplies;
        std::size_t sent;
        Verdict next;
    };
    const Case cases[] = {
        {"a 65 KB datagram stops at the bound on answers", 65507, 40, 32, 32, Verdict::DatagramAnswered},
        {"a short datagram stops at twice its bytes", 100, 40, 32, 5, Verdict::ErrorBytes},
        {"one short line gets no error bigger than twice itself", 12, 40, 32, 0, Verdict::ErrorBytes},
        {"the setting moves the bound", 65507, 40, 3, 3, Verdict::DatagramAnswered},
        {"without a bound on answers the bytes still bound errors", 4000, 40, 0, 200, Verdict::ErrorBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatagramReplyBounds bounds;
        bounds.SetMaxRepliesPerDatagram(c.maxReplies);
        bounds.SetBytesPerSecond(0);
        const auto datagram = From("10.0.0.9", 1, c.datagramBytes);
        std::size_t sent = 0;
        Verdict verdict = Verdict::Sent;
        while ((verdict = bounds.Admit(datagram, c.errorBytes, true, T0)) == Verdict::Sent && sent < 100000)
            ++sent;
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(verdict, c.next);
        // The next datagram is answered afresh.
        EXPECT_EQ(bounds.Admit(From("10.0.0.9", 2, c.datagramBytes), 1, false, T0), Verdict::Sent);
    }
}

// Answers that are not errors count towards the same bound as errors, but
// their bytes are the bucket's business.
TEST(DatagramReplyBounds, AnswersAndErrorsShareTheBoundOfTheirDatagram)
{
    DatagramReplyBounds bounds;
    bounds.SetMaxRepliesPerDatagram(4);
    bounds.SetBytesPerSecond(0);
    const auto datagram = From("10.0.0.9", 7, 12);
    EXPECT_EQ(bounds.Admit(datagram, 139, false, T0), Verdict::Sent);
    EXPECT_EQ(bounds.Admit(datagram, 139, false, T0), Verdict::Sent);
    EXPECT_EQ(bounds.Admit(datagram, 20, true, T0), Verdict::Sent);
    EXPECT_EQ(bounds.Admit(datagram, 20, true, T0), Verdict::ErrorBytes);
    EXPECT_EQ(bounds.Admit(datagram, 139, false, T0), Verdict::Sent);
    EXPECT_EQ(bounds.Admit(datagram, 139, false, T0), Verdict::DatagramAnswered);
}

// One address gets the burst at once and then the rate; another address is
// paced on its own.
TEST(DatagramReplyBounds, OneAddressIsPacedByItsBucket)
{
    DatagramReplyBounds bounds;
    bounds.SetMaxRepliesPerDatagram(0);
    bounds.SetBytesPerSecond(1000);
    bounds.SetBurstBytes(2000);
    uint64_t number = 0;
    auto ask = [&](const char* address, std::size_t bytes, DatagramReplyBounds::Clock::time_point at) {
        return bounds.Admit(From(address, ++number, 12), bytes, false, at);
    };
    // The burst: 14 answers of 139 bytes fit in 2000, the 15th does not.
    int sent = 0;
    while (ask("10.0.0.9", 139, T0) == Verdict::Sent)
        ++sent;
    EXPECT_EQ(sent, 14);
    EXPECT_EQ(ask("10.0.0.10", 139, T0), Verdict::Sent);
    // Half a second brings 500 bytes: three more answers.
    sent = 0;
    while (ask("10.0.0.9", 139, T0 + std::chrono::milliseconds(500)) == Verdict::Sent)
        ++sent;
    EXPECT_EQ(sent, 3);
    // A long silence fills the bucket up to the burst, never beyond it.
    sent = 0;
    while (ask("10.0.0.9", 139, T0 + std::chrono::hours(1)) == Verdict::Sent)
        ++sent;
    EXPECT_EQ(sent, 14);
    // An answer larger than the burst goes from a full bucket only, and its
    // debt is paid by the rate first.
    EXPECT_EQ(ask("10.0.0.11", 5000, T0), Verdict::Sent);
    EXPECT_EQ(ask("10.0.0.11", 10, T0 + std::chrono::seconds(2)), Verdict::Paced);
    EXPECT_EQ(ask("10.0.0.11", 10, T0 + std::chrono::milliseconds(3100)), Verdict::Sent);
    // Unpaced, the same address gets whatever it asks.
    bounds.SetBytesPerSecond(0);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(ask("10.0.0.9", 139, T0 + std::chrono::hours(1)), Verdict::Sent);
}

// A flood from 100,000 forged addresses: the table keeps at most its bound,
// every new address still gets its burst, and an address heard again within
// the bound keeps its own (empty) bucket.
TEST(DatagramReplyBounds, BucketsStayBoundedWhateverTheNumberOfAddresses)
{
    constexpr std::size_t kMost = 1024;
    DatagramReplyBounds bounds(kMost);
    bounds.SetMaxRepliesPerDatagram(0);
    bounds.SetBytesPerSecond(100);
    bounds.SetBurstBytes(1000);
    uint64_t number = 0;
    auto address = [](uint32_t i) { return boost::asio::ip::address_v4(0x0A000000u + i).to_string(); };
    std::size_t sent = 0;
    std::size_t most = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        sent += bounds.Admit(From(address(i), ++number, 12), 1000, false, T0) == Verdict::Sent;
        most = std::max(most, bounds.Sources());
    }
    EXPECT_EQ(sent, 100000u);
    EXPECT_EQ(most, kMost);
    EXPECT_EQ(bounds.Sources(), kMost);
    // The last addresses still hold their spent buckets.
    EXPECT_EQ(bounds.Admit(From(address(99999), ++number, 12), 1000, false, T0), Verdict::Paced);
    // IPv6 addresses share the same table.
    for (uint32_t i = 0; i < 5000; ++i) {
        boost::asio::ip::address_v6::bytes_type b{};
        b[0] = 0xfd;
        b[12] = static_cast<unsigned char>(i >> 24);
        b[13] = static_cast<unsigned char>(i >> 16);
        b[14] = static_cast<unsigned char>(i >> 8);
        b[15] = static_cast<unsigned char>(i);
        const DatagramReplyBounds::Datagram d{&number, ++number, 12, boost::asio::ip::address_v6(b)};
        EXPECT_EQ(bounds.Admit(d, 10, false, T0), Verdict::Sent);
    }
    EXPECT_EQ(bounds.Sources(), kMost);
}

#pragma once

#include "discovery/ProofBudget.h"
#include "discovery/ProofPenalty.h"
#include "messages/QntlExport.h"
#include "transport/PeerAddressTable.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Quintrel {

// Failed proofs of the verification code counted per peer address across
// all of its connections ("authenticate", and the current code of
// "setverificationcode"). A peer's first few failures cost nothing; each
// further one makes the peer wait longer before its next proof is checked
// at all, on any connection, and the count fades by one failure per
// forgiving interval. A guesser that opens a fresh connection for every
// try therefore gets no more tries than one that stays. Bounded in memory
// whatever the number of peers (PeerAddressTable). No I/O.
class QNTL_API PeerProofFailures {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Limits {
        static constexpr uint32_t DefaultFreeFailures = 5;
        static constexpr std::chrono::milliseconds DefaultForgiveInterval{10000};
        static constexpr std::size_t DefaultPeers = 10000;
        // Failures a peer has before it waits.
        uint32_t freeFailures = DefaultFreeFailures;
        // The wait added per failure past the free ones.
        std::chrono::milliseconds delayStep = ProofPenalty::DefaultDelayStep;
        // The time in which one failure is forgiven; the long-run rate of
        // a peer that keeps guessing is about one check per interval.
        std::chrono::milliseconds forgiveInterval = DefaultForgiveInterval;
        // Peers with a record of their own.
        std::size_t peers = DefaultPeers;
        // Failed proofs a second across all peers, past which checks wait
        // their turn (ProofBudget, kept by the caller); 0: no such budget.
        uint32_t failuresPerSecond = ProofBudget::DefaultFailuresPerSecond;
    };

    // What a failure means for the log.
    struct Failure {
        uint64_t total = 0;  // the peer's failures since its record was made
        bool first = false;  // the first failure of the record: log it
        bool tally = false;  // the total reached 10, 100, 1000, ...: log it
        bool shared = false; // the table was full: the peer shares the overflow record
    };

    PeerProofFailures() : PeerProofFailures(Limits{}) {}
    explicit PeerProofFailures(const Limits& limits) : _limits(limits), _table(limits.peers) {}

    // False while the peer waits out the penalty of its last failure: its
    // proof is then refused without being looked at.
    bool MayCheck(const boost::asio::ip::address& peer, TimePoint now);
    Failure Fail(const boost::asio::ip::address& peer, TimePoint now);
    // Whether the peer has failed before (a right proof since does not
    // change it), as long as its record is kept.
    bool Known(const boost::asio::ip::address& peer) { return RecordOf(peer) != nullptr; }
    // A proof of this peer was right: its count starts afresh.
    void Forgive(const boost::asio::ip::address& peer);

    const Limits& GetLimits() const { return _limits; }
    // Takes effect for the next failure; fewer peers forget the least
    // recently used at once.
    void SetLimits(const Limits& limits);
    std::size_t Peers() const { return _table.Size(); }

private:
    struct Record {
        uint64_t scoreMilli = 0; // failures in thousandths, fading
        TimePoint updated{};
        TimePoint waitUntil{};
        uint64_t total = 0;
        uint64_t nextTally = 10;
    };
    void Fade(Record& record, TimePoint now) const;
    Record* RecordOf(const boost::asio::ip::address& peer);

    Limits _limits;
    PeerAddressTable<Record> _table;
};

} // namespace Quintrel

#include "discovery/PeerProofFailures.h"

#include <algorithm>

namespace Quintrel {

namespace {

constexpr uint64_t kMilli = 1000;
// A peer's count stops growing here, so that its wait stays bounded and
// fades within a day at the default interval.
constexpr uint64_t kMaxScoreMilli = 10000 * kMilli;

} // namespace

void PeerProofFailures::Fade(Record& record, TimePoint now) const
{
    if (now <= record.updated) {
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - record.updated).count();
    const auto interval = std::max<int64_t>(1, _limits.forgiveInterval.count());
    // elapsed is at most centuries in ms; times 1000 stays within 64 bits.
    const uint64_t faded = static_cast<uint64_t>(elapsed) * kMilli / static_cast<uint64_t>(interval);
    record.scoreMilli = faded >= record.scoreMilli ? 0 : record.scoreMilli - faded;
    record.updated = now;
}

PeerProofFailures::Record* PeerProofFailures::RecordOf(const boost::asio::ip::address& peer)
{
    if (Record* own = _table.Find(peer))
        return own;
    // Without a record of its own, a peer counts with those that share the
    // overflow one once the table has been full.
    Record& overflow = _table.Overflow();
    return overflow.total != 0 ? &overflow : nullptr;
}

bool PeerProofFailures::MayCheck(const boost::asio::ip::address& peer, TimePoint now)
{
    const Record* record = RecordOf(peer);
    return record == nullptr || now >= record->waitUntil;
}

PeerProofFailures::Failure PeerProofFailures::Fail(const boost::asio::ip::address& peer, TimePoint now)
{
    Failure failure;
    Record& record = _table.Touch(
        peer,
        [&](const Record& r) {
            Record copy = r;
            Fade(copy, now);
            return copy.scoreMilli == 0 && now >= copy.waitUntil;
        },
        &failure.shared);
    Fade(record, now);
    record.updated = now;
    record.scoreMilli = std::min(kMaxScoreMilli, record.scoreMilli + kMilli);
    const uint64_t free = static_cast<uint64_t>(_limits.freeFailures) * kMilli;
    if (record.scoreMilli > free) {
        const uint64_t past = (record.scoreMilli - free + kMilli - 1) / kMilli;
        record.waitUntil = now + _limits.delayStep * static_cast<int64_t>(past);
    }
    ++record.total;
    failure.total = record.total;
    failure.first = record.total == 1;
    if (record.total == record.nextTally) {
        failure.tally = true;
        record.nextTally = record.nextTally > UINT64_MAX / 10 ? UINT64_MAX : record.nextTally * 10;
    }
    return failure;
}

void PeerProofFailures::Forgive(const boost::asio::ip::address& peer)
{
    if (Record* own = _table.Find(peer)) {
        own->scoreMilli = 0;
        own->waitUntil = {};
    }
}

void PeerProofFailures::SetLimits(const Limits& limits)
{
    _limits = limits;
    _table.SetCapacity(limits.peers);
}

} // namespace Quintrel

/*
 * Takes one input through decode, encode and decode again, then compares the two records by their
 * binary bytes. Input refused by an exception or a null record ends the run quietly; inputTaken is
 * reached after a full round trip.
 */
#include "Link/testsupport/DecodeLinkRecord.h"

#include "Link/ICMessageCodec.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace XModel::testsupport {
namespace {

// The record's binary bytes, the one canonical form to compare by (NaN
// values included, which compare unequal as values).
std::string canonical(const ICMessage& record)
{
    std::string bytes;
    // An unknown kind would leave the bytes empty; decodeLinkRecord has ruled that out for the
    // first record before it calls this.
    visitLinkRecord(record, [&](const auto& kind) { bytes = encodeICMessageBinary(kind); });
    return bytes;
}

} // namespace

int decodeLinkRecord(const std::uint8_t* bytes, std::size_t size, bool json, Replay* replay)
{
    const ReplayScope scope(replay);
    const std::int32_t connection = json ? -1 : 0;
    ICMessagePtr first;
    try {
        first = decodeICMessage(connection, bytes, size);
    } catch (const std::exception&) {
        return 0;
    }
    if (!first)
        return 0;
    std::string again;
    if (!visitLinkRecord(*first, [&](const auto& kind) { again = encodeICMessage(connection, kind); })) {
        brokenInvariant("decoded a record of no kind: " + first->tag);
        return 0;
    }
    // Outside the try block on purpose: an exception here passes to the caller instead of counting
    // as refused input.
    const ICMessagePtr second = decodeICMessage(connection, again.data(), again.size());
    if (!second || canonical(*first) != canonical(*second)) {
        brokenInvariant("record " + first->tag + " changed on its way through its own encoding");
        return 0;
    }
    inputTaken();
    return 0;
}

} // namespace XModel::testsupport

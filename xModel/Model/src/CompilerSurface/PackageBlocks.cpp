/*
 * Reads and writes small text blocks of a compile package. Numbers are stored as decimal text, and
 * the writers all go through writeBlock, which alone handles a null store.
 */
#include "CompilerSurface/PackageBlocks.h"

#include "CompilerSurface/BlockNames.h"
#include "Storage/DataBlockProvider.h"

#include <limits>
#include <stdexcept>

namespace XModel {

std::uint32_t readSampleRate(const std::shared_ptr<DataBlockProvider>& store)
{
    constexpr std::uint32_t kDefaultRate = 48000;
    if (!store || !store->hasDataBlock(dataBlockKeySampleRate()))
        return kDefaultRate;
    // An empty block reads as an empty text, which has no number.
    std::string text;
    store->readBlockToString(dataBlockKeySampleRate(), text);
    // Parsing stops at the first character after the digits, so "96000 Hz" gives 96000. The range
    // check alone would not catch each wrapped negative: "-18446744073709551615" wraps to 1, hence
    // the search for a "-" before the first digit.
    const unsigned long long rate = std::stoull(text);
    // stoull takes a leading "-" and wraps the value; neither fits here.
    if (rate > std::numeric_limits<std::uint32_t>::max() || text.find('-') < text.find_first_of("0123456789"))
        throw std::out_of_range("sample rate " + text + " is out of range for uint32_t");
    return static_cast<std::uint32_t>(rate);
}

bool writeBlock(const std::shared_ptr<DataBlockProvider>& store, const std::string& name, const std::string& text)
{
    return store && store->writeBlockFromString(name, text);
}

bool writeSampleRate(const std::shared_ptr<DataBlockProvider>& store, std::uint32_t rate)
{
    return writeBlock(store, dataBlockKeySampleRate(), std::to_string(rate));
}

bool writeLatency(const std::shared_ptr<DataBlockProvider>& store, std::int32_t latency)
{
    return writeBlock(store, dataBlockKeyLatency(), std::to_string(latency));
}

} // namespace XModel

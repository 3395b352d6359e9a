#include "Storage/DataBlockProvider.h"

#include "Log/Log.h"
#include "Storage/MemDataBlock.h"

#include <algorithm>
#include <ctime>

namespace XModel {

DataBlock::~DataBlock() = default;

DataBlockProviderListener::~DataBlockProviderListener() = default;

DataBlockProvider::DataBlockProvider() : log_(Log::writerOrNull(nullptr)) {}

DataBlockProvider::~DataBlockProvider() = default;

bool DataBlockProvider::getFreeSpace(std::uint64_t&)
{
    return false;
}

bool DataBlockProvider::hasMemoryBlocks()
{
    return false;
}

bool DataBlockProvider::createFolder(const std::string&)
{
    return false;
}

bool DataBlockProvider::removeFolder(const std::string&)
{
    return false;
}

bool DataBlockProvider::renameFolder(const std::string&, const std::string&)
{
    return false;
}

std::string DataBlockProvider::listingText(const std::list<DataBlockEntry>& entries, bool haveFreeSpace,
                                           std::uint64_t freeSpace)
{
    std::string text = "Free space ";
    text += haveFreeSpace ? std::to_string(freeSpace) + " bytes" : "unknown";
    text += '\n';
    auto line = [&text](const DataBlockEntry& e) {
        if (e.isFolder)
            text += "<FOLDER> ";
        text += e.name;
        text += '\t';
        text += std::to_string(e.size);
        text += '\t';
        text += e.readOnly ? "R" : "RW";
        text += '\t';
        const std::time_t t = static_cast<std::time_t>(e.modified);
        std::tm tm{};
        char stamp[32];
        if (::gmtime_r(&t, &tm) && std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm) > 0)
            text += stamp;
        text += '\n';
    };
    for (const auto& e : entries)
        if (e.isFolder)
            line(e);
    for (const auto& e : entries)
        if (!e.isFolder)
            line(e);
    return text;
}

std::unique_ptr<DataBlock> DataBlockProvider::openListing(const std::string& folder)
{
    std::list<DataBlockEntry> entries;
    listBlocks(entries, folder);
    std::uint64_t free = 0;
    const bool haveFree = getFreeSpace(free);
    const std::string text = listingText(entries, haveFree, free);
    listing_.assign(text.begin(), text.end());
    return std::make_unique<MemDataBlock>(nullptr, std::string(), &listing_, false);
}

void DataBlockProvider::notifyChanged()
{
    for (auto* l : listeners_)
        l->changed();
}

void DataBlockProvider::notifyBlockWritten(const std::string& name)
{
    for (auto* l : listeners_)
        l->blockWritten(name);
}

void DataBlockProvider::notifyBlockRenamed(const std::string& from, const std::string& to)
{
    for (auto* l : listeners_)
        l->blockRenamed(from, to);
}

void DataBlockProvider::notifyBlockDeleted(const std::string& name)
{
    for (auto* l : listeners_)
        l->blockDeleted(name);
}

void DataBlockProvider::addListener(DataBlockProviderListener* listener)
{
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void DataBlockProvider::removeListener(DataBlockProviderListener* listener)
{
    listeners_.remove(listener);
}

void DataBlockProvider::setLogWriter(std::shared_ptr<Log::Writer> writer)
{
    log_ = Log::writerOrNull(std::move(writer));
}

bool DataBlockProvider::readBlockToString(const std::string& name, std::string& out)
{
    if (hasDataBlock(name)) {
        if (auto block = openRead(name)) {
            const std::uint32_t n = block->size();
            if (n != 0) {
                std::string bytes(n, '\0');
                std::uint32_t got = 0;
                // A store may hand the bytes over in pieces; take them all.
                while (got < n && block->hasMore())
                    got += block->read(bytes.data() + got, n - got);
                bytes.resize(got);
                if (got != 0) {
                    out = std::move(bytes);
                    return true;
                }
            }
        }
    }
    Log::message(log_, Log::Warning, "").stream() << "No data for '" << name << "'";
    return false;
}

bool DataBlockProvider::writeBlockFromString(const std::string& name, const std::string& data)
{
    auto block = openWrite(name);
    if (!block)
        return false;
    block->write(data.data(), static_cast<std::uint32_t>(data.size()));
    return block->flush();
}

bool DataBlockProvider::replaceBlock(const std::string& name, std::vector<char>&& bytes)
{
    auto block = openWrite(name);
    if (!block)
        return false;
    block->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return block->flush();
}

} // namespace XModel

#include "Log/Log.h"

#include <atomic>

namespace XModel::Log {

namespace {
std::atomic<Writer*> g_writer{nullptr};
}

Writer::~Writer() = default;

Writer* setGlobalWriter(Writer* writer) noexcept
{
    return g_writer.exchange(writer);
}

Writer* globalWriter() noexcept
{
    return g_writer.load();
}

void globalMessage(int level, std::string_view channel, std::string_view text)
{
    if (Writer* w = g_writer.load())
        w->write(level, channel, text);
}

} // namespace XModel::Log

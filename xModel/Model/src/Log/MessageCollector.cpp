/*
 * Stores copies of log messages under a mutex and hands them out or replays them later.
 */
#include "Log/MessageCollector.h"

namespace XModel::Log {

void MessageCollector::write(const Message& message)
{
    std::lock_guard lock(mutex_);
    messages_.emplace_back(message);
}

std::vector<Message> MessageCollector::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

void MessageCollector::replayInto(Writer& writer) const
{
    // Loops over a copy, so the mutex is free while the writer runs.
    for (const Message& message : messages())
        writer.write(message);
}

} // namespace XModel::Log

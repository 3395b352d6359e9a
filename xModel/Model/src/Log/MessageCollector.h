#pragma once

#include "Log/Log.h"

#include <mutex>
#include <vector>

namespace XModel::Log {

// Keeps a copy of every message written to it, in order, whatever its
// enabled flag says: a packing attempt's log, replayed when the attempt
// turns out to be the one that explains a failure.
class XMODEL_API MessageCollector : public Writer {
public:
    void write(const Message& message) override;
    std::vector<Message> messages() const;
    // Writes every kept message to the writer, in order.
    void replayInto(Writer& writer) const;

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

} // namespace XModel::Log

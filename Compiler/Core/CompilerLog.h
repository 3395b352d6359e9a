#pragma once

#include "Log/Log.h"

#include <memory>
#include <string>

namespace XModel {

// The level of the compiler's account of its steps (what it packs, cuts and
// fits where). The library's log has five levels and none between Debug and
// Info, so the account is Debug: job logs name it, and the compile log
// filter keeps it out of the host's lines as it does every level below Info.
inline constexpr int kCompileDetail = Log::Debug;

// One finished text as a message of its own; nothing without a writer.
inline void writeCompileLog(const std::shared_ptr<Log::Writer>& log, int level, const std::string& channel,
                            const std::string& text)
{
    if (log)
        Log::message(log, level, channel).stream() << text;
}

} // namespace XModel

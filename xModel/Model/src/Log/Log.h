#pragma once

#include "Types/Export.h"

#include <string_view>

namespace XModel::Log {

// Levels of the library's log channels.
enum Level : int { Trace = 0, Debug = 100, Info = 300, Warning = 400, Error = 500 };

// Receives every message of the library's process-wide log. The object model
// installs its channel filter and file writers behind this face; until one is
// installed, messages go nowhere.
//
// Thread contract: write may be called from any thread at once; an
// implementation does its own locking.
class XMODEL_API Writer {
public:
    virtual ~Writer();
    virtual void write(int level, std::string_view channel, std::string_view text) = 0;
};

// Installs the process-wide writer (null removes it) and returns the one it
// replaces. The caller keeps ownership and keeps the writer alive while it is
// installed.
XMODEL_API Writer* setGlobalWriter(Writer* writer) noexcept;
XMODEL_API Writer* globalWriter() noexcept;

// One message on the process-wide writer; nothing when none is installed.
// Whatever the writer throws passes to the caller.
XMODEL_API void globalMessage(int level, std::string_view channel, std::string_view text);

} // namespace XModel::Log

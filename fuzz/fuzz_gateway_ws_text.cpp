// Feeds arbitrary texts to what the local WebSocket server reads of a
// client: a message as a command (up to the 16 MiB message cap), the count
// of values made before it is parsed, and the first line as an "Origin"
// header checked against an allow-list made from the second line. Nothing
// may crash or throw; a text taken as a command is an object that can be
// written out again, and holds no more values than were counted for it.

#include "cloud/WebSocketSession.h"
#include "cloud/WebSocketSettings.h"
#include "cloud/testsupport/JsonValueCount.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const size_t bound = WebSocketSession::ValueBound(input);
    if (bound < 1 || bound > size + 1 || WebSocketSession::ValueBound(input, 3) > std::min<size_t>(bound, 4))
        std::abort();
    Json::Value command;
    if (WebSocketSession::ParseCommand(input, command)) {
        if (!command.isObject())
            std::abort();
        Json::writeString(Json::StreamWriterBuilder(), command);
        if (CountJsonValues(command) > bound)
            std::abort();
    }

    const size_t first = input.find('\n');
    const std::string_view origin = input.substr(0, first);
    const std::string_view list = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    const std::vector<std::string> allowed = SplitOriginList(list.substr(0, list.find('\n')));
    for (const std::string& entry : allowed)
        if (entry.empty() || entry.front() == ' ' || entry.back() == ' ' || !IsOriginAllowed(allowed, entry))
            std::abort();
    IsOriginAllowed(allowed, origin);
    return 0;
}

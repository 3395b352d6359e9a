// Feeds arbitrary client text to the subscription handlers: the first byte
// picks the command ("subscribe", "unsubscribe", "sublog", "unsublog"), the
// rest is its "data" (JSON, up to 4 KiB). No device is connected and the
// library is not started, so requests are checked, answered and saved.
// Every request must end (the handler's queue empties), never crash, and a
// subscription command must be answered first with status 0, 18 or 19.

#include "core/ConfigManager.h"
#include "core/WriteToAbsLog.h"
#include "subscriptions/EventLog.h"
#include "subscriptions/SubscriptionManager.h"

#include "device/JsonModel.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class Recorder : public IClientConnection {
public:
    std::vector<Json::Value> sent;
    bool Send(const Json::Value& message) override
    {
        sent.push_back(message);
        return true;
    }
    void SendText(const std::string&, const Json::Value&) override {}
};

const char* const kModel = R"({"gateway": {".kind": "obj",
    "quintrel": {".kind": "obj", "poll": {".kind": "param", ".type": "string", ".value": "1000,5000"}},
    "eventlog": {".kind": "obj",
        "logflushtimeout": {".kind": "param", ".type": "string", ".value": "1000"},
        "maxlogs": {".kind": "param", ".type": "string", ".value": "5"}}}})";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    static const bool quiet = [] {
        WriteToAbsLog::GetInstance()->SetLevel(0);
        return true;
    }();
    (void)quiet;
    static const char* const kCommands[] = {"subscribe", "unsubscribe", "sublog", "unsublog"};
    const std::string name = kCommands[data[0] % 4];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Json::Value body;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &body, &errors))
        body = text;

    Quintrel::JsonModel model{std::string(kModel)};
    ConfigManager::GetInstance()->Init(&model);
    {
        auto recorder = std::make_shared<Recorder>();
        ReplyCallback reply = [recorder](Reply message, bool) { return recorder->Send(message.Tree()); };
        std::shared_ptr<IRequestHandler> handler;
        if (name == "subscribe" || name == "unsubscribe")
            handler = std::make_shared<SubscriptionManager>();
        else
            handler = std::make_shared<EventLog>();
        Json::Value command(Json::objectValue);
        command[name.find("log") != std::string::npos ? "type" : "command"] = name;
        command["data"] = body;
        handler->ProcessRequest("fuzz", std::move(command), recorder, reply);
        // An "unsublog" naming no device ends without a reply; every other
        // request is answered.
        if (handler->QueuedCount() != 0 || (recorder->sent.empty() && name != "unsublog"))
            std::abort();
        if (name.find("subscribe") != std::string::npos) {
            const int status = recorder->sent.front()["status"].asInt();
            if (status != 0 && status != 18 && status != 19)
                std::abort();
        }
        handler->OnClientDisconnected(recorder);
    }
    ConfigManager::GetInstance()->DeInit();
    return 0;
}

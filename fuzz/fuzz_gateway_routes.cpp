// Feeds arbitrary client text to the static route handlers: the input is
// the "data" of a "setroutes" command (JSON, up to 4 KiB). Every command must
// get exactly one reply, never crash, and a refused one must leave the
// routes as they were; an address the scanner takes must be an address
// whose canonical text is itself.

#include "core/ConfigManager.h"
#include "core/WriteToAbsLog.h"
#include "handlers/DottedQuad.h"
#include "handlers/RouteHandlers.h"

#include "device/JsonModel.h"

#include <boost/asio/ip/address_v4.hpp>
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

class Recorder : public IClientConnection {
public:
    int replies = 0;
    Json::Value last;
    bool Send(const Json::Value& message) override
    {
        ++replies;
        last = message;
        return true;
    }
    void SendText(const std::string&, const Json::Value&) override { ++replies; }
};

const char* const kModel = R"({"configuration": {".kind": "obj", "network": {".kind": "obj", "routes": {
    ".kind": "array", ".size": 3, ".prototype": {".kind": "obj",
    "ipaddress": {".kind": "param", ".type": "string", ".value": "10.0.0.9"},
    "port": {".kind": "param", ".type": "string", ".value": "9"}}}}}})";

std::string Slot1(Quintrel::JsonModel& model)
{
    std::string value;
    model.GetValueForPath("/configuration/network/routes/1/ipaddress", "variant", value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static const bool quiet = [] {
        WriteToAbsLog::GetInstance()->SetLevel(0);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (IsDottedQuad(text)) {
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address_v4(text, error);
        if (error || address.to_string() != text)
            std::abort();
    }

    Json::Value body;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &body, &errors))
        body = text;

    Quintrel::JsonModel model{std::string(kModel)};
    ConfigManager::GetInstance()->Init(&model);
    auto recorder = std::make_shared<Recorder>();
    ReplyCallback reply = [recorder](Reply message, bool) { return recorder->Send(message.Tree()); };
    SetRoutes handler;
    Json::Value command(Json::objectValue);
    command["command"] = "setroutes";
    command["data"] = body;
    handler.ProcessRequest("fuzz", std::move(command), recorder, reply);
    if (recorder->replies != 1 || handler.QueuedCount() != 0)
        std::abort();
    if (recorder->last["status"].asInt() != 0 && Slot1(model) != "10.0.0.9")
        std::abort();
    ConfigManager::GetInstance()->DeInit();
    return 0;
}

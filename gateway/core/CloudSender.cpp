#include "core/CloudSender.h"

#include <memory>
#include <mutex>

namespace {

std::mutex gSenderMutex;
std::shared_ptr<const CloudSender> gSender;

} // namespace

void SetCloudSender(CloudSender sender)
{
    auto held = sender ? std::make_shared<const CloudSender>(std::move(sender)) : nullptr;
    std::lock_guard<std::mutex> lock(gSenderMutex);
    gSender = std::move(held);
}

bool SendToCloud(const Json::Value& message)
{
    std::shared_ptr<const CloudSender> sender;
    {
        std::lock_guard<std::mutex> lock(gSenderMutex);
        sender = gSender;
    }
    return sender && (*sender)(message);
}

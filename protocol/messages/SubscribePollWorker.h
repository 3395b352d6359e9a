#pragma once

#include "messages/FixedOrderMessage.h"

#include <json/json.h>

#include <string>
#include <vector>

namespace Quintrel {

// Body of the polled-subscription words ("subscribepoll", "unsubscribepoll",
// "poll"): a subscription name, a value format and the target paths. The
// targets are kept twice: every path as received (target paths) and the
// elements that were objects with a path (target objects).
class QNTL_API SubscribePollWorker : public FixedOrderMessage {
public:
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;

    void AddPaths(const std::vector<std::string>& paths);
    void AddPath(const Json::Value& path);
    void AddTarget(const Json::Value& target);
    void GetTargets(Json::Value& out) const { out = _targetObjects; }

    const Json::Value& TargetPaths() const { return _targetPaths; }
    const Json::Value& TargetObjects() const { return _targetObjects; }

protected:
    SubscribePollWorker() = default;

private:
    Json::Value _targetPaths;
    Json::Value _targetObjects;
};

} // namespace Quintrel

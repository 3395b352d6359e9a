#pragma once

#include "core/ABSLoggable.h"

#include <boost/asio/steady_timer.hpp>
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quintrel {
class IDevice;
class IDeviceList;
} // namespace Quintrel

// What the subscription objects share: the engine's device list, the lookup
// of a connected device, and work on the gateway strand, where every one of
// their entry points runs (commands, device callbacks, timers).

// The subscription types of the cloud's commands ("subscriptiontype").
inline const std::string kOnChangeType = "onchange";
inline const std::string kPollType = "poll";

// A step that waits for the device (its registration, its engine) is tried
// again after this many milliseconds; a subscribe the device has not
// answered within kSubscribeReplyPatienceMs counts as failed.
inline constexpr int64_t kSubscriptionRetryMs = 5;
inline constexpr int64_t kSubscribeReplyPatienceMs = 5000;

// The device list of the process's engine; null without a discovery service.
Quintrel::IDeviceList* EngineDeviceList();
// The device of the GUID text when it is known and connected; null otherwise.
std::shared_ptr<Quintrel::IDevice> FindOnlineDevice(const std::string& guid);
// The GUID text in the engine's own spelling (bare, lower case); empty when
// the text is no GUID.
std::string EngineGuidText(const std::string& guid);

// Queues `work` on the gateway strand; dropped when no context is stored.
void PostToStrand(std::function<void()> work);
// A one-shot timer whose callback runs on the gateway strand. A cancel
// stops a callback that has not been queued yet; one already queued still
// runs, so callers keep their own record of what is done.
std::shared_ptr<boost::asio::steady_timer> StartStrandTimer(int64_t milliseconds, std::function<void()> work);

// A JSON value in the styled form the subscription logs show.
std::string StyledText(const Json::Value& value);

// One record of the gateway log.
void LogLine(_AbsLogTypes level, const std::string& text);
// Whether a record of the level would be written: callers skip building
// costly texts for the records that would not.
bool LogWanted(_AbsLogTypes level);

/*
 * Maps device handles to their queues, with the manager's global lock taken around each access to
 * the table.
 */
#include "DeviceManager/LinkQueues.h"

#include "DeviceManager/DeviceManager.h"

#include <map>

namespace XModel {
namespace {

std::map<std::int32_t, XModelDeviceQueue*>& queues()
{
    static std::map<std::int32_t, XModelDeviceQueue*> table;
    return table;
}

} // namespace

void registerDeviceQueue(std::int32_t device, XModelDeviceQueue* queue)
{
    const auto lock = DeviceManager::instance().lock();
    // A second registration for the same handle replaces the first.
    queues()[device] = queue;
}

void unregisterDeviceQueue(std::int32_t device)
{
    const auto lock = DeviceManager::instance().lock();
    queues().erase(device);
}

XModelDeviceQueue* getDeviceQueue(std::int32_t device)
{
    // Covers the lookup only and ends at the return.
    const auto lock = DeviceManager::instance().lock();
    const auto found = queues().find(device);
    return found == queues().end() ? nullptr : found->second;
}

} // namespace XModel

#pragma once

#include <cstdint>

namespace XModel {

class XModelDeviceQueue;

// The device queues of the device manager's devices by device handle, kept
// under the manager's global lock: the connection-event exports find a
// device's queue without locking the device itself, so that "onCloseAll"
// can be posted while a removal holds the device.
void registerDeviceQueue(std::int32_t device, XModelDeviceQueue* queue);
void unregisterDeviceQueue(std::int32_t device);
// Null for a handle without a queue. The caller holds the global lock for
// as long as it uses the queue.
XModelDeviceQueue* getDeviceQueue(std::int32_t device);

} // namespace XModel

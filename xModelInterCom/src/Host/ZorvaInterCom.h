/* The C face of the model library, for hosts written in C or C++. Every
 * function here is callable from any thread; none lets an exception out.
 * Records returned to the host are freed with libXDataFreePointer only. */
#ifndef ZORVA_INTERCOM_H
#define ZORVA_INTERCOM_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZORVA_EXPORT __attribute__((visibility("default")))

/* 24 bytes: payload pointer, byte count, owns (0 in every record the host
 * receives), and the record's own address. */
typedef struct XData {
    char* data;
    int32_t length;
    int32_t owns;
    struct XData* self;
} XData;

typedef void (*ApiLogCallback)(const char* line, int32_t priority);
typedef void (*HostRequestCallback)(int32_t kind, int32_t device, int32_t connection, const char* data,
                                    int32_t length);

ZORVA_EXPORT void libXDataFreePointer(XData* record);

ZORVA_EXPORT void libApiLoggingCallback(ApiLogCallback callback);
ZORVA_EXPORT void libApiLoggingEnable(bool enable);
ZORVA_EXPORT void libApiLoggingPriority(int32_t priority);
ZORVA_EXPORT XData* libApiLoggingExtract(void);

ZORVA_EXPORT void libRouterServiceActive(bool yes);
ZORVA_EXPORT int32_t libRouterRequestWaitFor(int32_t ms, HostRequestCallback callback);

ZORVA_EXPORT int32_t libContextCreate(int32_t parent);
ZORVA_EXPORT void libContextDestroy(int32_t context);
ZORVA_EXPORT int32_t libContextFind(int32_t device);
ZORVA_EXPORT int32_t libContextFindSibling(int32_t device, const char* name);
ZORVA_EXPORT void libContextAddClassFile(int32_t context, const char* path, bool merge);
ZORVA_EXPORT XData* libContextAddClassXML(int32_t context, const char* xml, bool merge);
ZORVA_EXPORT void libContextAddDesignFile(int32_t context, const char* path);
ZORVA_EXPORT void libContextAddConsoleLogWriter(int32_t context);
ZORVA_EXPORT void libContextAddFileLogWriter(int32_t context, const char* path);

ZORVA_EXPORT int32_t libDeviceCreate(int32_t context, const char* name, const char* className, int32_t tickms);
ZORVA_EXPORT void libDeviceDestroy(int32_t device);
ZORVA_EXPORT bool libDeviceRename(int32_t device, const char* name);
ZORVA_EXPORT void libDeviceActivate(int32_t device, const char* config, uint32_t flags);
ZORVA_EXPORT bool libDeviceActivateDesignFile(int32_t device, const char* xml, uint32_t flags);
ZORVA_EXPORT bool libDeviceActivateDesignBegin(int32_t device, const char* xml);
ZORVA_EXPORT bool libDeviceActivateDesignLinkingStorage(int32_t device, const char* path);
ZORVA_EXPORT bool libDeviceActivateDesignPresetsStorage(int32_t device, const char* path);
ZORVA_EXPORT bool libDeviceActivateDesignComplete(int32_t device);
ZORVA_EXPORT bool libDeviceActivateDesignEnableBusinessLogic(int32_t device);

ZORVA_EXPORT XData* libGetObjectDefinition(int32_t context, const char* className);

/* Connection events and received bytes of a device's connections. */
ZORVA_EXPORT bool libOnAccept(int32_t handle, int32_t conn, const char* device);
ZORVA_EXPORT bool libOnClose(int32_t handle, int32_t conn);
ZORVA_EXPORT bool libOnCloseAll(int32_t handle);
ZORVA_EXPORT bool libOnConnection(int32_t handle, int32_t conn, const char* device);
ZORVA_EXPORT bool libOnConnectionError(int32_t handle, int32_t err, const char* device);
ZORVA_EXPORT bool libOnDeviceDiscovery(int32_t handle, const char* device, bool added);
ZORVA_EXPORT bool libOnRouteMessage(int32_t handle, int32_t conn, const char* data, int32_t len);

#ifdef __cplusplus
}
#endif

#include "Host/ZorvaCompileJobs.h"

#endif

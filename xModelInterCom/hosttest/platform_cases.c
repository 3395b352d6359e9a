/* The host's checks of a design whose objects hold device abstractions of
 * the platform's own types: the platform's device factory hands every
 * device the platform's declarations, so such a design builds and
 * activates, the checksum of the device follows a parameter bound to a
 * device-abstraction control, and that parameter reads back what was set,
 * within its limits. */
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "host_exports.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int platformFailures = 0;

#define PLATFORM_CHECK(condition)                                                                            \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++platformFailures;                                                                              \
        }                                                                                                    \
    } while (0)

static void (*freePlatformRecord)(XData*);
static XData* (*platformChecksum)(int32_t, XData*, const char*);
static XData* (*platformDebugGet)(int32_t, const char*);

static const char* const kBoxClass = "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.Box\"/>";

/* A gate of the platform, its threshold bound to a model parameter. */
static const char* const kGatedClass =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.Gated\">"
    "<DeviceAbstraction Name=\"Gate\" ID=\"1\" TypeName=\"KelZorvaGateDA\"/>"
    "<Parameter Name=\"Threshold\" ID=\"1\" ClassName=\"velmor.common.float\" Min=\"-120\" Max=\"20\">"
    "<Binding DeviceAbstraction=\"Gate\" DAParameter=\"p_threshold\"/></Parameter></ProcessingObject>";

static const char* const kGatedDesign =
    "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"gated\" ClassName=\"velmor.host.Box\">"
    "<ObjectInstance Name=\"Gated\" ClassName=\"velmor.host.Gated\"/></QuintrelDevice></Design>";

/* The text of a length-prefixed text record into out; empty on failure. */
static void recordText(XData* record, char* out, size_t size)
{
    hostRecordText(record, out, size, freePlatformRecord);
}

/* The md5 text of the whole device (object 0) into out; empty on failure. */
static void deviceChecksum(int32_t device, char* out, size_t size)
{
    unsigned char objectZero[4] = {0, 0, 0, 0};
    XData object = {(char*)objectZero, 4, 0, NULL};
    XData* record = platformChecksum(device, &object, "md5");
    PLATFORM_CHECK(record != NULL && record->length > 4);
    recordText(record, out, size);
    PLATFORM_CHECK(out[0] != '\0');
}

/* The platform cases; context is a live library context. Returns the
 * number of failed checks. */
int platformCases(void* library, int32_t context)
{
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    void (*deviceDestroy)(int32_t);
    bool (*activateDesignFile)(int32_t, const char*, uint32_t);
    void (*debugSet)(int32_t, const char*, const char*);
    void (*loggingEnable)(bool);
    XData* (*loggingExtract)(void);
#define PLATFORM_NEED(pointer, name) HOST_NEED(pointer, name, platformFailures)
    PLATFORM_NEED(addClassXml, "libContextAddClassXML");
    PLATFORM_NEED(deviceCreate, "libDeviceCreate");
    PLATFORM_NEED(deviceDestroy, "libDeviceDestroy");
    PLATFORM_NEED(activateDesignFile, "libDeviceActivateDesignFile");
    PLATFORM_NEED(debugSet, "libRouterPresetDebugSetParameter");
    PLATFORM_NEED(loggingEnable, "libApiLoggingEnable");
    PLATFORM_NEED(loggingExtract, "libApiLoggingExtract");
    PLATFORM_NEED(freePlatformRecord, "libXDataFreePointer");
    PLATFORM_NEED(platformChecksum, "libRouterGetChecksum");
    PLATFORM_NEED(platformDebugGet, "libRouterPresetDebugGetParameter");
#undef PLATFORM_NEED

    freePlatformRecord(addClassXml(context, kBoxClass, false));
    freePlatformRecord(addClassXml(context, kGatedClass, false));
    const int32_t gated = deviceCreate(context, "gated", "velmor.host.Box", 0);
    PLATFORM_CHECK(gated != 0);

    /* Built and activated; a failure says why in the API log. */
    loggingEnable(true);
    freePlatformRecord(loggingExtract());
    const bool activated = activateDesignFile(gated, kGatedDesign, 15);
    PLATFORM_CHECK(activated);
    if (!activated) {
        XData* log = loggingExtract();
        if (log != NULL && log->length > 4)
            fprintf(stderr, "  API log: %.*s\n", (int)(log->length - 4), log->data + 4);
        freePlatformRecord(log);
    }
    loggingEnable(false);

    /* The checksum follows the bound parameter, and comes back with it. */
    char before[64], changed[64], back[64];
    debugSet(gated, "/Gated/Threshold", "-60");
    deviceChecksum(gated, before, sizeof before);
    debugSet(gated, "/Gated/Threshold", "-42.5");
    deviceChecksum(gated, changed, sizeof changed);
    debugSet(gated, "/Gated/Threshold", "-60");
    deviceChecksum(gated, back, sizeof back);
    PLATFORM_CHECK(before[0] != '\0');
    PLATFORM_CHECK(strcmp(before, changed) != 0);
    PLATFORM_CHECK(strcmp(before, back) == 0);

    /* The bound parameter holds what was set, within its limits, as the
     * host reads it back. */
    {
        static const struct {
            const char* set;
            const char* read;
        } values[] = {{"-42.5", "-42.5"}, {"20", "20"}, {"500", "20"}, {"-500", "-120"}, {"-7.25", "-7.25"}};
        size_t i;
        for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
            char text[64];
            debugSet(gated, "/Gated/Threshold", values[i].set);
            recordText(platformDebugGet(gated, "/Gated/Threshold"), text, sizeof text);
            if (strcmp(text, values[i].read) != 0)
                fprintf(stderr, "  set %s, read \"%s\", expected %s\n", values[i].set, text, values[i].read);
            PLATFORM_CHECK(strcmp(text, values[i].read) == 0);
        }
    }

    deviceDestroy(gated);
    return platformFailures;
}

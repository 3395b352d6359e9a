/* The host's checks of a logic container: a design with one, a chain of
 * three objects made and wired by the host against the chain's order,
 * manual stepping, safe mode and "Run"; and the clock object's "update",
 * which without a remote source fails. Every export is looked up by name,
 * as a host does. */
#include "Host/ZorvaInterComAccess.h"
#include "design_exports.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Shared by logicCases and clockCases: the latter returns nothing and reports its failures through
   this count alone. */
static int logicFailures = 0;

/* Counts and prints but does not leave the function, so a check on a pointer is followed by an if
   wherever the pointer is then used. */
#define LOGIC_CHECK(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++logicFailures;                                                                                 \
        }                                                                                                    \
    } while (0)

/* The class declares no children of its own. The objects inside "/Logic" are created later by
   path. */
static const char containerClass[] = "<ProcessingObject Version=\"1\" ClassName=\"velmor.logic.container\"/>";
/* Each port has a parameter of the same name. One class serves all three objects of the chain, so
   "A", "B" and "C" differ only in name and wiring. */
static const char destClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.logic.dest\">"
    "<Input Name=\"in\" Type=\"Any\"/><Output Name=\"out\" Type=\"Any\"/>"
    "<Parameter Name=\"in\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
    "<Parameter Name=\"out\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
    "</ProcessingObject>";
static const char logicDeviceClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.LogicDevice\">"
    "<ProcessingObjectInstance Name=\"Logic\" ClassName=\"velmor.logic.container\"/>"
    "</ProcessingObject>";
/* The name "logic" and the class match the deviceCreate call in logicCases. */
static const char logicDesign[] =
    "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"logic\" ClassName=\"velmor.host.LogicDevice\"/></Design>";

static const char clockClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.common.timezone\">"
    "<Parameter Name=\"utc_time\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"tz_select\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"tz_version\" ClassName=\"velmor.common.string\"/>"
    "</ProcessingObject>";
static const char clockDeviceClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.ClockDevice\">"
    "<ProcessingObjectInstance Name=\"Clock\" ClassName=\"velmor.common.timezone\"/>"
    "</ProcessingObject>";
static const char clockDesign[] = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"clock\" "
                                  "ClassName=\"velmor.host.ClockDevice\"/></Design>";

/* The bytes are read as unsigned because plain char may be signed: a byte of 0x80 would otherwise
   widen to 0xFFFFFF80 and spoil the other bits. Widening to uint32_t before the shift keeps a high
   first byte from overflowing an int. The bytes 0, 0, 0, 8 give 8 on any host. */
static uint32_t bigEndian32(const char* bytes)
{
    const unsigned char* b = (const unsigned char*)bytes;
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

/* "update" through libExecCommand on the clock object, found as the top
 * object's only child: the library's updater is offline, so it fails. */
static void clockCases(void* library, int32_t context)
{
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    bool (*activateDesignFile)(int32_t, const char*, uint32_t);
    void (*deviceDestroy)(int32_t);
    XData* (*childIds)(int32_t, XData*);
    XData* (*exec)(int32_t, XData*, const char*, XData*);
    void (*freeRecord)(XData*);
    *(void**)&addClassXml = dlsym(library, "libContextAddClassXML");
    *(void**)&deviceCreate = dlsym(library, "libDeviceCreate");
    *(void**)&activateDesignFile = dlsym(library, "libDeviceActivateDesignFile");
    *(void**)&deviceDestroy = dlsym(library, "libDeviceDestroy");
    *(void**)&childIds = dlsym(library, "libGetPOObjectIds");
    *(void**)&exec = dlsym(library, "libExecCommand");
    *(void**)&freeRecord = dlsym(library, "libXDataFreePointer");
    /* However many of the exports are missing, this counts as one failure. The condition is
       repeated below because the check alone would let the calls through null pointers go ahead. */
    LOGIC_CHECK(addClassXml && deviceCreate && activateDesignFile && deviceDestroy && childIds && exec && freeRecord);
    if (!(addClassXml && deviceCreate && activateDesignFile && deviceDestroy && childIds && exec && freeRecord))
        return;

    freeRecord(addClassXml(context, clockClass, false));
    freeRecord(addClassXml(context, clockDeviceClass, false));
    const int32_t device = deviceCreate(context, "clock", "velmor.host.ClockDevice", 0);
    LOGIC_CHECK(device != 0);
    LOGIC_CHECK(activateDesignFile(device, clockDesign, 15));

    /* Object ids travel as four bytes, high byte first; this is id 1, the top object. */
    char top[4] = {0, 0, 0, 1};
    XData topRecord = {top, 4, 0, NULL};
    XData* ids = childIds(device, &topRecord);
    /* An id list is a four-byte count followed by four bytes per id, so one child makes 4 + 4 = 8
       bytes with a count of 1. */
    LOGIC_CHECK(ids != NULL && ids->length == 8 && bigEndian32(ids->data) == 1);
    if (ids != NULL && ids->length == 8) {
        char none[4] = {0, 0, 0, 0};
        XData noArguments = {none, 4, 0, NULL};
        noArguments.self = &noArguments;
        /* The record points into `ids` and copies nothing, so `ids` may be freed only after the
           command has run. */
        XData clockRecord = {ids->data + 4, 4, 0, NULL};
        XData* answer = exec(device, &clockRecord, "update", &noArguments);
        static const char failed[] = "failed";
        /* "failed" has 6 characters, so at least 10 bytes are needed before the prefix and the
           word may be read. The cast keeps the comparison signed; against a size_t, a negative
           length would turn into a huge one and pass. */
        LOGIC_CHECK(answer != NULL && answer->length >= (int32_t)(4 + sizeof failed - 1));
        if (answer != NULL && answer->length >= (int32_t)(4 + sizeof failed - 1)) {
            /* The prefix counts the text without itself: a record of 10 bytes carries the number
               6. */
            LOGIC_CHECK(bigEndian32(answer->data) == (uint32_t)(answer->length - 4));
            /* Only the start is compared, so the answer may go on with a reason after the word. */
            LOGIC_CHECK(memcmp(answer->data + 4, failed, sizeof failed - 1) == 0);
        }
        if (answer != NULL)
            freeRecord(answer);
    }
    if (ids != NULL)
        freeRecord(ids);
    deviceDestroy(device);
}

/* Returns 1 at once if an export is missing, before any device exists and without running the
   clock checks; otherwise the count of failed checks of both functions. */
int logicCases(void* library, int32_t context)
{
    DesignExports host;
    if (!findDesignExports(library, &host))
        return 1;
    int32_t (*logicEnable)(int32_t, const char*, bool);
    int32_t (*logicReset)(int32_t, const char*);
    int32_t (*logicTick)(int32_t, const char*, int32_t);
    bool (*setSafeMode)(int32_t, const char*);
    XData* (*execPath)(int32_t, const char*, const char*, XData*);
#define LOGIC_NEED(pointer, name)                                                                                  \
    do {                                                                                                     \
        *(void**)&pointer = dlsym(library, name);                                                            \
        if (pointer == NULL) {                                                                               \
            fprintf(stderr, "missing export %s\n", name);                                                    \
            return 1;                                                                                        \
        }                                                                                                    \
    } while (0)
    LOGIC_NEED(logicEnable, "libRouterLogicEnable");
    LOGIC_NEED(logicReset, "libRouterLogicReset");
    LOGIC_NEED(logicTick, "libRouterLogicTick");
    LOGIC_NEED(setSafeMode, "libDeviceSetSafeMode");
    LOGIC_NEED(execPath, "libExecCommandPath");
#undef LOGIC_NEED

    /* The container class goes in before the device class that instances it. */
    host.freeRecord(host.addClassXml(context, containerClass, false));
    host.freeRecord(host.addClassXml(context, destClass, false));
    host.freeRecord(host.addClassXml(context, logicDeviceClass, false));
    /* Without a tick period the worker never ticks: only the host's steps
     * run passes. */
    const int32_t device = host.deviceCreate(context, "logic", "velmor.host.LogicDevice", 0);
    LOGIC_CHECK(device != 0);
    LOGIC_CHECK(host.activateDesignFile(device, logicDesign, 15));

    /* Four zero bytes are a count of zero, so this is a map without entries. It serves as the
       settings of each new object and as the arguments of "Run". */
    char none[4] = {0, 0, 0, 0};
    XData noSettings = {none, 4, 0, NULL};
    noSettings.self = &noSettings;
    /* The objects are created last to first, and the wires below are also made from the end of the
       chain. The order "A", "B", "C" that "Run" reports can thus come only from the wiring A to B
       to C, not from the order of creation. */
    const char* const names[] = {"/Logic/C", "/Logic/B", "/Logic/A"};
    for (int i = 0; i < 3; ++i)
        LOGIC_CHECK(host.objectCreate(device, names[i], "velmor.logic.dest", &noSettings));
    LOGIC_CHECK(host.wireCreate(device, "/Logic/B", "out", "/Logic/C", "in"));
    LOGIC_CHECK(host.wireCreate(device, "/Logic/A", "out", "/Logic/B", "in"));

    /* While the logic is enabled a step by the host runs nothing and answers 0, which is not an
       error; refusals answer -1. Only after logicEnable with false does each step answer 3, one
       for each object in the chain. */
    LOGIC_CHECK(logicTick(device, "/Logic", 100) == 0);
    LOGIC_CHECK(logicEnable(device, "/Logic", false) == 0);
    for (int i = 0; i < 3; ++i)
        LOGIC_CHECK(logicTick(device, "/Logic", 40) == 3);
    LOGIC_CHECK(logicReset(device, "/Logic") == 0);
    /* Safe mode stops the stepping without undoing the disabled state: the step answers 0 during
       "synchronizing" and 3 again as soon as the mode is "off", with no further logicEnable. */
    LOGIC_CHECK(setSafeMode(device, "synchronizing"));
    LOGIC_CHECK(logicTick(device, "/Logic", 40) == 0);
    LOGIC_CHECK(setSafeMode(device, "off"));
    LOGIC_CHECK(logicTick(device, "/Logic", 40) == 3);
    LOGIC_CHECK(logicTick(device, "/Nowhere", 40) == -1);
    /* "/Logic/A" exists but is no logic container, and it is refused with the same -1 as a path
       that leads nowhere or an unknown device. */
    LOGIC_CHECK(logicTick(device, "/Logic/A", 40) == -1);
    LOGIC_CHECK(logicEnable(device + 1000, "/Logic", true) == -1);

    XData* run = execPath(device, "/Logic", "Run", &noSettings);
    /* The text has 18 characters with its line end, so the whole record is 4 + 18 = 22 bytes. The
       names are relative to the container, "A" and not "/Logic/A". */
    static const char expected[] = "[ \"A\", \"B\", \"C\" ]\n";
    const size_t length = sizeof expected - 1;
    LOGIC_CHECK(run != NULL && run->length == (int32_t)(4 + length));
    if (run != NULL && run->length == (int32_t)(4 + length)) {
        const unsigned char* bytes = (const unsigned char*)run->data;
        /* The length 18 fits into the last byte of the prefix, so the three before it must be
           zero. */
        LOGIC_CHECK(bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == length);
        LOGIC_CHECK(memcmp(run->data + 4, expected, length) == 0);
    } else if (run != NULL) {
        fprintf(stderr, "  Run answered %d bytes\n", run->length);
    }
    if (run != NULL)
        host.freeRecord(run);
    LOGIC_CHECK(logicEnable(device, "/Logic", true) == 0);
    host.deviceDestroy(device);
    /* The clock checks use a device of their own in the same context. They have to run before the
       return, since their failures are added to the count returned there. */
    clockCases(library, context);
    return logicFailures;
}

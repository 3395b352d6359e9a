/* The host's checks of a logic container: a design with one, a chain of
 * three objects made and wired by the host against the chain's order,
 * manual stepping, safe mode and "Run". Every export is looked up by name,
 * as a host does. */
#include "Host/ZorvaInterComAccess.h"
#include "design_exports.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int logicFailures = 0;

#define LOGIC_CHECK(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++logicFailures;                                                                                 \
        }                                                                                                    \
    } while (0)

static const char containerClass[] = "<ProcessingObject Version=\"1\" ClassName=\"velmor.logic.container\"/>";
static const char destClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.logic.dest\">"
    "<Input Name=\"in\" Type=\"Any\"/><Output Name=\"out\" Type=\"Any\"/>"
    "<Parameter Name=\"in\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
    "<Parameter Name=\"out\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
    "</ProcessingObject>";
static const char deviceClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.LogicDevice\">"
    "<ProcessingObjectInstance Name=\"Logic\" ClassName=\"velmor.logic.container\"/>"
    "</ProcessingObject>";
static const char design[] =
    "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"logic\" ClassName=\"velmor.host.LogicDevice\"/></Design>";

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
#define NEED(pointer, name)                                                                                  \
    do {                                                                                                     \
        *(void**)&pointer = dlsym(library, name);                                                            \
        if (pointer == NULL) {                                                                               \
            fprintf(stderr, "missing export %s\n", name);                                                    \
            return 1;                                                                                        \
        }                                                                                                    \
    } while (0)
    NEED(logicEnable, "libRouterLogicEnable");
    NEED(logicReset, "libRouterLogicReset");
    NEED(logicTick, "libRouterLogicTick");
    NEED(setSafeMode, "libDeviceSetSafeMode");
    NEED(execPath, "libExecCommandPath");
#undef NEED

    host.freeRecord(host.addClassXml(context, containerClass, false));
    host.freeRecord(host.addClassXml(context, destClass, false));
    host.freeRecord(host.addClassXml(context, deviceClass, false));
    /* Without a tick period the worker never ticks: only the host's steps
     * run passes. */
    const int32_t device = host.deviceCreate(context, "logic", "velmor.host.LogicDevice", 0);
    LOGIC_CHECK(device != 0);
    LOGIC_CHECK(host.activateDesignFile(device, design, 15));

    char none[4] = {0, 0, 0, 0};
    XData noSettings = {none, 4, 0, NULL};
    noSettings.self = &noSettings;
    const char* const names[] = {"/Logic/C", "/Logic/B", "/Logic/A"};
    for (int i = 0; i < 3; ++i)
        LOGIC_CHECK(host.objectCreate(device, names[i], "velmor.logic.dest", &noSettings));
    LOGIC_CHECK(host.wireCreate(device, "/Logic/B", "out", "/Logic/C", "in"));
    LOGIC_CHECK(host.wireCreate(device, "/Logic/A", "out", "/Logic/B", "in"));

    LOGIC_CHECK(logicTick(device, "/Logic", 100) == 0);
    LOGIC_CHECK(logicEnable(device, "/Logic", false) == 0);
    for (int i = 0; i < 3; ++i)
        LOGIC_CHECK(logicTick(device, "/Logic", 40) == 3);
    LOGIC_CHECK(logicReset(device, "/Logic") == 0);
    LOGIC_CHECK(setSafeMode(device, "synchronizing"));
    LOGIC_CHECK(logicTick(device, "/Logic", 40) == 0);
    LOGIC_CHECK(setSafeMode(device, "off"));
    LOGIC_CHECK(logicTick(device, "/Logic", 40) == 3);
    LOGIC_CHECK(logicTick(device, "/Nowhere", 40) == -1);
    LOGIC_CHECK(logicTick(device, "/Logic/A", 40) == -1);
    LOGIC_CHECK(logicEnable(device + 1000, "/Logic", true) == -1);

    XData* run = execPath(device, "/Logic", "Run", &noSettings);
    static const char expected[] = "[ \"A\", \"B\", \"C\" ]\n";
    const size_t length = sizeof expected - 1;
    LOGIC_CHECK(run != NULL && run->length == (int32_t)(4 + length));
    if (run != NULL && run->length == (int32_t)(4 + length)) {
        const unsigned char* bytes = (const unsigned char*)run->data;
        LOGIC_CHECK(bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == length);
        LOGIC_CHECK(memcmp(run->data + 4, expected, length) == 0);
    } else if (run != NULL) {
        fprintf(stderr, "  Run answered %d bytes\n", run->length);
    }
    if (run != NULL)
        host.freeRecord(run);
    LOGIC_CHECK(logicEnable(device, "/Logic", true) == 0);
    host.deviceDestroy(device);
    return logicFailures;
}

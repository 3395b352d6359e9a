/* The host's checks of devices and their message link: a drain thread takes
 * the library's requests as a host does (answering a device removal with
 * "onCloseAll"), the test plays a peer through libOnAccept and
 * libOnRouteMessage and reads the Send requests that come back. */
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int linkFailures = 0;

#define LINK_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++linkFailures;                                                                                  \
        }                                                                                                    \
    } while (0)

static int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
static void (*deviceDestroy)(int32_t);
static void (*deviceActivate)(int32_t, const char*, uint32_t);
static bool (*activateDesignFile)(int32_t, const char*, uint32_t);
static bool (*activateBegin)(int32_t, const char*);
static bool (*activateComplete)(int32_t);
static bool (*enableBusinessLogic)(int32_t);
static bool (*onAccept)(int32_t, int32_t, const char*);
static bool (*onCloseAll)(int32_t);
static bool (*onRouteMessage)(int32_t, int32_t, const char*, int32_t);
static void (*serviceActive)(bool);
static int32_t (*waitFor)(int32_t, HostRequestCallback);
static XData* (*addClassXml)(int32_t, const char*, bool);
static void (*addDesignFile)(int32_t, const char*);
static void (*linkFreeRecord)(XData*);
static void (*registerOverrideGet)(int32_t, HostOverrideGetCallback, const char*);
static void (*unregisterOverrideGet)(int32_t);
static void (*linkLoggingEnable)(bool);
static XData* (*linkLoggingExtract)(void);

/* What the drain thread heard. */
#define MAX_HEARD 64
struct Heard {
    int32_t kind;
    int32_t device;
    int32_t connection;
    char data[512];
    int32_t length;
};
static struct Heard heard[MAX_HEARD];
static int heardCount = 0;
static pthread_mutex_t heardMutex = PTHREAD_MUTEX_INITIALIZER;
static atomic_int draining = 1;

static void hear(int32_t kind, int32_t device, int32_t connection, const char* data, int32_t length)
{
    if (kind == 0)
        return;
    pthread_mutex_lock(&heardMutex);
    if (heardCount < MAX_HEARD) {
        struct Heard* h = &heard[heardCount++];
        h->kind = kind;
        h->device = device;
        h->connection = connection;
        h->length = length < (int32_t)sizeof h->data ? length : (int32_t)sizeof h->data;
        if (h->length > 0)
            memcpy(h->data, data, (size_t)h->length);
    }
    pthread_mutex_unlock(&heardMutex);
    if (kind == 3)
        onCloseAll(device);
}

static void* drain(void* unused)
{
    (void)unused;
    while (draining)
        waitFor(20, hear);
    return NULL;
}

static int heardNow(void)
{
    pthread_mutex_lock(&heardMutex);
    int n = heardCount;
    pthread_mutex_unlock(&heardMutex);
    return n;
}

/* Waits for the n-th request (counted from 1) and returns it. */
static struct Heard* request(int n)
{
    while (heardNow() < n)
        sched_yield();
    return &heard[n - 1];
}

static int countKind(int32_t kind)
{
    int n = 0;
    pthread_mutex_lock(&heardMutex);
    for (int i = 0; i < heardCount; ++i)
        n += heard[i].kind == kind;
    pthread_mutex_unlock(&heardMutex);
    return n;
}

/* Binary record building: big-endian counts and numbers. */
struct Bytes {
    char data[512];
    int32_t length;
};
static void putU32(struct Bytes* b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b->data[b->length++] = (char)((v >> shift) & 0xFF);
}
static void putText(struct Bytes* b, const char* text)
{
    const uint32_t n = (uint32_t)strlen(text);
    putU32(b, n);
    memcpy(b->data + b->length, text, n);
    b->length += (int32_t)n;
}
static void putFloat64(struct Bytes* b, double v)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    b->data[b->length++] = 7;
    putU32(b, (uint32_t)(bits >> 32));
    putU32(b, (uint32_t)bits);
}

/* A request with a path and a format, in the connection's encoding. */
static void send(int32_t device, int32_t connection, const char* tag, const char* path, int32_t format,
                 const double* value)
{
    if (connection < 0) {
        char json[512];
        if (value != NULL)
            snprintf(json, sizeof json,
                     "{\"tag\": \"%s\", \"path\": \"%s\", \"format\": %d, \"value\": {\"any\": {\"mfloat64\": %g}, "
                     "\"many\": []}}",
                     tag, path, (int)format, *value);
        else
            snprintf(json, sizeof json, "{\"tag\": \"%s\", \"path\": \"%s\", \"format\": %d}", tag, path,
                     (int)format);
        LINK_CHECK(onRouteMessage(device, connection, json, (int32_t)strlen(json)));
        return;
    }
    struct Bytes b = {{0}, 0};
    putText(&b, tag);
    putText(&b, path);
    putU32(&b, (uint32_t)format);
    if (value != NULL) {
        putFloat64(&b, *value);
        putU32(&b, 0);
    }
    LINK_CHECK(onRouteMessage(device, connection, b.data, b.length));
}

static void sendExec(int32_t device, int32_t connection, const char* command)
{
    if (connection < 0) {
        char json[256];
        snprintf(json, sizeof json, "{\"tag\": \"exec\", \"path\": \"\", \"command\": \"%s\", \"args\": []}", command);
        LINK_CHECK(onRouteMessage(device, connection, json, (int32_t)strlen(json)));
        return;
    }
    struct Bytes b = {{0}, 0};
    putText(&b, "exec");
    putText(&b, "");
    putText(&b, command);
    putU32(&b, 0);
    LINK_CHECK(onRouteMessage(device, connection, b.data, b.length));
}

/* The reply is a Send to the device on the connection, in its encoding,
 * with the reply's tag and a piece of text in it. */
static void expectReply(const struct Heard* h, int32_t device, int32_t connection, const char* tag, const char* piece)
{
    LINK_CHECK(h->kind == 4);
    LINK_CHECK(h->device == device);
    LINK_CHECK(h->connection == connection);
    char text[520];
    memcpy(text, h->data, (size_t)h->length);
    text[h->length] = '\0';
    for (int32_t i = 0; i < h->length; ++i)
        if (text[i] == '\0')
            text[i] = '.';
    char want[64];
    if (connection < 0)
        snprintf(want, sizeof want, "\"tag\": \"%s\"", tag);
    else
        snprintf(want, sizeof want, "%s", tag);
    LINK_CHECK(strstr(text, want) != NULL);
    LINK_CHECK(connection >= 0 || text[0] == '{');
    LINK_CHECK(piece == NULL || strstr(text, piece) != NULL);
    if (strstr(text, want) == NULL || (piece != NULL && strstr(text, piece) == NULL))
        fprintf(stderr, "  reply on %d: %s\n", (int)connection, text);
}

static const char* const kClass = "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.Amp\">"
                                  "<Parameter Name=\"Level\" ID=\"1\" ClassName=\"velmor.common.float\" "
                                  "Min=\"-40\" Max=\"0\"/>"
                                  "<Parameter Name=\"Meter\" ID=\"2\" ClassName=\"velmor.common.float\" "
                                  "Min=\"-60\" Max=\"0\" Readonly=\"true\"/></ProcessingObject>";

/* The host's override of parameter reads, called on the device's worker
 * thread: it notes the paths it is asked for and answers its answer. */
static char asked[256];
static const char* overrideAnswer = "true|12.5";
static const char* overrideGet(int32_t device, const char* path)
{
    (void)device;
    pthread_mutex_lock(&heardMutex);
    if (strlen(asked) + strlen(path) + 2 < sizeof asked) {
        strcat(asked, path);
        strcat(asked, " ");
    }
    pthread_mutex_unlock(&heardMutex);
    return overrideAnswer;
}

static void askedSoFar(char* out, size_t size)
{
    pthread_mutex_lock(&heardMutex);
    snprintf(out, size, "%s", asked);
    asked[0] = '\0';
    pthread_mutex_unlock(&heardMutex);
}

/* A class whose device abstraction is of a type the library has no maker
 * for: no design that holds it can be built. */
static const char* const kUnbuildableClass =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.Unbuildable\">"
    "<DeviceAbstraction Name=\"Mix\" ID=\"1\" TypeName=\"NoSuchType\"/>"
    "<Parameter Name=\"Gain\" ID=\"1\" ClassName=\"velmor.common.float\" Min=\"-100\" Max=\"10\">"
    "<Binding DeviceAbstraction=\"Mix\" DAParameter=\"Gain\"/></Parameter></ProcessingObject>";

/* The API log collected since the last call, as one text. */
static void logSoFar(char* out, size_t size)
{
    out[0] = '\0';
    XData* record = linkLoggingExtract();
    if (record == NULL)
        return;
    if (record->length >= 4) {
        const unsigned char* b = (const unsigned char*)record->data;
        size_t count = ((size_t)b[0] << 24) | ((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3];
        if (count + 4 == (size_t)record->length) {
            if (count >= size)
                count = size - 1;
            memcpy(out, b + 4, count);
            out[count] = '\0';
        }
    }
    linkFreeRecord(record);
}

static void designText(char* out, size_t size, const char* device)
{
    snprintf(out, size,
             "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"%s\" ClassName=\"velmor.host.Amp\"/></Design>",
             device);
}

int linkCases(void* library, int32_t context)
{
#define LINK_NEED(pointer, name)                                                                                  \
    do {                                                                                                     \
        *(void**)&pointer = dlsym(library, name);                                                            \
        if (pointer == NULL) {                                                                               \
            fprintf(stderr, "missing export %s\n", name);                                                    \
            return linkFailures + 1;                                                                         \
        }                                                                                                    \
    } while (0)
    LINK_NEED(deviceCreate, "libDeviceCreate");
    LINK_NEED(deviceDestroy, "libDeviceDestroy");
    LINK_NEED(deviceActivate, "libDeviceActivate");
    LINK_NEED(activateDesignFile, "libDeviceActivateDesignFile");
    LINK_NEED(activateBegin, "libDeviceActivateDesignBegin");
    LINK_NEED(activateComplete, "libDeviceActivateDesignComplete");
    LINK_NEED(enableBusinessLogic, "libDeviceActivateDesignEnableBusinessLogic");
    LINK_NEED(onAccept, "libOnAccept");
    LINK_NEED(onCloseAll, "libOnCloseAll");
    LINK_NEED(onRouteMessage, "libOnRouteMessage");
    LINK_NEED(serviceActive, "libRouterServiceActive");
    LINK_NEED(waitFor, "libRouterRequestWaitFor");
    LINK_NEED(addClassXml, "libContextAddClassXML");
    LINK_NEED(addDesignFile, "libContextAddDesignFile");
    LINK_NEED(linkFreeRecord, "libXDataFreePointer");
    LINK_NEED(registerOverrideGet, "libDeviceRegisterOverrideGetCallback");
    LINK_NEED(unregisterOverrideGet, "libDeviceUnregisterOverrideGetCallback");
    LINK_NEED(linkLoggingEnable, "libApiLoggingEnable");
    LINK_NEED(linkLoggingExtract, "libApiLoggingExtract");
#undef LINK_NEED

    linkFreeRecord(addClassXml(context, kClass, false));
    char text[512];

    /* The first devices of a fresh library are 2 and 3. */
    const int32_t amp = deviceCreate(context, "amp", "velmor.host.Amp", 100);
    const int32_t stepped = deviceCreate(context, "stepped", "velmor.host.Amp", 0);
    LINK_CHECK(amp == 2);
    LINK_CHECK(stepped == 3);
    /* A negative tick period would make the worker tick without pause: no
     * device. */
    LINK_CHECK(deviceCreate(context, "restless", "velmor.host.Amp", -1) == 0);

    /* Design records from a file: flags 0 build without completing (the
     * worker does not run), flags 15 complete. */
    char path[] = "/tmp/link_cases_XXXXXX";
    FILE* file = fdopen(mkstemp(path), "w");
    designText(text, sizeof text, "amp");
    fputs(text, file);
    fclose(file);
    addDesignFile(context, path);
    remove(path);

    serviceActive(true);
    pthread_t drainer;
    pthread_create(&drainer, NULL, drain, NULL);

    deviceActivate(amp, "amp", 0);
    LINK_CHECK(onAccept(amp, 5, "peer"));
    send(amp, 5, "get", "/Level", 2, NULL);
    deviceActivate(amp, "amp", 15);
    /* The request queued before completion is answered once the worker runs. */
    expectReply(request(1), amp, 5, "@get", NULL);

    LINK_CHECK(onAccept(amp, -6, "json peer"));
    const int32_t connections[2] = {5, -6};
    int n = 1;
    for (int i = 0; i < 2; ++i) {
        const int32_t c = connections[i];
        const double level = -12.5 - i;
        send(amp, c, "get", "/Level", 2, NULL);
        /* A number: the parameter was found (binary: type 7 after the path
         * and the format). */
        expectReply(request(++n), amp, c, "@get", c < 0 ? "\"mfloat64\"" : "/Level...\x02\x07");
        send(amp, c, "subscribe", "/Level", 2, NULL);
        expectReply(request(++n), amp, c, "@subscribe", NULL);
        send(amp, c, "set", "/Level", 2, &level);
        /* The change is published to this connection (and the subscription
         * of the first one), then the set is answered. */
        for (int k = 0; k <= i; ++k)
            expectReply(request(++n), amp, connections[k], "publish", "/Level");
        expectReply(request(++n), amp, c, "@set", NULL);
        sendExec(amp, c, "nothing");
        expectReply(request(++n), amp, c, "@exec", "unknown command");
        send(amp, c, "get", "/Missing", 0, NULL);
        expectReply(request(++n), amp, c, "@get", "path-unknown");
    }

    /* The host's override of reads, as a peer's "get" meets it: the filter
     * "ro|wo" keeps the read-only Meter (its model value its minimum, -60) away
     * from the host, which is asked for Level and whose answer "true|12.5"
     * is the value read; a "false" answer leaves the model's value (the
     * -13.5 set above), and with no filter the host is asked for Meter. */
    {
        const struct {
            const char* filter;
            const char* answer;
            const char* path;
            const char* asked;
            const char* piece;
        } cases[] = {
            {"ro|wo", "true|12.5", "/Level", "/Level ", "\"mfloat32\": 12.5\n"},
            {"ro|wo", "true|-7", "/Meter", "", "\"mfloat32\": -60.0\n"},
            {"ro|wo", "false|3", "/Level", "/Level ", "\"mfloat32\": -13.5\n"},
            {"", "true|-7", "/Meter", "/Meter ", "\"mfloat32\": -7.0\n"},
        };
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            registerOverrideGet(amp, overrideGet, cases[i].filter);
            overrideAnswer = cases[i].answer;
            send(amp, -6, "get", cases[i].path, 0, NULL);
            expectReply(request(++n), amp, -6, "@get", cases[i].piece);
            char got[256];
            askedSoFar(got, sizeof got);
            LINK_CHECK(strcmp(got, cases[i].asked) == 0);
            if (strcmp(got, cases[i].asked) != 0)
                fprintf(stderr, "  filter \"%s\", get %s asked for: \"%s\"\n", cases[i].filter, cases[i].path, got);
        }
        unregisterOverrideGet(amp);
        send(amp, -6, "get", "/Level", 0, NULL);
        expectReply(request(++n), amp, -6, "@get", "\"mfloat32\": -13.5\n");
        char got[256];
        askedSoFar(got, sizeof got);
        LINK_CHECK(got[0] == '\0');
    }

    /* Step by step: nothing answers until business logic is on. */
    designText(text, sizeof text, "stepped");
    LINK_CHECK(activateBegin(stepped, text));
    LINK_CHECK(onAccept(stepped, 9, "peer"));
    send(stepped, 9, "get", "/Level", 0, NULL);
    LINK_CHECK(activateComplete(stepped));
    LINK_CHECK(enableBusinessLogic(stepped));
    expectReply(request(++n), stepped, 9, "@get", NULL);

    /* Begin kept the design text as "/DesignFile": a peer reads it back,
     * its length first, then its one block. */
    LINK_CHECK(onAccept(stepped, -10, "peer"));
    {
        const char* getfile = "{\"tag\": \"getfile\", \"path\": \"/DesignFile\", \"state\": \"begin\", "
                              "\"blocksize\": 65536}";
        LINK_CHECK(onRouteMessage(stepped, -10, getfile, (int32_t)strlen(getfile)));
        char length[48];
        snprintf(length, sizeof length, "\"length\": %u", (unsigned)strlen(text));
        expectReply(request(++n), stepped, -10, "@getfile", length);
        expectReply(request(++n), stepped, -10, "block", "\"blockno\": 1");
    }

    /* A design that cannot be built: the activation answers false, the log
     * says why, and the device keeps the design it ran. Its worker answers a
     * peer, a set is held to the range, and removing it asks the host to
     * close its connections as for any running device. */
    linkFreeRecord(addClassXml(context, kUnbuildableClass, false));
    const int32_t kept = deviceCreate(context, "kept", "velmor.host.Amp", 0);
    designText(text, sizeof text, "kept");
    LINK_CHECK(activateDesignFile(kept, text, 15));
    {
        char log[4096];
        const char* unbuildable = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"kept\" "
                                  "ClassName=\"velmor.host.Amp\"><ObjectInstance Name=\"Mix\" "
                                  "ClassName=\"velmor.host.Unbuildable\"/></QuintrelDevice></Design>";
        linkLoggingEnable(true);
        logSoFar(log, sizeof log);
        LINK_CHECK(!activateDesignFile(kept, unbuildable, 15));
        logSoFar(log, sizeof log);
        linkLoggingEnable(false);
        LINK_CHECK(strstr(log, "exception: Unknown device abstraction type = NoSuchType") != NULL);
        LINK_CHECK(strstr(log, "Error: Activation of device 'kept' failed") != NULL);
        /* A device that never ran stays one: its removal asks nothing. */
        const int32_t fresh = deviceCreate(context, "fresh", "velmor.host.Amp", 0);
        LINK_CHECK(!activateDesignFile(fresh, unbuildable, 15));
        deviceDestroy(fresh);
        LINK_CHECK(countKind(3) == 0);
    }
    LINK_CHECK(onAccept(kept, -11, "peer"));
    {
        const double tooLow = -100;
        send(kept, -11, "set", "/Level", 2, &tooLow);
        expectReply(request(++n), kept, -11, "@set", NULL);
        send(kept, -11, "get", "/Level", 0, NULL);
        expectReply(request(++n), kept, -11, "@get", "\"mfloat32\": -40.0\n");
    }
    deviceDestroy(kept);
    LINK_CHECK(countKind(3) == 1);
    LINK_CHECK(request(++n)->kind == 3 && heard[n - 1].device == kept);

    /* Destroying with the service on: one DeviceRemoved, answered by the
     * drain thread with onCloseAll, and the call returns after it. */
    deviceDestroy(amp);
    LINK_CHECK(countKind(3) == 2);
    LINK_CHECK(request(++n)->kind == 3 && heard[n - 1].device == amp);
    /* And with it off: no request, the removal stops the worker itself. */
    serviceActive(false);
    deviceDestroy(stepped);
    LINK_CHECK(countKind(3) == 2);

    draining = 0;
    pthread_join(drainer, NULL);
    return linkFailures;
}

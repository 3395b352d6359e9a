/* A host written in plain C: loads the library by path with dlopen, finds
 * its exports with dlsym, and checks what a host relies on. Prints one line
 * per failed check and exits non-zero when any failed. */
#include "Host/ZorvaInterCom.h"

#include "work_folder.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

static void* library;

int accessCases(void* library, int32_t context);
int linkCases(void* library, int32_t context);
int platformCases(void* library, int32_t context);
int logicCases(void* library, int32_t context);
int namingCases(void* library, int32_t context);
int healthVoipCases(void* library, int32_t context);
int linkingCases(void* library, int32_t context);
int presetCases(void* library, int32_t context);
int compileCases(void* library, int32_t context);

static void* need(const char* name)
{
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return symbol;
}

/* The export table the host uses. */
static int32_t (*contextCreate)(int32_t);
static void (*contextDestroy)(int32_t);
static int32_t (*contextFind)(int32_t);
static XData* (*contextAddClassXml)(int32_t, const char*, bool);
static XData* (*getObjectDefinition)(int32_t, const char*);
static void (*loggingEnable)(bool);
static void (*loggingPriority)(int32_t);
static void (*loggingCallback)(ApiLogCallback);
static XData* (*loggingExtract)(void);
static void (*freeRecord)(XData*);
static int32_t (*requestWaitFor)(int32_t, HostRequestCallback);
static int32_t (*contextFindSibling)(int32_t, const char*);
static void (*contextAddClassFile)(int32_t, const char*, bool);
static void (*contextAddDesignFile)(int32_t, const char*);
static void (*contextAddFileLogWriter)(int32_t, const char*);

/* The text of a record holding one model-stream text (big-endian count,
 * then the bytes), copied into buffer; frees the record. */
static const char* takeText(XData* record, char* buffer, size_t size)
{
    buffer[0] = '\0';
    CHECK(record != NULL);
    if (record == NULL)
        return buffer;
    CHECK(record->owns == 0);
    CHECK(record->self == record);
    CHECK(record->length >= 4);
    if (record->length >= 4) {
        const unsigned char* b = (const unsigned char*)record->data;
        size_t count = ((size_t)b[0] << 24) | ((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3];
        CHECK(count + 4 == (size_t)record->length);
        if (count + 4 == (size_t)record->length && count < size) {
            memcpy(buffer, b + 4, count);
            buffer[count] = '\0';
        }
    }
    freeRecord(record);
    return buffer;
}

static int requestsHeard;
static int32_t lastKind = -1;
static int32_t lastLength = -1;
static void onRequest(int32_t kind, int32_t device, int32_t connection, const char* data, int32_t length)
{
    ++requestsHeard;
    lastKind = kind;
    lastLength = length;
    CHECK(device == 0);
    CHECK(connection == 0);
    CHECK(data != NULL && data[0] == '\0');
}

static char heardLine[512];
static int32_t heardPriority = -1;
static int linesHeard;
static void onLogLine(const char* line, int32_t priority)
{
    ++linesHeard;
    heardPriority = priority;
    snprintf(heardLine, sizeof heardLine, "%s", line);
}

int main(int argc, char** argv)
{
    char text[4096];
    if (argc != 2) {
        fprintf(stderr, "usage: %s <path of the library>\n", argv[0]);
        return 2;
    }
    library = loadInWorkFolder(argv[1]);
    if (library == NULL)
        return 2;
    *(void**)&contextCreate = need("libContextCreate");
    *(void**)&contextDestroy = need("libContextDestroy");
    *(void**)&contextFind = need("libContextFind");
    *(void**)&contextAddClassXml = need("libContextAddClassXML");
    *(void**)&getObjectDefinition = need("libGetObjectDefinition");
    *(void**)&loggingEnable = need("libApiLoggingEnable");
    *(void**)&loggingPriority = need("libApiLoggingPriority");
    *(void**)&loggingCallback = need("libApiLoggingCallback");
    *(void**)&loggingExtract = need("libApiLoggingExtract");
    *(void**)&freeRecord = need("libXDataFreePointer");
    *(void**)&requestWaitFor = need("libRouterRequestWaitFor");
    *(void**)&contextFindSibling = need("libContextFindSibling");
    *(void**)&contextAddClassFile = need("libContextAddClassFile");
    *(void**)&contextAddDesignFile = need("libContextAddDesignFile");
    *(void**)&contextAddFileLogWriter = need("libContextAddFileLogWriter");

    /* Only the C exports are visible: the library's C++ insides are not. */
    CHECK(dlsym(library, "_ZN6XModel12apiLogWriterEv") == NULL);
    CHECK(dlsym(library, "_ZN6XModel13DeviceManager8instanceEv") == NULL);

    /* The first two contexts of a fresh library. */
    CHECK(contextCreate(0) == 2);
    CHECK(contextCreate(0) == 3);

    /* A class of the context comes back as its definition record: name
     * "QuintrelRoot" (a text), no properties, no members. */
    {
        static const unsigned char expected[] = {0, 0, 0, 12, 'Q', 'u', 'i', 'n', 't', 'r', 'e', 'l',
                                                 'R', 'o', 'o', 't', 0, 0, 0, 0, 0, 0, 0, 0};
        XData* definition = getObjectDefinition(2, "QuintrelRoot");
        CHECK(definition != NULL);
        if (definition != NULL) {
            CHECK(definition->owns == 0);
            CHECK(definition->length == (int32_t)sizeof expected);
            CHECK(definition->length == (int32_t)sizeof expected &&
                  memcmp(definition->data, expected, sizeof expected) == 0);
            freeRecord(definition);
        }
    }

    /* Buffer mode: the failure line of an unknown device handle, and a
     * second extraction right after it is empty (four zero bytes: an empty
     * text). Freeing a record writes its own Info line. */
    loggingEnable(true);
    takeText(loggingExtract(), text, sizeof text);
    CHECK(contextFind(77) == 0);
    {
        XData* first = loggingExtract();
        XData* second = loggingExtract();
        CHECK(second != NULL && second->length == 4 && second->owns == 0);
        if (second != NULL && second->length == 4) {
            static const char zeros[4] = {0, 0, 0, 0};
            CHECK(memcmp(second->data, zeros, 4) == 0);
        }
        freeRecord(second);
        takeText(first, text, sizeof text);
        CHECK(strcmp(text, "[Interop:Api]  Info: libXDataFreePointer\n"
                           "[Interop:Api]  Info: libContextFind: handle: 77\n"
                           "[Interop:Api]  Error: libContextFind: handle: 77, error: not found\n") == 0);
    }

    /* Priority 400 drops the Info entry lines (the free's too) and keeps the
     * Error line. */
    loggingPriority(400);
    takeText(loggingExtract(), text, sizeof text);
    CHECK(contextFind(78) == 0);
    takeText(loggingExtract(), text, sizeof text);
    CHECK(strcmp(text, "[Interop:Api]  Error: libContextFind: handle: 78, error: not found\n") == 0);

    /* With a callback the host hears each line and the line's own level (an
     * Error, 500, above the priority 400 it set); the buffer stays empty. */
    loggingCallback(onLogLine);
    CHECK(contextFind(79) == 0);
    CHECK(linesHeard == 1);
    CHECK(heardPriority == 500);
    CHECK(strcmp(heardLine, "[Interop:Api]  Error: libContextFind: handle: 79, error: not found") == 0);
    loggingCallback(NULL);
    takeText(loggingExtract(), text, sizeof text);
    CHECK(text[0] == '\0');

    /* A failed class read still answers with a record the host frees. */
    {
        XData* none = contextAddClassXml(9999, "<Class/>", false);
        CHECK(none != NULL);
        if (none != NULL) {
            CHECK(none->data == NULL && none->length == 0 && none->owns == 0 && none->self == none);
            freeRecord(none);
        }
        freeRecord(NULL);
    }
    loggingPriority(0);
    loggingEnable(false);

    /* Null texts where texts belong are refused, never read. */
    CHECK(contextFindSibling(2, NULL) == 0);
    contextAddClassFile(2, NULL, true);
    contextAddDesignFile(2, NULL);
    contextAddFileLogWriter(2, NULL);
    {
        XData* none = contextAddClassXml(2, NULL, true);
        CHECK(none != NULL && none->length == 0);
        freeRecord(none);
        none = getObjectDefinition(2, NULL);
        CHECK(none != NULL && none->length == 0);
        freeRecord(none);
    }
    /* A null callback takes nothing from the queue. */
    CHECK(requestWaitFor(0, NULL) == 2);

    /* An empty queue with no wait: kind 0 at once. */
    CHECK(requestWaitFor(0, onRequest) == 0);
    CHECK(requestsHeard == 1);
    CHECK(lastKind == 0);
    CHECK(lastLength == 0);

    failures += accessCases(library, 2);
    failures += linkCases(library, 3);
    /* After the link cases, whose first devices are the library's first. */
    failures += platformCases(library, 2);
    failures += logicCases(library, 3);
    failures += namingCases(library, 3);
    failures += healthVoipCases(library, 3);
    failures += linkingCases(library, 3);
    failures += presetCases(library, 3);
    failures += compileCases(library, 3);

    contextDestroy(3);
    contextDestroy(2);
    /* The debug compile's folder, removed as soon as the compile returned,
     * stays away once the library has let go of every job and device. */
    CHECK(access("compiled", F_OK) != 0);
    leaveWorkFolder();
    if (failures == 0)
        printf("host test: all checks passed\n");
    return failures == 0 ? 0 : 1;
}

/* A plain-C host that compiles through the test copy of the library, whose
 * compiler is the stand-in: prepare, do, read results, cancel from another
 * thread, package; then sets a parameter bound to a running gate of that
 * copy. Prints one line per failed check; non-zero exit on any. */
#include "Host/ZorvaInterCom.h"

#include "work_folder.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Plays the part of a host process: main looks up the exports by name, creates one context and one
   device, and takes compile jobs through their states by id. Answers come back as records that the
   caller must free, which takeText does for the text ones. A failed check adds to this count and
   the run goes on, so one run can show several failures. The hosted cases add theirs before the
   exit code is chosen. */
static int failures = 0;

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

static void* library;

int hostedCases(void* library, int32_t context);

/* Ends the process with code 2 when the export is absent, so the function pointers filled in main
   need no NULL test before a call. */
static void* need(const char* name)
{
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "missing export %s\n", name);
        exit(2);
    }
    return symbol;
}

/* main fills these by writing through a void** view of each pointer, because ISO C defines no
   conversion from the object pointer dlsym returns to a function pointer. Nothing checks the
   signatures at that cast, so they must match the exports. */
static int32_t (*contextCreate)(int32_t);
static void (*contextDestroy)(int32_t);
static int32_t (*deviceCreate)(int32_t, const char*);
static int32_t (*prepareJob)(int32_t, int32_t, const char*, bool);
static bool (*doJob)(int32_t);
static bool (*cancelJob)(int32_t);
static bool (*destroyJob)(int32_t);
static bool (*package)(int32_t, const char*);
static int32_t (*jobState)(int32_t);
static XData* (*jobReason)(int32_t);
static XData* (*jobLog)(int32_t);
static XData* (*dspUsage)(int32_t, const char*);
static XData* (*dspUsagePerDevice)(int32_t);
static XData* (*latency)(int32_t);
static XData* (*cpuUsage)(int32_t);
static void (*freeRecord)(XData*);

/* Reads a big-endian count: bytes 00 00 01 02 give 258. The widening to uint32_t comes before the
   shift, since a first byte of 0x80 or more would overflow a signed int. */
static uint32_t countAt(const unsigned char* b) { return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3]; }

/* The one text of a record, copied into buffer; frees the record. */
static const char* takeText(XData* record, char* buffer, size_t size)
{
    /* The buffer stays empty when the record is NULL, malformed or too long for it, so a
       comparison with a non-empty text then fails. */
    buffer[0] = '\0';
    CHECK(record != NULL);
    if (record == NULL)
        return buffer;
    if (record->length >= 4) {
        uint32_t count = countAt((const unsigned char*)record->data);
        CHECK(count + 4 == (uint32_t)record->length);
        /* The text "42.500000" has count 9 in a record of length 13. The strict comparison with
           size keeps one byte for the terminator added below. */
        if (count + 4 == (uint32_t)record->length && count < size) {
            memcpy(buffer, record->data + 4, count);
            buffer[count] = '\0';
        }
    }
    freeRecord(record);
    return buffer;
}

static int32_t slowJob;
static void* runSlow(void* unused)
{
    (void)unused;
    return doJob(slowJob) ? (void*)1 : NULL;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    library = loadInWorkFolder(argv[1]);
    if (library == NULL)
        return 2;
    *(void**)&contextCreate = need("libContextCreate");
    *(void**)&contextDestroy = need("libContextDestroy");
    *(void**)&deviceCreate = need("testCompileDeviceCreate");
    *(void**)&prepareJob = need("libPrepareCompileJob");
    *(void**)&doJob = need("libDoCompileJob");
    *(void**)&cancelJob = need("libCancelCompileJob");
    *(void**)&destroyJob = need("libDestroyCompileJob");
    *(void**)&package = need("libGenerateDeploymentPackage");
    *(void**)&jobState = need("libGetCompileJobState");
    *(void**)&jobReason = need("libGetCompileJobReason");
    *(void**)&jobLog = need("libGetCompileJobLog");
    *(void**)&dspUsage = need("libGetDSPUsageAsPercent");
    *(void**)&dspUsagePerDevice = need("libGetDSPUsagePerDeviceAsPercent");
    *(void**)&latency = need("libGetSystemProcessingLatency");
    *(void**)&cpuUsage = need("libGetCPUUsagePerDeviceAsPercent");
    *(void**)&freeRecord = need("libXDataFreePointer");

    char text[4096];
    const int32_t context = contextCreate(0);
    const int32_t device = deviceCreate(context, "dev");
    CHECK(device != 0);

    /* The first job of the process is not mistaken for the failure value. */
    CHECK(prepareJob(0, 424242, "{}", false) == 0);
    /* The unknown device above gave 0, the failure value, so the first real job must get 1. */
    const int32_t job = prepareJob(0, device, "{\"usage\": [0.425, 0.1], \"latency\": 96}", false);
    CHECK(job == 1);
    CHECK(jobState(job) == 0);
    CHECK(jobState(9999) == -1);
    CHECK(doJob(job));
    CHECK(jobState(job) == 4);
    /* The first usage value is the one for DSP0: 0.425 is 42.5 percent, written with six decimals. */
    CHECK(strcmp(takeText(dspUsage(job, "DSP0"), text, sizeof text), "42.500000") == 0);
    CHECK(strcmp(takeText(latency(job), text, sizeof text), "96") == 0);
    XData* list = dspUsagePerDevice(job);
    CHECK(list != NULL && list->length >= 4 && countAt((const unsigned char*)list->data) == 2);
    freeRecord(list);
    XData* cpu = cpuUsage(9999);
    /* An unknown job still answers with a record, whose 4 bytes are a count of zero. */
    CHECK(cpu != NULL && cpu->length == 4 && countAt((const unsigned char*)cpu->data) == 0);
    freeRecord(cpu);
    takeText(jobLog(job), text, sizeof text);
    CHECK(strstr(text, "\r\n") != NULL);

    /* An array rather than a pointer to a literal, because mkdtemp rewrites the X characters in
       place. */
    char path[] = "/tmp/compile-host-XXXXXX";
    CHECK(mkdtemp(path) != NULL);
    char file[64];
    snprintf(file, sizeof file, "%s/target.db", path);
    CHECK(package(job, file));
    /* Packaging the same job to the same path a second time must succeed as well. */
    CHECK(package(job, file));
    CHECK(!package(9999, file));

    /* Cancel from this thread while another runs the compile. */
    slowJob = prepareJob(0, device, "{\"slowMs\": 60000}", false);
    CHECK(slowJob > job);
    pthread_t runner;
    pthread_create(&runner, NULL, runSlow, NULL);
    /* Waits until the job has left state 0, so that the cancel meets a compile already under way. */
    while (jobState(slowJob) == 0)
        usleep(1000);
    CHECK(cancelJob(slowJob));
    /* Starts as non-NULL so that the check below passes only if the join really delivered the NULL
       of a failed doJob. */
    void* result = (void*)1;
    pthread_join(runner, &result);
    CHECK(result == NULL);
    CHECK(jobState(slowJob) == 3);
    CHECK(strcmp(takeText(jobReason(slowJob), text, sizeof text), "Compiling: User Aborted") == 0);
    CHECK(!package(slowJob, file));

    CHECK(destroyJob(job));
    CHECK(destroyJob(slowJob));
    /* The id is gone after the first destroy, so a second one reports false. */
    CHECK(!destroyJob(job));
    failures += hostedCases(library, context);
    contextDestroy(context);
    /* The file goes first, since rmdir removes only an empty directory. */
    unlink(file);
    rmdir(path);
    leaveWorkFolder();
    if (failures == 0)
        printf("compile host test: all checks passed\n");
    return failures == 0 ? 0 : 1;
}

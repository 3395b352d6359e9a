/* The host's compile of a design of the platform's own objects with the
 * library's own compiler: prepare, do, package, the usage of every DSP
 * (also on DSPs named otherwise), platforms that do not load, and a cancel
 * from another thread while the job packs. The design has a 40 x 70 matrix, a
 * 70-input summer, a source fanned out to twenty inputs, a feedback loop, a
 * VoIP endpoint and a 6-channel echo canceller, on four DSPs of which one
 * hosts VoIP and one echo cancellers. The package is an SQLite file: its
 * blocks are read back with SQLite and checked by the package checkers. */
#include "Host/ZorvaInterCom.h"

#include "compile_fixture.h"
#include "package_checks.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int compileFailures = 0;

#define COMPILE_CHECK(condition)                                                                             \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++compileFailures;                                                                               \
        }                                                                                                    \
    } while (0)

static bool (*compileDo)(int32_t);
static int32_t (*compileState)(int32_t);
static void (*compileFree)(XData*);

/* The one text of a record, copied into buffer; frees the record. */
static const char* compileText(XData* record, char* buffer, size_t size)
{
    buffer[0] = '\0';
    if (record != NULL && record->length >= 4) {
        const unsigned char* b = (const unsigned char*)record->data;
        size_t count = ((size_t)b[0] << 24) | ((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3];
        if (count + 4 == (size_t)record->length) {
            if (count >= size)
                count = size - 1;
            memcpy(buffer, b + 4, count);
            buffer[count] = '\0';
        }
    }
    compileFree(record);
    return buffer;
}

/* The texts of a text-list record, up to `capacity` of 16 bytes each, into
 * texts; the count, or -1 when the record is no such list. Frees the record. */
static int compileTexts(XData* record, char texts[][16], int capacity)
{
    int count = -1;
    if (record != NULL && record->length >= 4) {
        const unsigned char* b = (const unsigned char*)record->data;
        const size_t length = (size_t)record->length;
        const size_t n = ((size_t)b[0] << 24) | ((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3];
        size_t at = 4;
        count = 0;
        for (size_t i = 0; i < n && count >= 0; ++i) {
            if (at + 4 > length) {
                count = -1;
                break;
            }
            const size_t size = ((size_t)b[at] << 24) | ((size_t)b[at + 1] << 16) | ((size_t)b[at + 2] << 8) | b[at + 3];
            at += 4;
            if (at + size > length || size >= 16 || count >= capacity) {
                count = -1;
                break;
            }
            memcpy(texts[count], b + at, size);
            texts[count][size] = '\0';
            at += size;
            ++count;
        }
    }
    compileFree(record);
    return count;
}

/* After a compile on four DSPs named `dsp` and 1 to 4: four usages, each
 * answering by its device's name, and by "DSP" and its index from 0 when
 * the platform names its DSPs otherwise. */
static void checkDspUsage(int32_t job, const char* dsp, XData* (*perDevice)(int32_t),
                          XData* (*usage)(int32_t, const char*))
{
    char texts[8][16];
    const int count = compileTexts(perDevice(job), texts, 8);
    COMPILE_CHECK(count == 4);
    for (int i = 0; i < count && i < 4; ++i) {
        char name[32], text[64];
        char* end = NULL;
        const double percent = strtod(texts[i], &end);
        COMPILE_CHECK(end != texts[i] && *end == '\0' && percent > 0.0 && percent <= 100.0);
        snprintf(name, sizeof name, "DSP%d", i);
        if (strcmp(dsp, "DSP") != 0) {
            compileText(usage(job, name), text, sizeof text);
            if (strcmp(text, texts[i]) != 0)
                fprintf(stderr, "  %s: %s, not %s\n", name, text, texts[i]);
            COMPILE_CHECK(strcmp(text, texts[i]) == 0);
        } else if (i == 0) {
            /* The DSPs are named DSP1 to DSP4: DSP0 is none of them and
             * answers nothing, not DSP1's figure. */
            compileText(usage(job, name), text, sizeof text);
            COMPILE_CHECK(text[0] == '\0');
        }
        snprintf(name, sizeof name, "%s%d", dsp, i + 1);
        compileText(usage(job, name), text, sizeof text);
        if (strcmp(text, texts[i]) != 0)
            fprintf(stderr, "  %s: %s, not %s\n", name, text, texts[i]);
        COMPILE_CHECK(strcmp(text, texts[i]) == 0);
    }
}

/* The block names of the package file in the order their rows were made;
 * the count, or -1 when the file cannot be read. */
static int packageBlockNames(const char* path, char names[][32], int capacity)
{
    sqlite3* db = NULL;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* rows = NULL;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT Name FROM Blocks ORDER BY rowid", -1, &rows, NULL) == SQLITE_OK) {
        count = 0;
        while (sqlite3_step(rows) == SQLITE_ROW && count < capacity) {
            snprintf(names[count], 32, "%s", (const char*)sqlite3_column_text(rows, 0));
            ++count;
        }
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return count;
}

/* The debug folder as a debug compile left it: no dot file, and every
 * image there named by the job log's "Wrote graph file" line; the number
 * of images, or -1 when the folder cannot be read. */
static int checkDebugImages(const char* html, const char* log)
{
    DIR* folder = opendir(html);
    if (folder == NULL)
        return -1;
    int images = 0;
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        const size_t n = strlen(entry->d_name);
        if (n > 4 && strcmp(entry->d_name + n - 4, ".dot") == 0) {
            fprintf(stderr, "  %s/%s is still there\n", html, entry->d_name);
            ++compileFailures;
        }
        if (n > 4 && strcmp(entry->d_name + n - 4, ".svg") == 0) {
            char line[512];
            snprintf(line, sizeof line, "Wrote graph file: %s/%s\r", html, entry->d_name);
            if (strstr(log, line) == NULL) {
                fprintf(stderr, "  no line \"%s\" in the job log\n", line);
                ++compileFailures;
            }
            ++images;
        }
    }
    closedir(folder);
    return images;
}

/* Removes a folder of plain files, then the folder above it. */
static int removeDebugFolder(const char* html, const char* outer)
{
    DIR* folder = opendir(html);
    if (folder == NULL)
        return 0;
    int ok = 1;
    char path[512];
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        snprintf(path, sizeof path, "%s/%s", html, entry->d_name);
        ok = unlink(path) == 0 && ok;
    }
    closedir(folder);
    return rmdir(html) == 0 && rmdir(outer) == 0 && ok;
}

static int32_t runningJob;
static void* runCompile(void* unused)
{
    (void)unused;
    return compileDo(runningJob) ? (void*)1 : NULL;
}

/* 1 once the job's log says packing started, 0 when the deadline passed or
 * the job ended first. No sleeping for a guessed time: the job's own log
 * line is the event. */
static int waitForPacking(int32_t job, XData* (*jobLog)(int32_t))
{
    const time_t deadline = time(NULL) + 120;
    static char log[1 << 16];
    while (time(NULL) < deadline) {
        const int32_t state = compileState(job);
        if (state != 0 && state != 1)
            return 0;
        compileText(jobLog(job), log, sizeof log);
        if (strstr(log, "Starting IterativePackAndCompensate") != NULL)
            return 1;
        sched_yield();
    }
    return 0;
}

int compileCases(void* library, int32_t context)
{
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    void (*deviceDestroy)(int32_t);
    bool (*activateDesignFile)(int32_t, const char*, uint32_t);
    int32_t (*prepare)(int32_t, int32_t, const char*, bool);
    bool (*cancel)(int32_t);
    bool (*destroy)(int32_t);
    bool (*package)(int32_t, const char*);
    XData* (*reason)(int32_t);
    XData* (*jobLog)(int32_t);
    XData* (*perDevice)(int32_t);
    XData* (*usage)(int32_t, const char*);
#define COMPILE_NEED(pointer, name)                                                                          \
    do {                                                                                                     \
        *(void**)&pointer = dlsym(library, name);                                                            \
        if (pointer == NULL) {                                                                               \
            fprintf(stderr, "missing export %s\n", name);                                                    \
            return compileFailures + 1;                                                                      \
        }                                                                                                    \
    } while (0)
    COMPILE_NEED(addClassXml, "libContextAddClassXML");
    COMPILE_NEED(deviceCreate, "libDeviceCreate");
    COMPILE_NEED(deviceDestroy, "libDeviceDestroy");
    COMPILE_NEED(activateDesignFile, "libDeviceActivateDesignFile");
    COMPILE_NEED(prepare, "libPrepareCompileJob");
    COMPILE_NEED(compileDo, "libDoCompileJob");
    COMPILE_NEED(cancel, "libCancelCompileJob");
    COMPILE_NEED(destroy, "libDestroyCompileJob");
    COMPILE_NEED(package, "libGenerateDeploymentPackage");
    COMPILE_NEED(compileState, "libGetCompileJobState");
    COMPILE_NEED(reason, "libGetCompileJobReason");
    COMPILE_NEED(jobLog, "libGetCompileJobLog");
    COMPILE_NEED(compileFree, "libXDataFreePointer");
    COMPILE_NEED(perDevice, "libGetDSPUsagePerDeviceAsPercent");
    COMPILE_NEED(usage, "libGetDSPUsageAsPercent");
#undef COMPILE_NEED

    char* classXml = compileFixtureClass();
    char* platform = compileFixturePlatform(0, "DSP", "double:800000000");
    COMPILE_CHECK(classXml != NULL && platform != NULL);
    if (classXml == NULL || platform == NULL) {
        free(classXml);
        free(platform);
        return compileFailures;
    }
    compileFree(addClassXml(context, classXml, false));
    const int32_t device = deviceCreate(context, "compiled", kCompileFixtureClassName, 0);
    COMPILE_CHECK(device != 0);
    COMPILE_CHECK(activateDesignFile(device, kCompileFixtureDesign, 15));

    static char text[1 << 16];
    const int32_t job = prepare(0, device, platform, false);
    COMPILE_CHECK(job != 0);
    const bool done = compileDo(job);
    COMPILE_CHECK(done);
    COMPILE_CHECK(compileState(job) == 4);
    if (!done || compileState(job) != 4) {
        fprintf(stderr, "  reason: %s\n", compileText(reason(job), text, sizeof text));
        fprintf(stderr, "  log:\n%s\n", compileText(jobLog(job), text, sizeof text));
    }
    /* The design's parts each met the step meant for them. */
    compileText(jobLog(job), text, sizeof text);
    COMPILE_CHECK(strstr(text, "ZorvaCompiler is reserving DSP3 for VOIP") != NULL);
    COMPILE_CHECK(strstr(text, "ZorvaCompiler is reserving DSP4 for AEC") != NULL);
    COMPILE_CHECK(strstr(text, "Feedback detected /#MDL//Loop (i_in/1)") != NULL);
    /* The compiler's account of packing is at Debug: the log has no level
     * 200. */
    COMPILE_CHECK(strstr(text, "Debug: Fit all graphs on the available devices.") != NULL);
    COMPILE_CHECK(strstr(text, "200: ") == NULL);
    checkDspUsage(job, "DSP", perDevice, usage);

    char folder[] = "/tmp/compile-cases-XXXXXX";
    COMPILE_CHECK(mkdtemp(folder) != NULL);
    char file[64];
    snprintf(file, sizeof file, "%s/target.db", folder);
    const bool packaged = package(job, file);
    COMPILE_CHECK(packaged);
    if (packaged) {
        static const char* const expected[] = {"/DesignFile", "/PlatformFile", "/deviceTypes", "/Router",
                                               "/Config/SampleRate", "/Latency", "/srt", "/meteringPoints",
                                               "/outputGraph", "/deviceIdMap", "/InitialPresetFile"};
        const int wanted = (int)(sizeof expected / sizeof expected[0]);
        char names[16][32];
        const int count = packageBlockNames(file, names, 16);
        COMPILE_CHECK(count == wanted);
        for (int i = 0; i < count && i < wanted; ++i) {
            if (strcmp(names[i], expected[i]) != 0)
                fprintf(stderr, "  block %d is %s, not %s\n", i, names[i], expected[i]);
            COMPILE_CHECK(strcmp(names[i], expected[i]) == 0);
        }
        compileFailures += checkCompilePackage(file);
    }
    unlink(file);
    rmdir(folder);
    COMPILE_CHECK(destroy(job));

    /* A debug compile writes its page and graph images under the device's
     * name and returns once every one is written: the host removes the
     * folder at once, and nothing of the job brings it back. */
    static char debugLog[1 << 20];
    const int32_t debugJob = prepare(0, device, platform, true);
    COMPILE_CHECK(debugJob != 0 && compileDo(debugJob));
    compileText(jobLog(debugJob), debugLog, sizeof debugLog);
    COMPILE_CHECK(access("compiled/html/compile_out.html", F_OK) == 0);
    const int images = checkDebugImages("compiled/html", debugLog);
    COMPILE_CHECK(images > 0);
    COMPILE_CHECK(removeDebugFolder("compiled/html", "compiled"));
    COMPILE_CHECK(destroy(debugJob));
    COMPILE_CHECK(access("compiled", F_OK) != 0);

    /* DSPs named otherwise answer by their own names and by "DSP" and
     * their index. */
    char* named = compileFixturePlatform(0, "Engine", "double:800000000");
    const int32_t namedJob = prepare(0, device, named, false);
    COMPILE_CHECK(namedJob != 0 && compileDo(namedJob) && compileState(namedJob) == 4);
    checkDspUsage(namedJob, "Engine", perDevice, usage);
    COMPILE_CHECK(destroy(namedJob));
    free(named);

    /* A platform that does not load ends the job Failed with the load
     * error as its reason. */
    static const char* const unloadable[] = {"double:nan", "double:inf", "double:1e308", "double:-1"};
    for (size_t u = 0; u < sizeof unloadable / sizeof unloadable[0]; ++u) {
        char* broken = compileFixturePlatform(0, "DSP", unloadable[u]);
        const int32_t failing = prepare(0, device, broken, false);
        COMPILE_CHECK(failing != 0);
        COMPILE_CHECK(!compileDo(failing));
        COMPILE_CHECK(compileState(failing) == 5);
        compileText(reason(failing), text, sizeof text);
        if (strstr(text, "Cycles Per Second") == NULL)
            fprintf(stderr, "  %s: reason \"%s\"\n", unloadable[u], text);
        COMPILE_CHECK(strstr(text, "Cycles Per Second") != NULL);
        COMPILE_CHECK(destroy(failing));
        free(broken);
    }

    /* A cancel while the job packs: the job is cancelled once its log shows
     * that packing began. The platform offers four block sizes, but the
     * platform's compiler packs for its one, 32. A compile may still end
     * before the cancel lands; the cancel then answers false over a
     * Completed job, and a new job tries again, so the aborted road is
     * always the one checked. */
    char* widePlatform = compileFixturePlatform(1, "DSP", "double:800000000");
    int landed = 0;
    for (int attempt = 0; attempt < 20 && !landed; ++attempt) {
        runningJob = prepare(0, device, widePlatform, false);
        COMPILE_CHECK(runningJob != 0);
        pthread_t runner;
        pthread_create(&runner, NULL, runCompile, NULL);
        const int packing = waitForPacking(runningJob, jobLog);
        COMPILE_CHECK(packing);
        landed = cancel(runningJob);
        void* result = (void*)1;
        pthread_join(runner, &result);
        if (landed) {
            COMPILE_CHECK(result == NULL);
            COMPILE_CHECK(compileState(runningJob) == 3);
            compileText(reason(runningJob), text, sizeof text);
            if (strcmp(text, "Compiling: User Aborted") != 0)
                fprintf(stderr, "  cancel reason: %s\n", text);
            COMPILE_CHECK(strcmp(text, "Compiling: User Aborted") == 0);
            COMPILE_CHECK(!package(runningJob, "never-made.db"));
        } else {
            fprintf(stderr, "  the compile ended before the cancel; again\n");
            COMPILE_CHECK(result != NULL);
            COMPILE_CHECK(compileState(runningJob) == 4);
        }
        COMPILE_CHECK(destroy(runningJob));
    }
    COMPILE_CHECK(landed);

    free(widePlatform);
    free(platform);
    free(classXml);
    deviceDestroy(device);
    return compileFailures;
}

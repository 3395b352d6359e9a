/* A host of the model library: reads the sample's class file, design and
 * platform description from a folder, activates the design as device
 * "room", sets its parameter "Level", compiles the design for the platform,
 * writes the deployment package "room.db" into the working folder and
 * prints the compile's statistics.
 *
 *   xmodel_sample <sample folder>
 *
 * The library writes its event log to storage/EventLog.db in the working
 * folder. Exit status 0 on success, 1 when a step fails (the API log and
 * the job's reason and log on standard error), 2 for a usage error. */
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The whole file as a text, or NULL. */
static char* readText(const char* folder, const char* name)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* file = fopen(path, "rb");
    char* text = NULL;
    if (file != NULL && fseek(file, 0, SEEK_END) == 0) {
        const long size = ftell(file);
        if (size >= 0 && fseek(file, 0, SEEK_SET) == 0 && (text = malloc((size_t)size + 1)) != NULL) {
            text[fread(text, 1, (size_t)size, file)] = '\0';
        }
    }
    if (file != NULL)
        fclose(file);
    if (text == NULL)
        fprintf(stderr, "cannot read %s\n", path);
    return text;
}

/* Every payload starts with a 4-byte big-endian count: of a text's bytes,
 * or of a list's items. The count at byte `at` of a record. */
static uint32_t countAt(const XData* record, uint32_t at)
{
    if (at + 4 > (uint32_t)record->length)
        return 0;
    const unsigned char* b = (const unsigned char*)record->data + at;
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

/* Prints `label` and the text at byte `at` of a record (no further than
 * the record's end). */
static void printTextAt(FILE* out, const char* label, const XData* record, uint32_t at)
{
    const uint32_t room = at + 4 <= (uint32_t)record->length ? (uint32_t)record->length - at - 4 : 0;
    const uint32_t n = countAt(record, at) < room ? countAt(record, at) : room;
    fprintf(out, "%s%.*s", label, (int)n, n != 0 ? record->data + at + 4 : "");
}

/* Prints a text record on a line and frees it. */
static void printText(FILE* out, const char* label, XData* record)
{
    printTextAt(out, label, record, 0);
    fprintf(out, "\n");
    libXDataFreePointer(record);
}

/* The API log (errors of the calls) and, for a job, its reason and log. */
static int fail(const char* step, int32_t job)
{
    fprintf(stderr, "%s failed\n", step);
    printText(stderr, "", libApiLoggingExtract());
    if (job != 0) {
        printText(stderr, "reason: ", libGetCompileJobReason(job));
        printText(stderr, "", libGetCompileJobLog(job));
    }
    return 1;
}

/* The steps of a host, in their order; 0 when all went well. */
static int run(const char* classes, const char* design, const char* platform)
{
    libApiLoggingEnable(true); /* errors wait in the API log for libApiLoggingExtract */
    libApiLoggingPriority(400); /* warnings and errors only */

    const int32_t context = libContextCreate(0);
    XData* definition = libContextAddClassXML(context, classes, false);
    const int32_t added = definition->length;
    libXDataFreePointer(definition);
    if (added == 0)
        return fail("libContextAddClassXML", 0);
    const int32_t device = libDeviceCreate(context, "room", "velmor.sample.Room", 0);
    if (device == 0 || !libDeviceActivateDesignFile(device, design, 0))
        return fail("activation", 0);

    /* A member's address: the parameter's 16-bit index, then its object's
     * 32-bit id, big-endian. The top object of a device is object 1. */
    unsigned char address[6] = {0, 0, 0, 0, 0, 1};
    XData member = {(char*)address, 6, 0, NULL};
    XData* name = libGetParameterName(device, &member);
    const int level = name->length == 9 && memcmp(name->data + 4, "Level", 5) == 0;
    libXDataFreePointer(name);
    if (!level || !libSetParameterFromUnits(device, &member, -12.0, NULL))
        return fail("setting Level", 0);
    XData* parameter = libGetParameter(device, &member); /* name, class, path, value text, ... */
    uint32_t at = 0;
    for (int field = 0; field < 3; ++field)
        at += 4 + countAt(parameter, at);
    printTextAt(stdout, "Level: ", parameter, at);
    printf("\n");
    libXDataFreePointer(parameter);

    const int32_t job = libPrepareCompileJob(0, device, platform, false);
    if (job == 0)
        return fail("libPrepareCompileJob", 0);
    if (!libDoCompileJob(job) || libGetCompileJobState(job) != 4)
        return fail("libDoCompileJob", job);
    if (!libGenerateDeploymentPackage(job, "room.db"))
        return fail("libGenerateDeploymentPackage", job);
    printText(stdout, "statistics: ", libGetCompileStatistics(job));
    printText(stdout, "DSP usage, percent of all DSPs: ", libGetOverAllDSPUsageAsPercent(job));
    XData* perDsp = libGetDSPUsagePerDeviceAsPercent(job); /* a list of texts, one per DSP */
    printf("DSP usage per DSP, percent:");
    at = 4;
    for (uint32_t i = 0; i < countAt(perDsp, 0); ++i, at += 4 + countAt(perDsp, at))
        printTextAt(stdout, " ", perDsp, at);
    printf("\n");
    libXDataFreePointer(perDsp);
    printText(stdout, "latency, samples: ", libGetSystemProcessingLatency(job));

    libDestroyCompileJob(job);
    libDeviceDestroy(device);
    libContextDestroy(context);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <sample folder>\n", argv[0]);
        return 2;
    }
    char* classes = readText(argv[1], "classes.xml");
    char* design = readText(argv[1], "design.xml");
    char* platform = readText(argv[1], "platform.json");
    const int status = classes != NULL && design != NULL && platform != NULL ? run(classes, design, platform) : 1;
    free(classes);
    free(design);
    free(platform);
    return status;
}

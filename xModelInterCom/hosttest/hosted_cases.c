/* The host's checks of a running gate abstraction, in the test copy of the
 * library whose gates of the class "velmor.hosted.Gated" have a host that
 * keeps the words they send: each threshold the host sets reaches the gate
 * as the word its device is sent, limited to the gate's range of -120 to
 * 20 dB, while the parameter holds the value within its own, wider range. */
#include "Host/ZorvaInterComAccess.h"
#include "host_exports.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int hostedFailures = 0;

#define HOSTED_CHECK(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++hostedFailures;                                                                                \
        }                                                                                                    \
    } while (0)

static const char hostedBoxClass[] = "<ProcessingObject Version=\"1\" ClassName=\"velmor.hosted.Box\"/>";
static const char hostedGatedClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.hosted.Gated\">"
    "<DeviceAbstraction Name=\"Gate\" ID=\"1\" TypeName=\"KelZorvaGateDA\"/>"
    "<Parameter Name=\"Threshold\" ID=\"1\" ClassName=\"velmor.common.float\" Min=\"-200\" Max=\"50\">"
    "<Binding DeviceAbstraction=\"Gate\" DAParameter=\"p_threshold\"/></Parameter></ProcessingObject>";
static const char hostedDesign[] =
    "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"hosted\" ClassName=\"velmor.hosted.Box\">"
    "<ObjectInstance Name=\"Gated\" ClassName=\"velmor.hosted.Gated\"/></QuintrelDevice></Design>";

/* The hosted cases; context is a live library context. Returns the number
 * of failed checks. */
int hostedCases(void* library, int32_t context)
{
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    void (*deviceDestroy)(int32_t);
    bool (*activateDesignFile)(int32_t, const char*, uint32_t);
    void (*debugSet)(int32_t, const char*, const char*);
    XData* (*debugGet)(int32_t, const char*);
    void (*freeRecord)(XData*);
    int32_t (*gatesInstall)(void);
    int32_t (*thresholdWords)(float*, int32_t);
#define HOSTED_NEED(pointer, name) HOST_NEED(pointer, name, hostedFailures)
    HOSTED_NEED(addClassXml, "libContextAddClassXML");
    HOSTED_NEED(deviceCreate, "libDeviceCreate");
    HOSTED_NEED(deviceDestroy, "libDeviceDestroy");
    HOSTED_NEED(activateDesignFile, "libDeviceActivateDesignFile");
    HOSTED_NEED(debugSet, "libRouterPresetDebugSetParameter");
    HOSTED_NEED(debugGet, "libRouterPresetDebugGetParameter");
    HOSTED_NEED(freeRecord, "libXDataFreePointer");
    HOSTED_NEED(gatesInstall, "testHostedGatesInstall");
    HOSTED_NEED(thresholdWords, "testHostedThresholdWords");
#undef HOSTED_NEED

    HOSTED_CHECK(gatesInstall() == 1);
    freeRecord(addClassXml(context, hostedBoxClass, false));
    freeRecord(addClassXml(context, hostedGatedClass, false));
    const int32_t device = deviceCreate(context, "hosted", "velmor.hosted.Box", 0);
    HOSTED_CHECK(device != 0);
    HOSTED_CHECK(activateDesignFile(device, hostedDesign, 15));

    float words[8];
    thresholdWords(words, 8);
    {
        static const struct {
            const char* set;
            const char* held;
            float word;
        } values[] = {{"-42.5", "-42.5", -42.5f}, {"20", "20", 20.0f},       {"35", "35", 20.0f},
                      {"500", "50", 20.0f},       {"-150", "-150", -120.0f}, {"-500", "-200", -120.0f},
                      {"-7.25", "-7.25", -7.25f}};
        size_t i;
        for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
            char text[64];
            debugSet(device, "/Gated/Threshold", values[i].set);
            hostRecordText(debugGet(device, "/Gated/Threshold"), text, sizeof text, freeRecord);
            const int32_t sent = thresholdWords(words, 8);
            if (strcmp(text, values[i].held) != 0 || sent != 1 || words[0] != values[i].word)
                fprintf(stderr, "  set %s: held \"%s\", %d words, the first %g; expected %s and %g\n", values[i].set,
                        text, (int)sent, sent > 0 ? (double)words[0] : 0.0, values[i].held, (double)values[i].word);
            HOSTED_CHECK(strcmp(text, values[i].held) == 0);
            HOSTED_CHECK(sent == 1 && words[0] == values[i].word);
        }
    }

    deviceDestroy(device);
    return hostedFailures;
}

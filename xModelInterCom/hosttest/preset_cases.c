/* The host's checks of a design with presets: a device whose "/Presets"
 * object keeps its presets in a folder of the host's, a Scene group stored,
 * recalled and given new devices, and the texts a host reads back for the
 * values it set. Every export is looked up by name, as a host does. */
#include "Host/ZorvaInterComAccess.h"
#include "host_exports.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Nothing here sets it back, so a second call of presetCases would return the failures of the
   first as well. */
static int presetFailures = 0;

/* A failed check is printed and counted, and the run goes on, so one failure can bring others
   after it. The condition is evaluated exactly once and often does the work itself, as with
   designBegin or presetRecall, so the macro must never be compiled away like an assert. */
#define PRESET_CHECK(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++presetFailures;                                                                                \
        }                                                                                                    \
    } while (0)

#define PRESET_HOLDER_CLASS(name)                                                                            \
    "<ProcessingObject Version=\"1\" ClassName=\"" name "\">"                                                \
    "<Parameter Name=\"Last recalled\" ID=\"1\" ClassName=\"velmor.common.string\"/>"                        \
    "<Parameter Name=\"Last recalled changed\" ID=\"2\" ClassName=\"velmor.common.float\" Min=\"0\" "       \
    "Max=\"1\"/>"                                                                                            \
    "</ProcessingObject>"

/* A class stands before the classes that name it: PresetHolder and SceneGroups before PresetPO,
   then PresetPO and Stage before PresetDevice. Literals without a comma between them join into one
   XML text, so the comma after each closing tag is what parts two classes. The NULL ends the loop
   that registers them. */
static const char* const presetClasses[] = {
    PRESET_HOLDER_CLASS("velmor.host.PresetHolder"),
    PRESET_HOLDER_CLASS("velmor.common.PresetGroup"),
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.SceneGroups\"/>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.common.PresetPO\">"
    "<ULongAttribute Name=\"SpecialPresets\" ID=\"1\" Min=\"0\" Max=\"15\" Default=\"0\"/>"
    "<ULongAttribute Name=\"LocalPresets\" ID=\"2\" Min=\"0\" Max=\"100\" Default=\"2\"/>"
    "<Parameter Name=\"Version\" ID=\"1\" ClassName=\"velmor.common.string\"/>"
    "<ObjectInstance Name=\"Local\" ClassName=\"velmor.host.PresetHolder\"/>"
    "<ObjectInstance Name=\"Speaker\" ClassName=\"velmor.host.PresetHolder\"/>"
    "<ObjectInstance Name=\"Scene\" ClassName=\"velmor.host.SceneGroups\"/>"
    "</ProcessingObject>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.Stage\">"
    "<Parameter Name=\"Level\" ID=\"1\" ClassName=\"velmor.common.float64\" Min=\"-1000\" Max=\"1000\"/>"
    "</ProcessingObject>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.PresetDevice\">"
    "<ProcessingObjectInstance Name=\"Presets\" ClassName=\"velmor.common.PresetPO\"/>"
    "<ProcessingObjectInstance Name=\"Audio\" ClassName=\"velmor.host.Stage\"/>"
    "</ProcessingObject>",
    NULL,
};

static const char presetDesign[] = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"staged\" "
                                   "ClassName=\"velmor.host.PresetDevice\"/></Design>";

/* At file scope because the helpers below call them. They are null until presetCases has looked
   them up, so no helper may run before that. */
static void (*presetFreeRecord)(XData*);
static XData* (*presetDebugGet)(int32_t, const char*);
static XData* (*presetBlobGetSelect)(int32_t, const char*, const char*, const char*);

/* Hands the record on with the library's own free function. The group and preset calls are checked
   by the result; readLevel and sceneNames drop it and leave the judgement to the text. */
static int presetText(XData* record, char* out, size_t size)
{
    return hostRecordText(record, out, size, presetFreeRecord);
}

static void readLevel(int32_t device, char* out, size_t size)
{
    presetText(presetDebugGet(device, "/Audio/Level"), out, size);
}

/* Whether the Scene preset's collection text names the device. */
static int sceneNames(int32_t device, const char* preset, const char* name)
{
    char text[4096], quoted[64];
    presetText(presetBlobGetSelect(device, "Scene", "Stage", preset), text, sizeof text);
    /* With its quotes the name matches only as a whole: "amp" is not found in "amplifier". The
       buffer takes names of up to 61 characters beside the two quotes and the terminator. */
    snprintf(quoted, sizeof quoted, "\"%s\"", name);
    return strstr(text, quoted) != NULL;
}

/* The preset cases; context is a live library context. Returns the number
 * of failed checks. */
int presetCases(void* library, int32_t context)
{
    /* Since the exports are found by name, the compiler cannot compare these types with the
       library's; a signature changed there must be changed here by hand. */
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    void (*deviceDestroy)(int32_t);
    bool (*designBegin)(int32_t, const char*);
    bool (*presetsStorage)(int32_t, const char*);
    bool (*designComplete)(int32_t);
    bool (*designBusinessLogic)(int32_t);
    void (*debugSet)(int32_t, const char*, const char*);
    XData* (*groupAdd)(int32_t, const char*, const char*, XData*, XData*);
    XData* (*groupStore)(int32_t, const char*, const char*, XData*, XData*);
    XData* (*presetAdd)(int32_t, const char*, const char*, const char*);
    XData* (*presetStore)(int32_t, const char*, const char*, const char*);
    bool (*presetRecall)(int32_t, const char*, const char*, const char*);
#define PRESET_NEED(pointer, name) HOST_NEED(pointer, name, presetFailures)
    PRESET_NEED(addClassXml, "libContextAddClassXML");
    PRESET_NEED(deviceCreate, "libDeviceCreate");
    PRESET_NEED(deviceDestroy, "libDeviceDestroy");
    PRESET_NEED(designBegin, "libDeviceActivateDesignBegin");
    PRESET_NEED(presetsStorage, "libDeviceActivateDesignPresetsStorage");
    PRESET_NEED(designComplete, "libDeviceActivateDesignComplete");
    PRESET_NEED(designBusinessLogic, "libDeviceActivateDesignEnableBusinessLogic");
    PRESET_NEED(debugSet, "libRouterPresetDebugSetParameter");
    PRESET_NEED(presetDebugGet, "libRouterPresetDebugGetParameter");
    PRESET_NEED(groupAdd, "libRouterPresetGroupAdd");
    PRESET_NEED(groupStore, "libRouterPresetGroupStore");
    PRESET_NEED(presetAdd, "libRouterPresetAdd");
    PRESET_NEED(presetStore, "libRouterPresetStore");
    PRESET_NEED(presetRecall, "libRouterPresetRecall");
    PRESET_NEED(presetBlobGetSelect, "libRouterPresetBlobGetSelect");
    PRESET_NEED(presetFreeRecord, "libXDataFreePointer");
#undef PRESET_NEED

    /* The classes go in before the device that is made from them. Each call answers with a record,
       freed at once through the library's export. */
    for (const char* const* text = presetClasses; *text != NULL; ++text)
        presetFreeRecord(addClassXml(context, *text, false));

    const int32_t device = deviceCreate(context, "staged", "velmor.host.PresetDevice", 0);
    PRESET_CHECK(device != 0);
    PRESET_CHECK(designBegin(device, presetDesign));
    /* The folder is given between begin and complete. The path is relative, so it depends on the
       folder the process runs in. */
    PRESET_CHECK(presetsStorage(device, "./presetstore"));
    PRESET_CHECK(designComplete(device));
    PRESET_CHECK(designBusinessLogic(device));

    char text[256];
    /* One call takes a device list and a path list together, so each needs storage of its own;
       groupStore reuses both once groupAdd is done. */
    NameList devices, paths;
    const char* const amp[] = {"amp"};
    const char* const rack[] = {"rack"};
    const char* const level[] = {"/Audio/Level"};

    /* A Scene group over the level, and a scene of it stored at 2. */
    debugSet(device, "/Audio/Level", "2");
    PRESET_CHECK(presetText(groupAdd(device, "Scene", "Stage", nameList(&devices, amp, 1), nameList(&paths, level, 1)),
                            text, sizeof text));
    PRESET_CHECK(presetText(presetAdd(device, "Scene", "Stage", "Show"), text, sizeof text));
    PRESET_CHECK(sceneNames(device, "Show", "amp"));

    /* Recalled, the scene gives the level back; a store takes the level
     * then held. */
    debugSet(device, "/Audio/Level", "5");
    /* Reading 5 first shows that the level really moved, so the 2 read after the recall can only
       come from the scene. */
    readLevel(device, text, sizeof text);
    PRESET_CHECK(strcmp(text, "5") == 0);
    PRESET_CHECK(presetRecall(device, "Scene", "Stage", "Show"));
    readLevel(device, text, sizeof text);
    PRESET_CHECK(strcmp(text, "2") == 0);
    debugSet(device, "/Audio/Level", "-3.5");
    PRESET_CHECK(presetText(presetStore(device, "Scene", "Stage", "Show"), text, sizeof text));
    /* 7 differs from both stored values: after the recall a 7 would mean that nothing was
       recalled, a 2 that the store had not replaced the first value. */
    debugSet(device, "/Audio/Level", "7");
    PRESET_CHECK(presetRecall(device, "Scene", "Stage", "Show"));
    readLevel(device, text, sizeof text);
    PRESET_CHECK(strcmp(text, "-3.5") == 0);

    /* New devices over the same paths: the group and its scene take them,
     * and the scene still recalls its value. */
    PRESET_CHECK(presetText(
        groupStore(device, "Scene", "Stage", nameList(&devices, rack, 1), nameList(&paths, level, 1)), text,
        sizeof text));
    /* Both checks are needed: "rack" alone would also be found if the new devices were added to
       the old ones instead of replacing them. */
    PRESET_CHECK(sceneNames(device, "Show", "rack"));
    PRESET_CHECK(!sceneNames(device, "Show", "amp"));
    debugSet(device, "/Audio/Level", "9");
    PRESET_CHECK(presetRecall(device, "Scene", "Stage", "Show"));
    readLevel(device, text, sizeof text);
    PRESET_CHECK(strcmp(text, "-3.5") == 0);

    /* The text of a value holds no zeros after its last digit, nor a point
     * with nothing after it, and keeps the zeros before the point. */
    {
        /* In six decimals 7.1000004 is 7.100000, and without its closing zeros 7.1; 2.0000001
           loses its point too and reads 2. 120 and 100.0000001 catch zeros trimmed before the
           point, which would give 12 or 1, and 10.05 keeps the zero between its digits. */
        static const struct {
            const char* set;
            const char* read;
        } values[] = {
            {"2.0000001", "2"},   {"100.0000001", "100"}, {"7.1000004", "7.1"}, {"-0.2500001", "-0.25"},
            {"0.0000001", "0"},   {"120", "120"},         {"10.05", "10.05"},   {"-300.0000002", "-300"},
        };
        size_t i;
        for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
            debugSet(device, "/Audio/Level", values[i].set);
            readLevel(device, text, sizeof text);
            /* PRESET_CHECK prints the source text of its condition, the same for every row, so the
               row's values are printed here first. */
            if (strcmp(text, values[i].read) != 0)
                fprintf(stderr, "  set %s, read \"%s\", expected %s\n", values[i].set, text, values[i].read);
            PRESET_CHECK(strcmp(text, values[i].read) == 0);
        }
    }

    deviceDestroy(device);
    return presetFailures;
}

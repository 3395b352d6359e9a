/* The host's checks of a signal-naming object: a design whose naming object
 * names the "Audio" box, two objects made and wired by the host after the
 * design is active, and the "print" and "trace" commands run through
 * libExecCommand on the naming object. Every export is looked up by name,
 * as a host does. */
#include "Host/ZorvaInterComAccess.h"
#include "design_exports.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Never reset, so it adds up over repeated calls of namingCases. */
static int namingFailures = 0;

/* Goes on after a failure. The checks below therefore test for null inside the condition, before
   they touch the text. */
#define NAMING_CHECK(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++namingFailures;                                                                                \
        }                                                                                                    \
    } while (0)

/* The design gives no value for "Container", so the default "/Audio" decides which box this object
   names. It has to match the instance name in the device class. */
static const char namingClass[] = "<ProcessingObject Version=\"1\" ClassName=\"velmor.common.signal-naming\">"
                                  "<StringAttribute Name=\"Container\" Default=\"/Audio\"/>"
                                  "</ProcessingObject>";
static const char namingBoxClass[] = "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.NameBox\"/>";
/* Has an output and no input, which makes an object of this class the start of a signal path. */
static const char sourceClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.NameSource\">"
    "<Output Name=\"Out1\" Type=\"Audio\"><Parameter Name=\"NameOut1\" ClassName=\"velmor.ctrlaw.signame\"/>"
    "<Property Name=\"XModel.SignalNaming.Control.Out\"></Property></Output>"
    "</ProcessingObject>";
/* Has both an input and an output, so the path goes on through it. "Ovr1" is of another class than
   the name parameters and does not appear in the expected "print" text. */
static const char stageClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.NameStage\">"
    "<Input Name=\"In1\" Type=\"Audio\"><Parameter Name=\"NameIn1\" ClassName=\"velmor.ctrlaw.signame\"/></Input>"
    "<Output Name=\"Out1\" Type=\"Audio\"><Parameter Name=\"NameOut1\" ClassName=\"velmor.ctrlaw.signame\"/>"
    "<Parameter Name=\"Ovr1\" ClassName=\"velmor.ctrlaw.signame.override\"/></Output>"
    "</ProcessingObject>";
/* The order of the instances counts: namingCases takes the second child id as the naming object,
   so "Naming" has to stay after "Audio". */
static const char namingDeviceClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.NamingDevice\">"
    "<ProcessingObjectInstance Name=\"Audio\" ClassName=\"velmor.host.NameBox\"/>"
    "<ProcessingObjectInstance Name=\"Naming\" ClassName=\"velmor.common.signal-naming\"/>"
    "</ProcessingObject>";
static const char namingDesign[] = "<Design Version=\"1\" Name=\"d\">"
                             "<QuintrelDevice Name=\"naming\" ClassName=\"velmor.host.NamingDevice\"/></Design>";

/* Written by shifts, so the byte order of the host does not matter: 258 becomes 0, 0, 1, 2. */
static void putUInt32(unsigned char* out, uint32_t value)
{
    out[0] = (unsigned char)(value >> 24);
    out[1] = (unsigned char)(value >> 16);
    out[2] = (unsigned char)(value >> 8);
    out[3] = (unsigned char)value;
}

static uint32_t getUInt32(const unsigned char* in)
{
    return ((uint32_t)in[0] << 24) | ((uint32_t)in[1] << 16) | ((uint32_t)in[2] << 8) | (uint32_t)in[3];
}

/* A map of named texts as the exports read it: the count, then each name
 * and value with its length. */
static size_t putTexts(unsigned char* out, const char* const* texts, uint32_t pairs)
{
    /* Starts behind the four bytes of the count. `texts` holds 2 * pairs strings, names and values
       in turn, and they are written without terminators. The size of `out` is not known here, so
       the caller provides enough: "path", "/Audio/X", "port", "In1" take 4 + 8 + 12 + 8 + 7 = 39
       bytes. */
    size_t at = 4;
    putUInt32(out, pairs);
    for (uint32_t i = 0; i < 2 * pairs; ++i) {
        const size_t length = strlen(texts[i]);
        putUInt32(out + at, (uint32_t)length);
        memcpy(out + at + 4, texts[i], length);
        at += 4 + length;
    }
    return at;
}

/* The text of a string result, or NULL; at most `room` - 1 bytes. */
static const char* resultText(XData* result, char* room, size_t size)
{
    if (result == NULL || result->length < 4)
        return NULL;
    const uint32_t length = getUInt32((const unsigned char*)result->data);
    /* The prefix must agree with the length of the record, and the text must leave a byte for the
       terminator: a room of 512 takes at most 511 characters. An empty text is a valid result, not
       NULL. */
    if (length + 4 != (uint32_t)result->length || length >= size)
        return NULL;
    memcpy(room, result->data + 4, length);
    room[length] = 0;
    /* The pointer is into the caller's room, so it outlives the record but the next call with the
       same room overwrites the text. */
    return room;
}

int namingCases(void* library, int32_t context)
{
    DesignExports host;
    if (!findDesignExports(library, &host))
        return 1;
    XData* (*childIds)(int32_t, XData*);
    XData* (*exec)(int32_t, XData*, const char*, XData*);
    *(void**)&childIds = designExport(library, "libGetPOObjectIds");
    *(void**)&exec = designExport(library, "libExecCommand");
    /* Leaves before any class is added or device made, so there is nothing to release. */
    if (childIds == NULL || exec == NULL)
        return 1;

    host.freeRecord(host.addClassXml(context, namingClass, false));
    host.freeRecord(host.addClassXml(context, namingBoxClass, false));
    host.freeRecord(host.addClassXml(context, sourceClass, false));
    host.freeRecord(host.addClassXml(context, stageClass, false));
    host.freeRecord(host.addClassXml(context, namingDeviceClass, false));
    const int32_t device = host.deviceCreate(context, "naming", "velmor.host.NamingDevice", 0);
    NAMING_CHECK(device != 0);
    NAMING_CHECK(host.activateDesignFile(device, namingDesign, 15));

    char none[4] = {0, 0, 0, 0};
    XData noArguments = {none, 4, 0, NULL};
    noArguments.self = &noArguments;
    char room[512];

    /* The naming object is the top object's second child. */
    unsigned char topId[4];
    putUInt32(topId, 1);
    XData top = {(char*)topId, 4, 0, NULL};
    top.self = &top;
    XData* ids = childIds(device, &top);
    /* Two children make 4 + 2 * 4 = 12 bytes: the count, the id of "Audio" at 4 and that of
       "Naming" at 8. */
    NAMING_CHECK(ids != NULL && ids->length == 12);
    unsigned char namingId[4] = {0, 0, 0, 0};
    /* The id is copied, so the list can be freed right away while `naming` goes on being used for
       all the commands below. With an unexpected list the id stays zero. */
    if (ids != NULL && ids->length == 12)
        memcpy(namingId, ids->data + 8, 4);
    if (ids != NULL)
        host.freeRecord(ids);
    XData naming = {(char*)namingId, 4, 0, NULL};
    naming.self = &naming;

    /* Nothing in the box yet: no roots. */
    XData* printed = exec(device, &naming, "print", &noArguments);
    const char* text = resultText(printed, room, sizeof room);
    NAMING_CHECK(text != NULL && strcmp(text, "[]\n") == 0);
    if (printed != NULL)
        host.freeRecord(printed);

    /* Objects and a wire made after the design is active join the graph. */
    NAMING_CHECK(host.objectCreate(device, "/Audio/A", "velmor.host.NameSource", &noArguments));
    NAMING_CHECK(host.objectCreate(device, "/Audio/X", "velmor.host.NameStage", &noArguments));
    /* The wire runs from the output of "A" to the input of "X", so "A" becomes the one root. */
    NAMING_CHECK(host.wireCreate(device, "/Audio/A", "Out1", "/Audio/X", "In1"));

    printed = exec(device, &naming, "print", &noArguments);
    text = resultText(printed, room, sizeof room);
    /* Each node gives the name parameter, relative to the box, with its still empty value, and
       under "to" what it feeds. The step from "X/NameIn1" to "X/NameOut1" has no wire behind it;
       it leads through the object "X" itself. */
    NAMING_CHECK(text != NULL &&
                 strcmp(text, "[{\"A/NameOut1\":\"\",\"to\":[{\"X/NameIn1\":\"\",\"to\":[{\"X/NameOut1\":\"\","
                              "\"to\":[]}]}]}]\n") == 0);
    if (text != NULL && strstr(text, "X/NameOut1") == NULL)
        fprintf(stderr, "  print answered %s\n", text);
    if (printed != NULL)
        host.freeRecord(printed);

    /* The route to X's input: the input, then the root output feeding it. */
    unsigned char traceBytes[64];
    const char* const traceArguments[] = {"path", "/Audio/X", "port", "In1"};
    /* The initializer also fills the buffer: putTexts writes the arguments into traceBytes and
       returns their length, 39 of the 64 bytes. */
    XData trace = {(char*)traceBytes, (int32_t)putTexts(traceBytes, traceArguments, 2), 0, NULL};
    trace.self = &trace;
    XData* traced = exec(device, &naming, "trace", &trace);
    text = resultText(traced, room, sizeof room);
    NAMING_CHECK(text != NULL && strstr(text, "\"route\"") != NULL);
    /* The route gives full port paths, "/Audio/X/In1", where "print" gives name parameters
       relative to the box, and it runs against the signal, from the input back to its source. */
    NAMING_CHECK(text != NULL && strstr(text, "\"/Audio/X/In1\", \"/Audio/A/Out1\"") != NULL);
    if (traced != NULL)
        host.freeRecord(traced);

    /* A port the object lacks: the command fails. */
    const char* const missingArguments[] = {"path", "/Audio/X", "port", "Nowhere"};
    /* The buffer is written again and the length must follow: "Nowhere" is 4 characters longer
       than "In1", so the arguments grow from 39 to 43 bytes and the old length would cut the name
       short. */
    trace.length = (int32_t)putTexts(traceBytes, missingArguments, 2);
    traced = exec(device, &naming, "trace", &trace);
    text = resultText(traced, room, sizeof room);
    /* A failing command still answers with a record; the failure is in its text, which is compared
       whole here. */
    NAMING_CHECK(text != NULL && strcmp(text, "failed: no result") == 0);
    if (traced != NULL)
        host.freeRecord(traced);

    /* Takes the objects and the wire made above with the device. The context and the classes added
       to it remain for the caller. */
    host.deviceDestroy(device);
    return namingFailures;
}

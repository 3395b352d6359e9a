/* The host's checks of the hardware health and VoIP objects: a design with
 * both, the health object's "faults" and "missing-props" after a tree
 * written by the host, and "EnableTP" on a VoIP object that has no
 * "da_Voip", which fails rather than answering "ok". Every export is looked
 * up by name, as a host does. */
#include "Host/ZorvaInterComAccess.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Drives one device through the library's byte-level interface: it registers the classes,
   activates a design, finds the two objects by name and then sends them commands. Object
   addresses, member addresses and command arguments are all packed big-endian into small stack
   buffers, and an XData on the stack points at each. Text answers go through isText, which
   compares and frees them. Later steps depend on earlier ones: the ids must be found before a
   command is sent, and the tree must be written before its missing properties are listed. The
   count of failed checks is returned to the caller. */
static int healthFailures = 0;

#define HEALTH_CHECK(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++healthFailures;                                                                                \
        }                                                                                                    \
    } while (0)

/* "Hardware Tree" has to stay the first parameter, because the test addresses it by index 0. The
   instance name "Hardware Status Tree" appears in the paths expected from "missing-props". */
static const char healthClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.kel.zorva.health\">"
    "<Parameter Name=\"Hardware Tree\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"Hardware Compliance\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"Hardware Notification\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"Hardware Branches Pending\" ClassName=\"velmor.common.float64\" Min=\"0\" "
    "Max=\"100000\"/>"
    "<Parameter Name=\"Hardware Fault Detect Count\" ClassName=\"velmor.common.float64\" Min=\"0\" "
    "Max=\"100000\"/>"
    "<Parameter Name=\"Hardware Status\" ClassName=\"velmor.common.float64\" Min=\"0\" Max=\"1\"/>"
    "<Parameter Name=\"XModel Version\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"XModel Compiler Version\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"XModel Zorva Version\" ClassName=\"velmor.common.string\"/>"
    "<ProcessingObjectInstance Name=\"Hardware Status Tree\" ClassName=\"velmor.host.HealthBox\"/>"
    "</ProcessingObject>";
static const char branchClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.kel.zorva.health.branch\">"
    "<Parameter Name=\"status\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"compliance\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"properties\" ClassName=\"velmor.common.string\"/>"
    "</ProcessingObject>";
static const char healthBoxClass[] = "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.HealthBox\"/>";
static const char voipClass[] = "<ProcessingObject Version=\"1\" ClassName=\"adaptive-digital-technology.voip\"/>";
/* The instance names "Health" and "Voip" are what the id search compares with, so a rename here
   must be made there too. */
static const char healthDevice[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.HealthDevice\">"
    "<ProcessingObjectInstance Name=\"Health\" ClassName=\"velmor.kel.zorva.health\"/>"
    "<ProcessingObjectInstance Name=\"Voip\" ClassName=\"adaptive-digital-technology.voip\"/>"
    "</ProcessingObject>";
static const char healthDesign[] = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"health\" "
                                   "ClassName=\"velmor.host.HealthDevice\"/></Design>";

/* length is both the size so far and the next write position. The content must stay within 256
   bytes; the largest built here, the "EnableTP" arguments, takes 38. */
struct HealthBytes {
    char data[256];
    int32_t length;
};
static void healthPutU16(struct HealthBytes* b, uint16_t v)
{
    b->data[b->length++] = (char)(v >> 8);
    b->data[b->length++] = (char)(v & 0xFF);
}
static void healthPutU32(struct HealthBytes* b, uint32_t v)
{
    /* shift is signed on purpose: the loop ends when it reaches -8, which an unsigned counter
       could never do. The value 258 is written as 00 00 01 02. */
    for (int shift = 24; shift >= 0; shift -= 8)
        b->data[b->length++] = (char)((v >> shift) & 0xFF);
}
/* Writes the length and then the characters without a terminator, so "name" takes 8 bytes: 00 00
   00 04 and four letters. */
static void healthPutText(struct HealthBytes* b, const char* text)
{
    const uint32_t n = (uint32_t)strlen(text);
    healthPutU32(b, n);
    memcpy(b->data + b->length, text, n);
    b->length += (int32_t)n;
}

/* Kept at file scope so that isText can free records; healthVoipCases must look it up before the
   first call. */
static void (*healthFree)(XData*);

/* Whether the record is the text result, a 4-byte length then the text. */
static int isText(XData* record, const char* expected)
{
    const size_t n = strlen(expected);
    /* The NULL and length tests come before memcmp, so it never reads past a short record. For
       "[]\n" the record must be 7 bytes long. */
    int same = record != NULL && record->length == (int32_t)(4 + n) && memcmp(record->data + 4, expected, n) == 0;
    /* The text carries its own length, so the print is limited by a precision instead of relying
       on a terminator. */
    if (!same && record != NULL)
        fprintf(stderr, "  answered %.*s\n", record->length > 4 ? record->length - 4 : 0, record->data + 4);
    /* The record is consumed whether it matched or not, so a caller can pass a command's answer
       straight in and must not use it afterwards. */
    healthFree(record);
    return same;
}

int healthVoipCases(void* library, int32_t context)
{
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    bool (*activateDesignFile)(int32_t, const char*, uint32_t);
    void (*deviceDestroy)(int32_t);
    XData* (*execCommand)(int32_t, XData*, const char*, XData*);
    XData* (*poName)(int32_t, XData*);
    bool (*setFromString)(int32_t, XData*, const char*, void*);
/* A missing export leaves the whole function with 1, counted by the caller as one failure. This
   happens before a class or device is created, so there is nothing to undo. */
#define HEALTH_NEED(pointer, name)                                                                                  \
    do {                                                                                                     \
        *(void**)&pointer = dlsym(library, name);                                                            \
        if (pointer == NULL) {                                                                               \
            fprintf(stderr, "missing export %s\n", name);                                                    \
            return 1;                                                                                        \
        }                                                                                                    \
    } while (0)
    HEALTH_NEED(addClassXml, "libContextAddClassXML");
    HEALTH_NEED(deviceCreate, "libDeviceCreate");
    HEALTH_NEED(activateDesignFile, "libDeviceActivateDesignFile");
    HEALTH_NEED(deviceDestroy, "libDeviceDestroy");
    HEALTH_NEED(execCommand, "libExecCommand");
    HEALTH_NEED(poName, "libGetPOName");
    HEALTH_NEED(setFromString, "libSetParameterFromString");
    HEALTH_NEED(healthFree, "libXDataFreePointer");
#undef HEALTH_NEED

    /* A class comes after those it instantiates: the box before the health class, and the health
       and VoIP classes before the device that holds both. */
    const char* const classes[] = {healthBoxClass, branchClass, healthClass, voipClass, healthDevice};
    for (size_t i = 0; i < sizeof classes / sizeof classes[0]; ++i)
        healthFree(addClassXml(context, classes[i], false));
    const int32_t device = deviceCreate(context, "health", "velmor.host.HealthDevice", 0);
    HEALTH_CHECK(device != 0);
    HEALTH_CHECK(activateDesignFile(device, healthDesign, 15));

    /* The objects' ids, found by their names. */
    uint32_t healthId = 0, voipId = 0;
    /* Asks for the name of each id from 1 to 63 and stops as soon as both are known. Zero means
       not found, which is why the search starts at 1. */
    for (uint32_t id = 1; id < 64 && (healthId == 0 || voipId == 0); ++id) {
        struct HealthBytes address = {{0}, 0};
        healthPutU32(&address, id);
        XData object = {address.data, address.length, 0, NULL};
        /* self needs the address of the finished variable, so it is set after the initializer. The
           record only points at the bytes in address, and both last for one pass of the loop. */
        object.self = &object;
        XData* name = poName(device, &object);
        /* The length is compared as well as the letters, so a longer name that merely begins with
           "Health" does not match. */
        if (name != NULL && name->length == 4 + 6 && memcmp(name->data + 4, "Health", 6) == 0)
            healthId = id;
        if (name != NULL && name->length == 4 + 4 && memcmp(name->data + 4, "Voip", 4) == 0)
            voipId = id;
        healthFree(name);
    }
    HEALTH_CHECK(healthId != 0 && voipId != 0);

    struct HealthBytes health = {{0}, 0};
    healthPutU32(&health, healthId);
    XData healthObject = {health.data, health.length, 0, NULL};
    healthObject.self = &healthObject;
    struct HealthBytes empty = {{0}, 0};
    /* An argument list starts with its number of name and value pairs, so four zero bytes stand
       for no arguments. */
    healthPutU32(&empty, 0);
    XData none = {empty.data, empty.length, 0, NULL};
    none.self = &none;

    /* Before a tree is written, both commands answer with an empty JSON array and a newline. */
    HEALTH_CHECK(isText(execCommand(device, &healthObject, "faults", &none), "[]\n"));
    HEALTH_CHECK(isText(execCommand(device, &healthObject, "missing-props", &none), "[]\n"));
    struct HealthBytes tree = {{0}, 0};
    /* A parameter's address is its 2-byte index followed by the 4-byte id of the object that owns
       it, 6 bytes in all. */
    healthPutU16(&tree, 0); /* "Hardware Tree", the first parameter declared */
    healthPutU32(&tree, healthId);
    XData treeMember = {tree.data, tree.length, 0, NULL};
    treeMember.self = &treeMember;
    HEALTH_CHECK(setFromString(device, &treeMember, "{\"Fans\":{\"Fan[1-2]\":{}}}", NULL));
    /* "Fan[1-2]" in the tree stands for two branches, Fan1 and Fan2. With their parent Fans that
       makes three paths, the parent first, each starting from the object's own name. */
    HEALTH_CHECK(isText(execCommand(device, &healthObject, "missing-props", &none),
                        "[\n   \"/Health/Hardware Status Tree/Fans\",\n"
                        "   \"/Health/Hardware Status Tree/Fans/Fan1\",\n"
                        "   \"/Health/Hardware Status Tree/Fans/Fan2\"\n]\n"));
    /* Missing properties are not faults, so this list is still empty after the tree is written. */
    HEALTH_CHECK(isText(execCommand(device, &healthObject, "faults", &none), "[]\n"));
    /* The simulation is off unless the device's settings switch it on. */
    struct HealthBytes simName = {{0}, 0};
    /* One pair, "name" with the value "tree": 4 bytes of count and 8 for each text, 20 in all. */
    healthPutU32(&simName, 1);
    healthPutText(&simName, "name");
    healthPutText(&simName, "tree");
    XData simArguments = {simName.data, simName.length, 0, NULL};
    simArguments.self = &simArguments;
    HEALTH_CHECK(isText(execCommand(device, &healthObject, "sim", &simArguments), "failed: no result"));

    struct HealthBytes voip = {{0}, 0};
    healthPutU32(&voip, voipId);
    XData voipObject = {voip.data, voip.length, 0, NULL};
    voipObject.self = &voipObject;
    struct HealthBytes point = {{0}, 0};
    /* The count is of pairs, not texts: 2 here is followed by four texts. Numbers such as 3 are
       sent as text too. */
    healthPutU32(&point, 2);
    healthPutText(&point, "TPNumber");
    healthPutText(&point, "3");
    healthPutText(&point, "numWords");
    healthPutText(&point, "2");
    XData pointArguments = {point.data, point.length, 0, NULL};
    pointArguments.self = &pointArguments;
    /* No "da_Voip": nothing can reach the service, so no "ok". */
    HEALTH_CHECK(isText(execCommand(device, &voipObject, "EnableTP", &pointArguments), "failed: no result"));

    /* Only the device is destroyed here; the context was passed in and stays with the caller. */
    deviceDestroy(device);
    return healthFailures;
}

/* The host's checks of linking: a device whose design holds "/Linking",
 * activated step by step with a storage folder of the host's, edited
 * through the libRouterLinking exports, its links read and given back as
 * one document and written into a package; a device without "/Linking"
 * refuses every export as an invalid handle. Every export is looked up by
 * name, as a host does. */
#include "Host/ZorvaInterComAccess.h"
#include "host_exports.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The count is static and never reset, so a second call of linkingCases would return the failures
   of the first as well. */
static int linkingFailures = 0;

/* A failed check prints the source text of its condition and counts, but the run goes on. The
   condition is evaluated exactly once, which matters because most checks wrap an export call that
   changes the device. Code that needs the checked value to hold, such as a non-null pointer, has
   to test it again itself. */
#define LINKING_CHECK(condition)                                                                             \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++linkingFailures;                                                                               \
        }                                                                                                    \
    } while (0)

/* The three link node classes differ by name alone. `name` must be a string literal, since it is
   joined to its neighbours at compile time. */
#define LINK_NODE_CLASS(name)                                                                                \
    "<ProcessingObject Version=\"1\" ClassName=\"" name "\">"                                                \
    "<Parameter Name=\"Type\" ID=\"1\" ClassName=\"velmor.common.enum\" Min=\"0\" Max=\"4294967295\"/>"      \
    "<Parameter Name=\"Enable\" ID=\"2\" ClassName=\"velmor.common.boolean\"/>"                              \
    "</ProcessingObject>"

/* The classes are added to the context in this order, and each one stands after the classes of the
   table that it instances: the container before "LinkingPO", "LinkingPO" and "Gains" before the
   device. The NULL at the end stops the loop in linkingCases, so new entries go before it. */
static const char* const linkingClasses[] = {
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.linking.Container\"/>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.common.LinkingPO\">"
    "<ObjectInstance Name=\"Parameter\" ClassName=\"velmor.linking.Container\"/>"
    "<ObjectInstance Name=\"Object\" ClassName=\"velmor.linking.Container\"/>"
    "</ProcessingObject>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.linking.ParameterGroupNode\">"
    "<ObjectInstance Name=\"Links\" ClassName=\"velmor.linking.Container\"/>"
    "<ObjectInstance Name=\"Parameters\" ClassName=\"velmor.linking.Container\"/>"
    "</ProcessingObject>",
    LINK_NODE_CLASS("velmor.linking.ParameterLinkNode"),
    LINK_NODE_CLASS("velmor.linking.ParameterUniLinkNode"),
    LINK_NODE_CLASS("velmor.linking.ObjectLinkNode"),
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.linking.ParameterNode\">"
    "<Parameter Name=\"Name\" ID=\"1\" ClassName=\"velmor.common.string\"/>"
    "<Parameter Name=\"Link\" ID=\"2\" ClassName=\"velmor.common.enum\" Min=\"0\" Max=\"0\"><Enum>none</Enum></Parameter>"
    "<Parameter Name=\"Enable\" ID=\"3\" ClassName=\"velmor.common.boolean\"/>"
    "<Parameter Name=\"ReadOnly\" ID=\"4\" ClassName=\"velmor.common.boolean\"/>"
    "<Parameter Name=\"StoredValue\" ID=\"5\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"1\"/>"
    "</ProcessingObject>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.Gains\">"
    "<Parameter Name=\"Gain\" ID=\"1\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"10\"/>"
    "<Parameter Name=\"Trim\" ID=\"2\" ClassName=\"velmor.common.float\" Min=\"0\" Max=\"10\"/>"
    "</ProcessingObject>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.LinkingDevice\">"
    "<ProcessingObjectInstance Name=\"Linking\" ClassName=\"velmor.common.LinkingPO\"/>"
    "<ProcessingObjectInstance Name=\"A\" ClassName=\"velmor.host.Gains\"/>"
    "<ProcessingObjectInstance Name=\"B\" ClassName=\"velmor.host.Gains\"/>"
    "</ProcessingObject>",
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.host.PlainDevice\">"
    "<ProcessingObjectInstance Name=\"A\" ClassName=\"velmor.host.Gains\"/>"
    "</ProcessingObject>",
    NULL,
};

/* The device name and class here are the ones linkingCases passes to deviceCreate, "linked" and
   "velmor.host.LinkingDevice"; change them together. */
static const char linkingDesign[] = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"linked\" "
                                    "ClassName=\"velmor.host.LinkingDevice\"/></Design>";
/* The counterpart with a "Gains" object but no "Linking" instance, which is what makes the linking
   exports refuse this device. */
static const char plainDesign[] =
    "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"plain\" ClassName=\"velmor.host.PlainDevice\"/></Design>";

/* A missing path and a path of another kind both give 0. stat follows symbolic links, so a link to
   a folder counts as a folder. */
static int isFolder(const char* path)
{
    struct stat s;
    return stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

/* Also 0 when nothing is there, which is how the unknown-handle check below shows that no package
   was written. */
static int isFile(const char* path)
{
    struct stat s;
    return stat(path, &s) == 0 && S_ISREG(s.st_mode);
}

/* The text of a string result, to be freed; null when there is none. */
static char* resultCopy(const XData* result)
{
    /* A string result is a four-byte prefix followed by its text without a terminator. A length of
       4 is therefore an empty text, and it counts as none here. */
    if (result == NULL || result->length <= 4)
        return NULL;
    /* Room for the text and its terminator: a record of 10 bytes holds 6 of text, so 7 are
       allocated and the zero goes to index 6. The copy is independent of the record, which the
       caller still has to free on its own. */
    char* text = malloc((size_t)result->length - 3);
    memcpy(text, result->data + 4, (size_t)result->length - 4);
    text[result->length - 4] = '\0';
    return text;
}

/* The prefix is compared along with the text. A missing record on either side is a difference, so
   two failed reads do not pass as equal. */
static int sameResult(const XData* a, const XData* b)
{
    return a != NULL && b != NULL && a->length == b->length && memcmp(a->data, b->data, (size_t)a->length) == 0;
}

/* Returns the number of failed checks, 0 when all hold. The context belongs to the caller: the
   classes added here stay in it, while both devices made here are destroyed before the normal
   return. */
int linkingCases(void* library, int32_t context)
{
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    bool (*activateDesignFile)(int32_t, const char*, uint32_t);
    bool (*designBegin)(int32_t, const char*);
    bool (*linkingStorage)(int32_t, const char*);
    bool (*designComplete)(int32_t);
    bool (*designBusinessLogic)(int32_t);
    void (*deviceDestroy)(int32_t);
    bool (*groupCreate)(int32_t, const char*, bool, const XData*);
    bool (*groupAddParameter)(int32_t, const char*, const char*);
    bool (*groupDelete)(int32_t, const char*);
    bool (*parameterCreate)(int32_t, const char*, const char*, int32_t, const XData*);
    bool (*parameterAddParameter)(int32_t, const char*, const char*, const char*, bool);
    bool (*objectCreate)(int32_t, const char*, int32_t, const XData*);
    bool (*objectDelete)(int32_t, const char*);
    bool (*objectChangeType)(int32_t, const char*, int32_t);
    XData* (*syncSerialize)(int32_t);
    bool (*syncDeserialize)(int32_t, const char*);
    bool (*syncUpdateDeployment)(int32_t, const char*);
    void (*loggingEnable)(bool);
    XData* (*loggingExtract)(void);
    void (*freeRecord)(XData*);
/* ISO C has no conversion from the object pointer dlsym returns to a function pointer, hence the
   store through void**. The macro returns from linkingCases itself when a name is missing; that is
   possible without clean-up because all lookups come before the first device is made. */
#define LINKING_NEED(pointer, name)                                                                          \
    do {                                                                                                     \
        *(void**)&pointer = dlsym(library, name);                                                            \
        if (pointer == NULL) {                                                                               \
            fprintf(stderr, "missing export %s\n", name);                                                    \
            return linkingFailures + 1;                                                                      \
        }                                                                                                    \
    } while (0)
    LINKING_NEED(addClassXml, "libContextAddClassXML");
    LINKING_NEED(deviceCreate, "libDeviceCreate");
    LINKING_NEED(activateDesignFile, "libDeviceActivateDesignFile");
    LINKING_NEED(designBegin, "libDeviceActivateDesignBegin");
    LINKING_NEED(linkingStorage, "libDeviceActivateDesignLinkingStorage");
    LINKING_NEED(designComplete, "libDeviceActivateDesignComplete");
    LINKING_NEED(designBusinessLogic, "libDeviceActivateDesignEnableBusinessLogic");
    LINKING_NEED(deviceDestroy, "libDeviceDestroy");
    LINKING_NEED(groupCreate, "libRouterLinkingGroupCreate");
    LINKING_NEED(groupAddParameter, "libRouterLinkingGroupAddParameter");
    LINKING_NEED(groupDelete, "libRouterLinkingGroupDelete");
    LINKING_NEED(parameterCreate, "libRouterLinkingParameterCreate");
    LINKING_NEED(parameterAddParameter, "libRouterLinkingParameterAddParameter");
    LINKING_NEED(objectCreate, "libRouterLinkingObjectCreate");
    LINKING_NEED(objectDelete, "libRouterLinkingObjectDelete");
    LINKING_NEED(objectChangeType, "libRouterLinkingObjectChangeType");
    LINKING_NEED(syncSerialize, "libRouterLinkingSyncSerialize");
    LINKING_NEED(syncDeserialize, "libRouterLinkingSyncDeserialize");
    LINKING_NEED(syncUpdateDeployment, "libRouterLinkingSyncUpdateDeployment");
    LINKING_NEED(loggingEnable, "libApiLoggingEnable");
    LINKING_NEED(loggingExtract, "libApiLoggingExtract");
    LINKING_NEED(freeRecord, "libXDataFreePointer");
#undef LINKING_NEED

    /* The record returned for each class is freed unread. A class that was not accepted would show
       up only in the device checks that follow. */
    for (const char* const* text = linkingClasses; *text != NULL; ++text)
        freeRecord(addClassXml(context, *text, false));

    /* Step by step: the storage folder is set between begin and complete. */
    const int32_t device = deviceCreate(context, "linked", "velmor.host.LinkingDevice", 0);
    /* 0 is the value treated as "no device"; any other number is a handle for the calls below. */
    LINKING_CHECK(device != 0);
    LINKING_CHECK(designBegin(device, linkingDesign));
    LINKING_CHECK(linkingStorage(device, "./linkstore"));
    LINKING_CHECK(designComplete(device));
    /* The folder for the "/Linking" object appears below the storage folder once the design is
       complete. The path is relative, so it depends on the working directory of the host. */
    LINKING_CHECK(isFolder("./linkstore/Linking"));
    LINKING_CHECK(designBusinessLogic(device));

    NameList list;
    /* The array holds a NULL only because C has no empty arrays; the count of 0 passed with it is
       what makes the list empty. */
    const char* const none[] = {NULL};
    /* `list` is filled anew by every nameList call, so the record it gives is used up by the
       export in the same statement and not kept. */
    const char* const members[] = {"/A/Gain", "/B/Gain"};
    const char* const objects[] = {"/A", "//devB/Obj"};
    LINKING_CHECK(groupCreate(device, "G", false, nameList(&list, none, 0)));
    /* A group name can be taken once: the same call that has just succeeded is refused the second
       time. */
    LINKING_CHECK(!groupCreate(device, "G", false, nameList(&list, none, 0)));
    LINKING_CHECK(groupAddParameter(device, "G", "/A/Gain"));
    LINKING_CHECK(groupAddParameter(device, "G", "/B/Gain"));
    /* A path starting with "//" names an object on another device. It is accepted although this
       function makes no "devB", whereas the local path "/Nowhere/Gain" is looked up in this device
       and refused. */
    LINKING_CHECK(groupAddParameter(device, "G", "//devB/Obj/Gain"));
    LINKING_CHECK(!groupAddParameter(device, "G", "/Nowhere/Gain"));
    LINKING_CHECK(groupCreate(device, "U", true, nameList(&list, members, 2)));
    /* Group "U" was made with the flag true and "G" with false. A link of type 2 without members
       is refused in "U", while one of type 5 with both gains as members is accepted in "G". */
    LINKING_CHECK(!parameterCreate(device, "U", "R", 2, nameList(&list, none, 0)));
    LINKING_CHECK(parameterCreate(device, "G", "L", 5, nameList(&list, members, 2)));
    /* "/A/Gain" already came into link "L" with the member list it was created from, so adding it
       again is refused. */
    LINKING_CHECK(!parameterAddParameter(device, "G", "L", "/A/Gain", true));
    /* No link called "none" was created. The word is the one entry of the "Link" enum in the
       ParameterNode class, and it is accepted as the link name in both groups. */
    LINKING_CHECK(parameterAddParameter(device, "G", "none", "/A/Gain", false));
    LINKING_CHECK(parameterAddParameter(device, "U", "none", "/A/Gain", true));
    /* Type 1 is refused for this pair of objects at creation, and for the same pair again when
       "O", made with type 0, is asked to change to it. Both ways in have to keep the same rule. */
    LINKING_CHECK(!objectCreate(device, "O1", 1, nameList(&list, objects, 2)));
    LINKING_CHECK(objectCreate(device, "O", 0, nameList(&list, objects, 2)));
    LINKING_CHECK(!objectChangeType(device, "O", 1));

    /* The document read, given back and read again is the same. */
    XData* first = syncSerialize(device);
    /* Both forms are needed: the terminated copy is what syncDeserialize and strstr take, and the
       record itself is kept for the byte comparison below. */
    char* document = resultCopy(first);
    LINKING_CHECK(document != NULL);
    if (document != NULL) {
        /* The parameter on the other device has to survive into the document, as text, even though
           nothing here could resolve it. */
        LINKING_CHECK(strstr(document, "//devB/Obj/Gain") != NULL);
        /* Deleting "U" makes the device differ from the document. Without this step a
           syncDeserialize that did nothing would still pass the comparison, since the state would
           never have changed. */
        LINKING_CHECK(groupDelete(device, "U"));
        LINKING_CHECK(syncDeserialize(device, document));
        XData* again = syncSerialize(device);
        LINKING_CHECK(sameResult(again, first));
        freeRecord(again);
        free(document);
    }
    freeRecord(first);

    /* A document replaces the stored linking whole: a folder left in the
     * storage where a record's file would go is gone with the rest and
     * refuses nothing. */
    LINKING_CHECK(objectCreate(device, "P", 0, nameList(&list, objects, 2)));
    /* Read while "P" exists and before it is deleted, so the document holds a record that the
       storage no longer has. */
    XData* withP = syncSerialize(device);
    LINKING_CHECK(objectDelete(device, "P"));
    char* documentWithP = resultCopy(withP);
    /* mkdir succeeds only when the path is free, so this also shows that objectDelete removed the
       stored "P". It runs only if there is a document, because && stops at the first false
       operand. */
    LINKING_CHECK(documentWithP != NULL && mkdir("./linkstore/Linking/Object/P", 0700) == 0);
    if (documentWithP != NULL) {
        LINKING_CHECK(syncDeserialize(device, documentWithP));
        /* The folder has to have given way to a regular file of the same name, which is the stored
           form of the object "P" from the document. */
        LINKING_CHECK(isFile("./linkstore/Linking/Object/P"));
        XData* after = syncSerialize(device);
        LINKING_CHECK(sameResult(after, withP));
        freeRecord(after);
        free(documentWithP);
    }
    freeRecord(withP);
    /* Well-formed JSON whose content does not fit: "parameter" is a bare number here, and the
       export answers false. */
    LINKING_CHECK(!syncDeserialize(device, "{\"parameter\":7}"));
    /* The checks on the package go as far as the export's answer and the presence of the file; its
       content is not read. */
    LINKING_CHECK(syncUpdateDeployment(device, "./package.db"));
    LINKING_CHECK(isFile("./package.db"));

    /* Without "/Linking", or with a handle nobody has, every export is an
     * invalid handle, and no package is made. */
    const int32_t plain = deviceCreate(context, "plain", "velmor.host.PlainDevice", 0);
    /* Activation in one call, in contrast to the begin, storage, complete and business logic steps
       above; no storage folder is set for this device. */
    LINKING_CHECK(activateDesignFile(plain, plainDesign, 15));
    loggingEnable(true);
    /* This extract is freed unread. The text examined below comes from the second extract, taken
       after both refused calls. */
    freeRecord(loggingExtract());
    LINKING_CHECK(!groupCreate(plain, "G", false, nameList(&list, none, 0)));
    LINKING_CHECK(!syncUpdateDeployment(device + 1000, "./unknown.db"));
    LINKING_CHECK(!isFile("./unknown.db"));
    XData* log = loggingExtract();
    char* text = resultCopy(log);
    LINKING_CHECK(text != NULL);
    if (text != NULL) {
        /* The second search starts at the first match, so the error text has to come after the
           name of the group export and cannot be matched by something logged before it. */
        const char* at = strstr(text, "libRouterLinkingGroupCreate: handle: ");
        LINKING_CHECK(at != NULL && strstr(at, ", error: invalid handle") != NULL);
        LINKING_CHECK(strstr(text, "libRouterLinkingSyncUpdateDeployment: handle: ") != NULL);
        free(text);
    }
    freeRecord(log);
    /* The switch takes no device or context, so leaving it on would carry over into whatever the
       host runs next. */
    loggingEnable(false);

    deviceDestroy(plain);
    deviceDestroy(device);
    return linkingFailures;
}

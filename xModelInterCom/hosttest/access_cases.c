/* The host's checks of the model-access exports that need no device of
 * their own: object contexts, class metadata of a context, and the answers
 * for handles that name nothing. Every export below is looked up by name,
 * as a host does. */
#include "Host/ZorvaInterComAccess.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Counts failed checks and failed lookups alike. It is static and not reset, so a second run of
   the cases in one process would start from the first run's total. */
static int accessFailures = 0;

/* A failed check is printed and counted, but the run goes on, so code that needs the condition to
   hold must test it again itself. The condition is evaluated once, which matters because many of
   them create, destroy or free something. The do/while wrapper makes the macro a single statement,
   so it can stand as the body of an if without braces. */
#define ACCESS_CHECK(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++accessFailures;                                                                                \
        }                                                                                                    \
    } while (0)

/* Looks up one export by name. An absent one is reported and counted, and NULL goes back to the
   caller, which must not call through it. */
static void* found(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "missing export %s\n", name);
        ++accessFailures;
    }
    return symbol;
}

/* Every export of the model-access surface is there. */
static const char* const accessExports[] = {
    "libDeviceGetObjectDescriptor", "libDeviceGetParameterDescriptor", "libDeviceGetSafeMode",
    "libDeviceSetSafeMode", "libExecCommand", "libExecCommandPath", "libGetAttribute", "libGetAttributes",
    "libSetAttribute", "libGetParameter", "libGetParameters", "libGetParameterIds", "libGetParameterName",
    "libSetParameterFromAnyValue", "libSetParameterFromNormalized", "libSetParameterFromString",
    "libSetParameterFromUnits", "libSetParameterFromVariant", "libGetPOName", "libGetPOObjectIds",
    "libGetExpandObject", "libGetExpandObjectByPath", "libExpandObject", "libGetMetadata",
    "libGetObjectDefinition", "libRouterPeekSetValueFromNormalized", "libRouterPeekSetValueFromNumber",
    "libRouterPeekSetValueFromString", "libRouterPeekSetValueFromVariant", "libRouterPresetDebugGetParameter",
    "libRouterPresetDebugSetParameter", "libRouterGetChecksum", "libDeviceRegisterAttributeChangeCallback",
    "libDeviceRegisterParameterChangeCallback", "libDeviceRegisterParameterAttributeChangeCallback",
    "libDeviceUnregisterChangeCallbacks", "libAddObjectCallback", "libDeviceAddParameterAttributeChangeCallback",
    "libDeviceRemoveAttributeChangeCallback", "libDeviceRemoveParameterChangeCallback",
    "libDeviceRemoveParameterAttributeChangeCallback", "libObjCreateLibContext", "libObjDestroyLibContext",
    "libObjAddDefinitionXML", "libObjGetObjectDefinition", "libObjGetMetadata", "libObjExpandObject",
    "libObjGetAttribute", "libObjGetAttributes", "libObjSetAttribute", "libObjGetParameter",
    "libObjGetParameters", "libObjGetObjectDescriptor", "libObjGetParameterDescriptor",
    "libObjSetParameterFromNormalized", "libObjSetParameterFromString", "libObjSetParameterFromUnits",
    "libObjSetAttributeChangeCallback", "libObjSetParameterChangeCallback",
    "libObjSetParameterAttributeChangeCallback", "libObjSetOverrideParameterGetSetCallback",
    "libObjRemoveAttributeChangeCallback", "libObjRemoveParameterChangeCallback",
    "libObjRemoveParameterAttributeChangeCallback", "libObjRemoveOverrideParameterGetSetCallback",
    "libRouterObjectCreate", "libRouterObjectDelete", "libRouterObjectRename", "libRouterObjectModify",
    "libRouterObjectSerialize", "libRouterObjectDeserialize", "libRouterObjectWireCreate",
    "libRouterObjectWireDelete", "libRouterObjectWiresGet", "libRouterPresetRecall", "libRouterPresetStore",
    "libRouterPresetAdd", "libRouterPresetDelete", "libRouterPresetRename", "libRouterPresetGroupAdd",
    "libRouterPresetGroupStore", "libRouterPresetGroupDelete", "libRouterPresetGroupRename",
    "libRouterPresetBlobGet", "libRouterPresetBlobGetSelect", "libRouterPresetBlobSet",
    "libRouterPresetUpdateDeployment", "libRouterGetPresetNameList",
};

/* Set by accessCases once every export is known to be there. isEmpty calls through it, so it must
   be resolved before the first record is checked. */
static void (*freeRecordAccess)(XData*);

/* True when the record is the empty result; frees it. */
static int isEmpty(XData* record)
{
    /* All four conditions are needed: a NULL pointer is not the empty result, and neither is a
       record of length 4 holding a zero count. The answer is worked out before the free, since the
       record cannot be read afterwards. */
    int empty = record != NULL && record->data == NULL && record->length == 0 && record->self == record;
    if (record != NULL)
        freeRecordAccess(record);
    return empty;
}

/* The class name here must match the one looked up after the class is added, and must differ from
   "velmor.test.None", which is expected to be unknown. */
static const char trimClass[] =
    "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Trim\">"
    "<Parameter Name=\"Level\" ID=\"1\" ClassName=\"velmor.common.float\" Min=\"-40\" Max=\"0\"/>"
    "</ProcessingObject>";

/* The model-access cases; context is a live library context. Returns the
 * number of failed checks. */
int accessCases(void* library, int32_t context)
{
    /* dlsym returns an untyped pointer, so nothing checks these signatures against the exports.
       Each must agree with the library's own declaration, or the call itself goes wrong. */
    int32_t (*objCreate)(const char*);
    int32_t (*objDestroy)(int32_t);
    XData* (*objAddXml)(int32_t, const char*);
    XData* (*objDefinition)(int32_t, const char*);
    XData* (*objAttributes)(int32_t, XData*);
    bool (*objSetUnits)(int32_t, XData*, double, void*);
    XData* (*metadata)(int32_t);
    bool (*setSafeMode)(int32_t, const char*);
    XData* (*getAttribute)(int32_t, XData*, const char*);
    XData* (*checksum)(int32_t, XData*, const char*);
    XData* (*peekString)(int32_t, const char*, const char*);
    bool (*registerParameter)(int32_t, HostChangeCallback);
    size_t i;
    unsigned char objectZero[4] = {0, 0, 0, 0};
    /* Two bytes for the member, then four for its object, high byte first: 0, 9 is member 9 and 0,
       0, 0, 2 is object 2. */
    unsigned char memberNine[6] = {0, 9, 0, 0, 0, 2};
    /* Both input records lie over arrays on the stack, so they must not be given to
       freeRecordAccess, unlike the records the exports return. */
    XData objectRecord = {(char*)objectZero, 4, 0, NULL};
    XData memberRecord = {(char*)memberNine, 6, 0, NULL};

    /* The results are dropped: this pass only makes sure that one run reports every absent name,
       including exports that no case below calls. */
    for (i = 0; i < sizeof accessExports / sizeof accessExports[0]; ++i)
        found(library, accessExports[i]);
    /* Stops before any call is made, because a pointer left NULL by a failed lookup would crash
       the first case that used it. */
    if (accessFailures != 0)
        return accessFailures;
    *(void**)&freeRecordAccess = found(library, "libXDataFreePointer");
    *(void**)&objCreate = found(library, "libObjCreateLibContext");
    *(void**)&objDestroy = found(library, "libObjDestroyLibContext");
    *(void**)&objAddXml = found(library, "libObjAddDefinitionXML");
    *(void**)&objDefinition = found(library, "libObjGetObjectDefinition");
    *(void**)&objAttributes = found(library, "libObjGetAttributes");
    *(void**)&objSetUnits = found(library, "libObjSetParameterFromUnits");
    *(void**)&metadata = found(library, "libGetMetadata");
    *(void**)&setSafeMode = found(library, "libDeviceSetSafeMode");
    *(void**)&getAttribute = found(library, "libGetAttribute");
    *(void**)&checksum = found(library, "libRouterGetChecksum");
    *(void**)&peekString = found(library, "libRouterPeekSetValueFromString");
    *(void**)&registerParameter = found(library, "libDeviceRegisterParameterChangeCallback");

    /* Object contexts count from 2 on their own, whatever contexts exist. */
    ACCESS_CHECK(objCreate("first") == 2);
    /* The first context is still open, so this one gets the next number. The cases below write 3
       out as a constant and depend on this order of creation. */
    ACCESS_CHECK(objCreate("second") == 3);
    ACCESS_CHECK(objDestroy(2) == 1);
    /* The same handle a second time: the first destroy answered 1, and a context already gone
       answers 0. */
    ACCESS_CHECK(objDestroy(2) == 0);

    /* A class added as XML answers with the same bytes as its definition. */
    {
        XData* added = objAddXml(3, trimClass);
        XData* again = objDefinition(3, "velmor.test.Trim");
        ACCESS_CHECK(added != NULL && again != NULL && added->length > 0);
        /* Repeats the condition because a failed check does not stop the run, and memcmp would
           then read through a NULL record. Lengths are compared first, so memcmp stays inside both
           records. */
        if (added != NULL && again != NULL && added->length > 0)
            ACCESS_CHECK(added->length == again->length &&
                         memcmp(added->data, again->data, (size_t)added->length) == 0);
        freeRecordAccess(added);
        freeRecordAccess(again);
        /* isEmpty frees the record it is given, so the result needs no free of its own. */
        ACCESS_CHECK(isEmpty(objDefinition(3, "velmor.test.None")));
    }
    /* Before a build only the device itself (object 0) exists: no dynamic
     * attributes, a zero count; a member of object 2 fails. */
    {
        XData* attributes = objAttributes(3, &objectRecord);
        /* objectZero serves twice here: it is the identifier of object 0 in the request and, as
           four zero bytes, the expected count of no attributes. */
        ACCESS_CHECK(attributes != NULL && attributes->length == 4 && memcmp(attributes->data, objectZero, 4) == 0);
        freeRecordAccess(attributes);
        ACCESS_CHECK(!objSetUnits(3, &memberRecord, 1.0, NULL));
        /* No context 12345 was created here. The answer must be the empty result with no data at
           all, not the four-byte zero count that a live context gives. */
        ACCESS_CHECK(isEmpty(objAttributes(12345, &objectRecord)));
    }
    /* An answer of 1 also shows that destroying context 2 and the refused calls above left context
       3 alive. */
    ACCESS_CHECK(objDestroy(3) == 1);

    /* The context's classes: a count, then "QuintrelRoot" among them. */
    {
        XData* classes = metadata(context);
        /* More than 4 bytes means that something follows the four-byte count. */
        ACCESS_CHECK(classes != NULL && classes->length > 4);
        if (classes != NULL && classes->length > 4) {
            /* Read as unsigned so that a byte of 128 or more is not sign-extended when shifted.
               The count has its high byte first: 0, 0, 1, 2 gives 256 + 2 = 258. */
            const unsigned char* b = (const unsigned char*)classes->data;
            unsigned long count =
                ((unsigned long)b[0] << 24) | ((unsigned long)b[1] << 16) | ((unsigned long)b[2] << 8) | b[3];
            ACCESS_CHECK(count >= 1);
            /* memmem searches the whole length, where strstr would stop at the first zero byte,
               possibly within the count. The 12 is the length of the name without its terminator. */
            ACCESS_CHECK(memmem(classes->data, (size_t)classes->length, "QuintrelRoot", 12) != NULL);
        }
        freeRecordAccess(classes);
        ACCESS_CHECK(isEmpty(metadata(999999)));
    }

    /* Device exports with a handle that names no device: false or the empty
     * result, never a crash. */
    ACCESS_CHECK(!setSafeMode(999999, "on"));
    ACCESS_CHECK(isEmpty(getAttribute(999999, &objectRecord, "gain")));
    ACCESS_CHECK(isEmpty(checksum(999999, &objectRecord, "fnv1a")));
    ACCESS_CHECK(isEmpty(peekString(999999, "/Mixer/Mode", "Loud")));
    /* The handle alone must be enough for a refusal; the callback is NULL, so nothing could be
       called back even if the registration were accepted. */
    ACCESS_CHECK(!registerParameter(999999, NULL));
    {
        bool (*objectCreate)(int32_t, const char*, const char*, XData*);
        bool (*updateDeployment)(int32_t, const char*);
        /* A zero count, meaning an empty list of settings, so that the create below is given a
           filled-in record and not a NULL one. */
        unsigned char noSettings[4] = {0, 0, 0, 0};
        XData settings = {(char*)noSettings, 4, 0, NULL};
        *(void**)&objectCreate = found(library, "libRouterObjectCreate");
        *(void**)&updateDeployment = found(library, "libRouterPresetUpdateDeployment");
        ACCESS_CHECK(!objectCreate(999999, "/Audio/G1", "velmor.test.Gain", &settings));
        /* No package file appears for a device that does not exist. */
        ACCESS_CHECK(!updateDeployment(999999, "/nonexistent-folder-of-the-host/package.db"));
    }
    /* Zero when every lookup and check passed. */
    return accessFailures;
}

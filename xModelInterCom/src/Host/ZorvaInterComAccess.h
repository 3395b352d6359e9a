/* The model-access part of the C face: reading and changing the object
 * model of a device or of an object context, previews, debug access and
 * checksums. Same rules as ZorvaInterCom.h. */
#ifndef ZORVA_INTERCOM_ACCESS_H
#define ZORVA_INTERCOM_ACCESS_H

#include "Host/ZorvaInterCom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A change of a device's model: the device (or object-context) handle and a
 * record the host owns from then on. */
typedef void (*HostChangeCallback)(int32_t handle, XData* record);
/* The host's say on a parameter's value: a text "true|value" replaces what
 * is read; a set the host handles (lowest byte non-zero) is not stored. */
typedef const char* (*HostOverrideGetCallback)(int32_t handle, const char* path);
// The answer is one byte wide, so a host function that returns a wider integer must put its
// verdict in the lowest byte: 1 counts as handled, while 256 has a zero lowest byte and counts as
// not handled.
typedef bool (*HostOverrideSetCallback)(int32_t handle, const char* path, const char* value);

// An object is named by a record holding its 4-byte id, high byte first: object 7 is the payload 0
// 0 0 7 with length 4. The argument record stays the host's; libXDataFreePointer refuses records
// the library did not hand out, so the host releases its own by its own means.
ZORVA_EXPORT XData* libDeviceGetObjectDescriptor(int32_t device, XData* object, bool nows, bool use_);
// A member address is six bytes, the 2-byte member number before the 4-byte object id: member
// 0x0102 of object 7 is 1 2 0 0 0 7. Writing the object first gives the same length but a
// different address, so the length cannot reveal the mistake.
ZORVA_EXPORT XData* libDeviceGetParameterDescriptor(int32_t device, XData* member, bool nows, bool use_);
// Reading gives a record the host must free, while setting takes a zero-terminated text, so the
// answer of one cannot be passed straight to the other.
ZORVA_EXPORT XData* libDeviceGetSafeMode(int32_t device);
ZORVA_EXPORT bool libDeviceSetSafeMode(int32_t device, const char* mode);
// Named arguments travel as text pairs: a 4-byte count, then name and value, each with its own
// 4-byte length. The single pair "a", "b" is 0 0 0 1, 0 0 0 1 'a', 0 0 0 1 'b', 14 bytes in all.
ZORVA_EXPORT XData* libExecCommand(int32_t device, XData* object, const char* command, XData* arguments);
ZORVA_EXPORT XData* libExecCommandPath(int32_t device, const char* path, const char* command, XData* arguments);
ZORVA_EXPORT XData* libGetAttribute(int32_t device, XData* object, const char* name);
ZORVA_EXPORT XData* libGetAttributes(int32_t device, XData* object);
ZORVA_EXPORT XData* libSetAttribute(int32_t device, XData* object, const char* name, const char* value);
ZORVA_EXPORT XData* libGetParameter(int32_t device, XData* member);
ZORVA_EXPORT XData* libGetParameters(int32_t device, XData* object);
ZORVA_EXPORT XData* libGetParameterIds(int32_t device, XData* object);
ZORVA_EXPORT XData* libGetParameterName(int32_t device, XData* member);
// The setters differ in the form of the value and carry that form in their names, because C
// linkage has no overloading. The originator is an untyped pointer, so the compiler accepts
// whatever object pointer is passed.
ZORVA_EXPORT bool libSetParameterFromAnyValue(int32_t device, XData* member, XData* value, void* originator);
ZORVA_EXPORT bool libSetParameterFromNormalized(int32_t device, XData* member, double value, void* originator);
ZORVA_EXPORT bool libSetParameterFromString(int32_t device, XData* member, const char* value, void* originator);
ZORVA_EXPORT bool libSetParameterFromUnits(int32_t device, XData* member, double value, void* originator);
ZORVA_EXPORT bool libSetParameterFromVariant(int32_t device, XData* member, const char* value, void* originator);
ZORVA_EXPORT XData* libGetPOName(int32_t device, XData* object);
ZORVA_EXPORT XData* libGetPOObjectIds(int32_t device, XData* object);
ZORVA_EXPORT XData* libGetExpandObject(int32_t device, XData* object);
ZORVA_EXPORT XData* libGetExpandObjectByPath(int32_t device, const char* path);
// Takes a context handle where the two calls above take a device. Both are plain int32_t, so
// passing the wrong kind of handle still compiles.
ZORVA_EXPORT XData* libExpandObject(int32_t context, XData* instance);
ZORVA_EXPORT XData* libGetMetadata(int32_t context);

// The peek calls name the parameter by a path text instead of a member record, and answer with a
// record instead of a bool. That record has to be freed even when the host ignores the preview.
ZORVA_EXPORT XData* libRouterPeekSetValueFromNormalized(int32_t device, const char* path, double value);
ZORVA_EXPORT XData* libRouterPeekSetValueFromNumber(int32_t device, const char* path, double value);
ZORVA_EXPORT XData* libRouterPeekSetValueFromString(int32_t device, const char* path, const char* value);
// Takes a text and a number side by side, unlike libSetParameterFromVariant, which takes the value
// as text alone.
ZORVA_EXPORT XData* libRouterPeekSetValueFromVariant(int32_t device, const char* path, const char* text,
                                                     double value);
ZORVA_EXPORT XData* libRouterPresetDebugGetParameter(int32_t device, const char* path);
// Returns nothing, so the call itself cannot tell the host whether the value was taken;
// libRouterPresetDebugGetParameter reads the same kind of path.
ZORVA_EXPORT void libRouterPresetDebugSetParameter(int32_t device, const char* path, const char* value);
ZORVA_EXPORT XData* libRouterGetChecksum(int32_t device, XData* object, const char* algorithm);

// Each record the callback receives belongs to the host, so the callback must see to it that
// libXDataFreePointer is called once for it, or every change leaks one. No user pointer is passed
// along; a callback shared by several devices tells them apart by the handle.
ZORVA_EXPORT bool libDeviceRegisterAttributeChangeCallback(int32_t device, HostChangeCallback callback);
ZORVA_EXPORT bool libDeviceRegisterParameterChangeCallback(int32_t device, HostChangeCallback callback);
ZORVA_EXPORT bool libDeviceRegisterParameterAttributeChangeCallback(int32_t device, HostChangeCallback callback,
                                                                    bool descriptor);
ZORVA_EXPORT bool libDeviceUnregisterChangeCallbacks(int32_t device);
// Both callbacks have the same type, attribute first and parameter second, so swapping them
// compiles and delivers each kind of change to the wrong function.
ZORVA_EXPORT void libAddObjectCallback(int32_t device, XData* object, HostChangeCallback attribute,
                                       HostChangeCallback parameter);
ZORVA_EXPORT void libDeviceAddParameterAttributeChangeCallback(int32_t device, XData* object,
                                                               HostChangeCallback callback, bool descriptor);
// The remove calls name just the device, not a callback or an object, so a host cannot use them to
// pick out one of several callbacks added with libAddObjectCallback.
ZORVA_EXPORT void libDeviceRemoveAttributeChangeCallback(int32_t device);
ZORVA_EXPORT void libDeviceRemoveParameterChangeCallback(int32_t device);
ZORVA_EXPORT void libDeviceRemoveParameterAttributeChangeCallback(int32_t device);

ZORVA_EXPORT bool libRouterObjectCreate(int32_t device, const char* path, const char* className, XData* settings);
ZORVA_EXPORT bool libRouterObjectDelete(int32_t device, const char* path);
ZORVA_EXPORT bool libRouterObjectRename(int32_t device, const char* path, const char* name);
ZORVA_EXPORT bool libRouterObjectModify(int32_t device, const char* path, XData* settings);
ZORVA_EXPORT XData* libRouterObjectSerialize(int32_t device, const char* path);
// The blob is a zero-terminated text without a length, so it ends at its first zero byte. The
// record from libRouterObjectSerialize is counted by its length field instead and is not itself a
// valid argument.
ZORVA_EXPORT bool libRouterObjectDeserialize(int32_t device, const char* path, const char* blob);
ZORVA_EXPORT bool libRouterObjectWireCreate(int32_t device, const char* source, const char* sourcePort,
                                            const char* target, const char* targetPort);
// Names the wire by its target end alone, whereas creating one needs both ends.
ZORVA_EXPORT bool libRouterObjectWireDelete(int32_t device, const char* target, const char* targetPort);
ZORVA_EXPORT XData* libRouterObjectWiresGet(int32_t device, const char* path);
// The three logic calls answer with an int32_t, not a bool like their neighbours. Storing the
// answer in a bool would turn every non-zero value, negative ones included, into true.
ZORVA_EXPORT int32_t libRouterLogicEnable(int32_t device, const char* path, bool enable);
ZORVA_EXPORT int32_t libRouterLogicReset(int32_t device, const char* path);
ZORVA_EXPORT int32_t libRouterLogicTick(int32_t device, const char* path, int32_t milliseconds);

// A list of texts travels as a 4-byte count and then each text with its length: "a" and "bc" take
// 4 + 5 + 6 = 15 bytes, and an empty list is four zero bytes. The const covers the record's
// fields, not the bytes its data pointer leads to.
ZORVA_EXPORT bool libRouterLinkingGroupCreate(int32_t device, const char* group, bool uni, const XData* names);
ZORVA_EXPORT bool libRouterLinkingGroupDelete(int32_t device, const char* group);
ZORVA_EXPORT bool libRouterLinkingGroupRename(int32_t device, const char* group, const char* newName);
ZORVA_EXPORT bool libRouterLinkingGroupAddParameter(int32_t device, const char* group, const char* param);
ZORVA_EXPORT bool libRouterLinkingGroupRemoveParameter(int32_t device, const char* group, const char* param);
// A linking parameter is addressed by group and link together in this whole family, always in that
// order. Both are plain texts, so swapped arguments compile.
ZORVA_EXPORT bool libRouterLinkingParameterCreate(int32_t device, const char* group, const char* link, int32_t type,
                                                  const XData* names);
ZORVA_EXPORT bool libRouterLinkingParameterDelete(int32_t device, const char* group, const char* link);
ZORVA_EXPORT bool libRouterLinkingParameterRename(int32_t device, const char* group, const char* link,
                                                  const char* newName);
// Switches one parameter inside the link; libRouterLinkingParameterEnable, with one argument
// fewer, switches the link itself.
ZORVA_EXPORT bool libRouterLinkingParameterEnableParameter(int32_t device, const char* group, const char* link,
                                                           const char* param, bool enable);
ZORVA_EXPORT bool libRouterLinkingParameterEnable(int32_t device, const char* group, const char* link, bool enable);
// No other linking call takes the ro flag, so it has to be right when the parameter is added.
ZORVA_EXPORT bool libRouterLinkingParameterAddParameter(int32_t device, const char* group, const char* link,
                                                        const char* param, bool ro);
ZORVA_EXPORT bool libRouterLinkingParameterRemoveParameter(int32_t device, const char* group, const char* link,
                                                           const char* param);
ZORVA_EXPORT bool libRouterLinkingParameterChangeType(int32_t device, const char* group, const char* link,
                                                      int32_t type);
// Object links have no group level: the name alone addresses them in the calls below.
ZORVA_EXPORT bool libRouterLinkingObjectCreate(int32_t device, const char* name, int32_t type, const XData* names);
ZORVA_EXPORT bool libRouterLinkingObjectDelete(int32_t device, const char* name);
ZORVA_EXPORT bool libRouterLinkingObjectRename(int32_t device, const char* name, const char* newName);
ZORVA_EXPORT bool libRouterLinkingObjectEnable(int32_t device, const char* name, bool enable);
ZORVA_EXPORT bool libRouterLinkingObjectAddObject(int32_t device, const char* name, const char* object);
ZORVA_EXPORT bool libRouterLinkingObjectRemoveObject(int32_t device, const char* name, const char* object);
ZORVA_EXPORT bool libRouterLinkingObjectChangeType(int32_t device, const char* name, int32_t type);
// The whole linking as one sync document in a text record; the empty record
// when it cannot be made.
ZORVA_EXPORT XData* libRouterLinkingSyncSerialize(int32_t device);
// Takes the bare text, not the payload of the serialized record. That payload starts with a 4-byte
// length, whose first byte is 0 for any text under 16 MiB, so passing record->data directly would
// read as an empty text. Skip the four bytes, copy the rest and add a terminating zero.
ZORVA_EXPORT bool libRouterLinkingSyncDeserialize(int32_t device, const char* blob);
// Writes the sync document as the block "/Linking" of the package file;
// the answer is the write's.
ZORVA_EXPORT bool libRouterLinkingSyncUpdateDeployment(int32_t device, const char* file);

// Type, group and name together address a preset. Recall and rename answer with a bool, but store,
// add and delete return a record that the host has to free.
ZORVA_EXPORT bool libRouterPresetRecall(int32_t device, const char* type, const char* group, const char* name);
ZORVA_EXPORT XData* libRouterPresetStore(int32_t device, const char* type, const char* group, const char* name);
ZORVA_EXPORT XData* libRouterPresetAdd(int32_t device, const char* type, const char* group, const char* name);
ZORVA_EXPORT XData* libRouterPresetDelete(int32_t device, const char* type, const char* group, const char* name);
ZORVA_EXPORT bool libRouterPresetRename(int32_t device, const char* type, const char* group, const char* name,
                                        const char* newName);
ZORVA_EXPORT XData* libRouterPresetGroupAdd(int32_t device, const char* type, const char* group, XData* first,
                                            XData* second);
ZORVA_EXPORT XData* libRouterPresetGroupStore(int32_t device, const char* type, const char* group, XData* first,
                                              XData* second);
ZORVA_EXPORT XData* libRouterPresetGroupDelete(int32_t device, const char* type, const char* group);
// Unlike libRouterPresetRename this returns a record, so treating the answer as a mere success
// flag leaks it.
ZORVA_EXPORT XData* libRouterPresetGroupRename(int32_t device, const char* type, const char* group,
                                               const char* newName);
ZORVA_EXPORT XData* libRouterPresetBlobGet(int32_t device);
ZORVA_EXPORT XData* libRouterPresetBlobGetSelect(int32_t device, const char* type, const char* group,
                                                 const char* name);
ZORVA_EXPORT bool libRouterPresetBlobSet(int32_t device, const char* json);
ZORVA_EXPORT bool libRouterPresetUpdateDeployment(int32_t device, const char* file);
// Writes the device's initial-values preset (its parameters away from their
// defaults, as the preset values JSON) to "<folder>/preset_file.json",
// replacing an earlier one; a folder that does not exist gets nothing.
ZORVA_EXPORT void libRouterCreatePresetFile(int32_t device, const char* folder);
ZORVA_EXPORT XData* libRouterGetPresetNameList(int32_t device, const char* type);

// The libObj calls below work on the handle made here, not on a device handle. Both are int32_t,
// so the compiler does not keep them apart.
ZORVA_EXPORT int32_t libObjCreateLibContext(const char* name);
ZORVA_EXPORT int32_t libObjDestroyLibContext(int32_t context);
ZORVA_EXPORT XData* libObjAddDefinitionXML(int32_t context, const char* xml);
ZORVA_EXPORT XData* libObjGetObjectDefinition(int32_t context, const char* className);
ZORVA_EXPORT XData* libObjGetMetadata(int32_t context);
ZORVA_EXPORT XData* libObjExpandObject(int32_t context, XData* instance);
ZORVA_EXPORT XData* libObjGetAttribute(int32_t context, XData* object, const char* name);
ZORVA_EXPORT XData* libObjGetAttributes(int32_t context, XData* object);
ZORVA_EXPORT XData* libObjSetAttribute(int32_t context, XData* object, const char* name, const char* value);
ZORVA_EXPORT XData* libObjGetParameter(int32_t context, XData* member);
ZORVA_EXPORT XData* libObjGetParameters(int32_t context, XData* object);
ZORVA_EXPORT XData* libObjGetObjectDescriptor(int32_t context, XData* object, bool compact, bool rename);
ZORVA_EXPORT XData* libObjGetParameterDescriptor(int32_t context, XData* member, bool compact, bool rename);
ZORVA_EXPORT bool libObjSetParameterFromNormalized(int32_t context, XData* member, double value, void* originator);
ZORVA_EXPORT bool libObjSetParameterFromString(int32_t context, XData* member, const char* value, void* originator);
ZORVA_EXPORT bool libObjSetParameterFromUnits(int32_t context, XData* member, double value, void* originator);
// The callback's handle is the object context here, and its record is the host's to free, as with
// the device callbacks.
ZORVA_EXPORT void libObjSetAttributeChangeCallback(int32_t context, HostChangeCallback callback);
ZORVA_EXPORT void libObjSetParameterChangeCallback(int32_t context, HostChangeCallback callback);
ZORVA_EXPORT void libObjSetParameterAttributeChangeCallback(int32_t context, HostChangeCallback callback);
// A get callback that answers "true|0.5" makes the read give 0.5. It returns a bare pointer, so
// the text must outlive the callback's return: a local buffer would already be gone when the
// library reads it.
ZORVA_EXPORT void libDeviceRegisterOverrideGetCallback(int32_t device, HostOverrideGetCallback callback,
                                                       const char* filter);
ZORVA_EXPORT void libDeviceRegisterOverrideSetCallback(int32_t device, HostOverrideSetCallback callback,
                                                       const char* filter);
ZORVA_EXPORT void libDeviceRegisterGetSetParamCallback(int32_t device, HostOverrideGetCallback get,
                                                       HostOverrideSetCallback set, void* source);
ZORVA_EXPORT void libDeviceUnregisterOverrideGetCallback(int32_t device);
ZORVA_EXPORT void libDeviceUnregisterOverrideSetCallback(int32_t device);
ZORVA_EXPORT void libDeviceRemoveGetSetParamCallback(int32_t device);
ZORVA_EXPORT void libObjSetOverrideParameterGetSetCallback(int32_t context, HostOverrideGetCallback get,
                                                           HostOverrideSetCallback set, void* originator);
ZORVA_EXPORT void libObjRemoveAttributeChangeCallback(int32_t context);
ZORVA_EXPORT void libObjRemoveParameterChangeCallback(int32_t context);
ZORVA_EXPORT void libObjRemoveParameterAttributeChangeCallback(int32_t context);
ZORVA_EXPORT void libObjRemoveOverrideParameterGetSetCallback(int32_t context);

#ifdef __cplusplus
}
#endif

#endif

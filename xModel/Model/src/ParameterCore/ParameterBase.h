#pragma once

#include "Address/LocalObjectAddress.h"
#include "Laws/ControlLawBase.h"
#include "Laws/ControlLawStringFormat.h"
#include "Laws/OutValue.h"
#include "ParameterCore/IParameterDefinition.h"
#include "ParameterCore/ParameterFlags.h"
#include "ParameterCore/ParameterOwner.h"
#include "ParameterCore/PeekReport.h"
#include "Stream/ModelStream.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace XModel {

// How a bump, a step or a typed set reaches a parameter, as SetOptions
// without the owner's state.
struct ChangeOptions {
    bool notify = false;
    bool force = false;
};

// How a set reaches a parameter, named at the call; what is not named is
// off. notify reports the change; force passes the gate that drops sets of
// a disabled, read-only or const parameter of an active owner;
// withOwnerInactive makes the set with the owner held inactive.
struct SetOptions {
    bool notify = false;
    bool force = false;
    bool withOwnerInactive = false;

    ChangeOptions change() const { return {.notify = notify, .force = force}; }
};

// How a read is made; what is not named is off. notifyRead lets the owner
// hear of the read; force reads a write-only parameter too; skipOwnerHook
// leaves out the owner's read hook.
struct ReadOptions {
    bool notifyRead = false;
    bool force = false;
    bool skipOwnerHook = false;
};

// The untyped part of a parameter instance of a model object: its id within
// the owner, its instance flags, an optional name of its own and the owner.
// It declares every operation the rest of the library uses on a parameter
// without knowing its value type; Parameter<T> implements the typed ones.
//
// Reads and writes of the value carry the originator's address, which the
// owner checks (read level 1, write level 2) and hands to its hooks. The
// library's own reads use kAdministratorAddress; re-constraints act for
// whoever changed the limits.
//
// Thread contract: no lock; the caller serialises access to the owner's
// model (the device's worker thread).
class XMODEL_API ParameterBase {
public:
    ParameterBase(std::uint16_t id, ParameterOwner* owner, std::uint16_t instanceFlags);
    ParameterBase(const ParameterBase&) = delete;
    ParameterBase& operator=(const ParameterBase&) = delete;

    // A name equal to the definition's expanded name keeps no copy. The
    // copy goes on the heap, or in the room the owner grants while it
    // reads the parameter into its arena.
    void setName(const std::string& name) { storeName(name); }
    void storeName(std::string_view name);
    bool hasOwnName() const { return name_ != 0; }

    // Hints for a walk over many parameters, each some steps ahead of its
    // turn: first the object's first 64 bytes, which hold what a record
    // write reads (one line or two), then, once those are in, its own
    // name's block.
    void prefetchObject() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(reinterpret_cast<const char*>(this) + 63);
    }
    void prefetchName() const
    {
        if (name_ != 0)
            __builtin_prefetch(ownNameBlock());
    }

    std::uint16_t getId() const { return id_; }
    std::uint16_t getInstanceFlags() const { return instanceFlags_; }
    // OR in or clear instance flags. Write access is checked for the
    // address; when the flags change, the value is constrained again on the
    // caller's behalf and the owner hears of attribute 0xFFFF.
    void setInstanceFlags(std::uint16_t bits, const GlobalAddress& address);
    void clearInstanceFlags(std::uint16_t bits, const GlobalAddress& address);
    bool requestSensorUpdate();
    const void* sensorSource() const { return sensorSource_; }
    void setSensorSource(const void* source) { sensorSource_ = source; }

    // "StepSize", "Min", "Max", "Instance_Name", "Flags", "Default",
    // "Instance_Flags".
    static void getAttributeNames(std::vector<std::string>& names);

    // Appends the descriptor names of the selected flags (form 0 long, 1
    // short), taking the flags with the owner's adjustment.
    void appendFlagNames(std::vector<std::string>& names, int form, std::uint32_t flagMask,
                         std::uint16_t instanceMask);

    // The descriptor fields of every suffix but ".scope", in key order:
    // texts, or values where the field has one (".default", ".min", ".max").
    void collectDescriptorTexts(std::vector<std::string>& suffixes, std::vector<std::string>& texts);
    void collectDescriptorValues(std::vector<std::string>& suffixes, std::vector<AnyValue>& values);

    virtual ~ParameterBase();

    // By reference: the name lives as long as the definition, and every
    // change record carries it.
    virtual const std::string& getClassName() const = 0;
    virtual const ControlLawBase& getControlLawBase() const = 0;
    virtual ParameterOwner* getOwner() const { return owner_; }
    virtual LocalObjectAddress getAddress() const;
    virtual bool isResettable() { return (getFlags(false) & ParameterFlag::IsResettable) != 0; }
    virtual bool requiresMute() { return (getFlags(false) & ParameterFlag::RequiresMute) != 0; }
    virtual bool noInitialSet() { return (getFlags(true) & ParameterFlag::NoInitialSet) != 0; }
    virtual std::string getName() const;
    // The text getName gives, where it is kept (the own name, else the
    // definition's expanded name): for a writer that only copies it out.
    // It holds until the parameter is renamed or its definition changes.
    std::string_view nameView() const { return name_ != 0 ? ownNameView() : definitionName(); }
    std::string getPath() const;
    // The same path written into a text the caller keeps (its earlier
    // content goes), so that a writer of many records reuses one buffer.
    void pathInto(std::string& path) const;
    // The same path put into [out, limit), for a writer that puts it
    // straight into a record: the end of what was put, or null when it does
    // not fit (the room's bytes are then of no use).
    char* putPath(char* out, const char* limit) const;
    virtual unsigned getType() const = 0;
    virtual const IParameterDefinitionBase* getDefinition() const = 0;
    virtual const OutValueBase& getEffectiveMinOut() const = 0;
    virtual const OutValueBase& getEffectiveMaxOut() const = 0;
    virtual std::uint32_t getFlags(bool withOwnerAdjustment) = 0;
    virtual bool isDefault() = 0;
    virtual bool isSensor() { return (getFlags(false) & ParameterFlag::Sensor) != 0; }
    virtual bool isPoll() { return (getFlags(false) & ParameterFlag::Poll) != 0; }
    virtual bool isInPreset() { return (getFlags(true) & ParameterFlag::InPreset) != 0; }
    virtual bool isInCurrent() { return (getFlags(true) & ParameterFlag::InCurrent) != 0; }
    virtual bool isEvent() { return (getFlags(false) & ParameterFlag::Event) != 0; }
    virtual bool isReadOnly() { return (getFlags(false) & ParameterFlag::ReadOnly) != 0; }
    virtual bool isConst() { return (getFlags(false) & ParameterFlag::Const) != 0; }
    virtual bool isUnique() { return (getFlags(false) & ParameterFlag::Unique) != 0; }
    virtual bool isWriteOnly() { return (getFlags(false) & ParameterFlag::WriteOnly) != 0; }
    virtual bool isProvisioning() { return (getFlags(false) & ParameterFlag::IsProvisioning) != 0; }
    virtual bool isNotSynchronized() { return (getFlags(false) & ParameterFlag::NotSynchronized) != 0; }
    virtual bool isEnabled() const { return (instanceFlags_ & InstanceFlag::Enabled) != 0; }
    virtual bool useMinOut() const { return (instanceFlags_ & InstanceFlag::UseMinOut) != 0; }
    virtual bool useMaxOut() const { return (instanceFlags_ & InstanceFlag::UseMaxOut) != 0; }
    // Write access is checked for the address; the owner hears of attribute
    // 0xFFFF when the flag changes.
    virtual void setEnabled(bool enabled, const GlobalAddress& address);

    virtual void setFromNumber(double x, const GlobalAddress& address, SetOptions options) = 0;
    virtual void bumpNumber(double delta, const GlobalAddress& address, ChangeOptions options) = 0;
    virtual double getNumber(const GlobalAddress& address, ReadOptions options) = 0;
    virtual void setFromNormalized(double position, const GlobalAddress& address, SetOptions options) = 0;
    virtual void bumpNormalized(double delta, const GlobalAddress& address, ChangeOptions options) = 0;
    virtual double getNormalized(const GlobalAddress& address, ReadOptions options) = 0;
    // False when a text went through an enum list it matches no entry of.
    virtual bool setFromAnyValue(const AnyValue& value, const GlobalAddress& address, SetOptions options) = 0;
    virtual void stepBy(int count, const GlobalAddress& address, ChangeOptions options) = 0;

    // Previews: what a set would store, without storing, notifying or taking
    // anything over. A reader without read access gets ok false.
    virtual bool peekAnyValue(AnyValue& value, const GlobalAddress& address) = 0;
    virtual double peekNormalized(const AnyValue& value, const GlobalAddress& address) = 0;
    virtual PeekReport peekSetValueFromVariant(const AnyValue& value, const GlobalAddress& address) = 0;
    virtual PeekResult peekSetValueFromNumber(double x, const GlobalAddress& address) = 0;
    virtual PeekResult peekSetValueFromString(const std::string& text, const GlobalAddress& address) = 0;
    virtual PeekResult peekSetValueFromNormalized(double position, const GlobalAddress& address) = 0;

    virtual AnyValue getProperty(const std::string& name, const AnyValue& fallback) const = 0;
    virtual void getProperties(ValueMap& properties) const = 0;
    virtual void write(ModelStream& stream) const = 0;
    // The parameter's entry of an object record, as the writer of that
    // record puts it field by field: its definition's ordinal (UInt32), its
    // id (UInt16), then what write puts for a stream of that version. Put
    // at `out` when the entry is fixed fields that fit in `room` bytes;
    // null, with nothing put, otherwise (an override's record, a value of
    // variable size, an older version, too little room).
    virtual unsigned char* putEntry(unsigned char* out, std::size_t room, std::uint32_t version) const;
    // putEntry on the `count` slots of `run`, this parameter first, in
    // turn and null slots skipped, into the `room` bytes at `out`, for as
    // long as each entry is put: the number of slots done, with `out` moved
    // past what was put; 0, with nothing put, when this parameter's entry
    // is not. A class of many parameters puts a run of its own in one call.
    virtual std::size_t putEntries(const ParameterBase* const* run, std::size_t count, unsigned char*& out,
                                   std::size_t room, std::uint32_t version) const;
    virtual void read(ModelStream& stream) = 0;
    virtual void writeValue(ModelStream& stream) = 0;
    virtual void readValue(ModelStream& stream, const GlobalAddress& address) = 0;
    virtual void writeAttribute(ModelStream& stream, std::uint16_t id);
    virtual void readAttribute(ModelStream& stream, std::uint16_t id, const GlobalAddress& address);
    virtual void setFlags(std::uint32_t flags, bool withOwnerAdjustment) = 0;
    virtual AnyValue getAnyValue(const GlobalAddress& address, ReadOptions options) = 0;
    virtual AnyValue getAttributeByName(const std::string& name);
    virtual AnyValue getAttribute(std::uint16_t id) = 0;
    virtual void setAttributeByName(const std::string& name, const AnyValue& value, const GlobalAddress& address);
    // Write access is checked for the address; a value of the wrong type
    // throws BadAttributeTypeException.
    virtual void setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& address) = 0;
    // False when the parameter has enum texts and none matches.
    virtual bool setFromString(const std::string& text, const GlobalAddress& address, SetOptions options) = 0;
    virtual void bumpFromString(const std::string& text, const GlobalAddress& address, ChangeOptions options) = 0;
    virtual std::string toString(const GlobalAddress& address, const ControlLawStringFormat& format,
                                 ReadOptions options) = 0;
    virtual bool isAtMinOut() = 0;
    virtual bool isAtMaxOut() = 0;
    virtual const EnumList& getEnumList() const = 0;
    virtual void setEnumList(const EnumList& list) = 0;
    virtual void setEnumText(const std::string& text, int index) = 0;
    virtual double normalizedOf(const AnyValue& value) const = 0;
    virtual std::string formatAnyValue(const AnyValue& value, const ControlLawStringFormat& format) const = 0;
    virtual double numberOf(const AnyValue& value) const = 0;
    virtual AnyValue valueFromNormalized(double x) const = 0;
    virtual AnyValue valueFromNumber(double x) const = 0;
    virtual AnyValue valueFromString(const std::string& text) const = 0;
    virtual const std::vector<AnyValue>& getDefaultScaleMarks() const { return getControlLawBase().getScaleMarks(); }
    virtual void reconstrain(const GlobalAddress& address) = 0;
    virtual std::size_t memoryFootprint() const = 0;

    // Descriptor fields: each fills its output and tells whether the field
    // applies.
    virtual bool describeAccess(std::string& out);
    virtual bool describeClass(std::string& out);
    virtual bool describeDefaultValue(AnyValue& out);
    virtual bool describeDefault(std::string& out);
    virtual bool describeEnabled(std::string& out);
    virtual bool describeEnums(std::string& out);
    virtual bool describeFlags(std::string& out);
    virtual bool describeKind(std::string& out);
    virtual bool describeMaxValue(AnyValue& out);
    virtual bool describeMax(std::string& out);
    virtual bool describeMetadata(std::string& out);
    virtual bool describeMinValue(AnyValue& out);
    virtual bool describeMin(std::string& out);
    virtual bool describeName(std::string& out);
    virtual bool describeScale(std::string& out);
    virtual bool describeScope(std::string& out);
    virtual bool describeType(std::string& out);
    // The short flag names without const, read-only and write-only, as one
    // compact JSON array.
    virtual std::string getFlagNamesJson();

    // The descriptor number format: width 0, precision 6, trailing zeros
    // stripped.
    static constexpr StringFormat kDescriptorFormat{0, 6, StringFormat::StripZeros};

protected:
    // The common part of the parameter record: name flag and name, then the
    // instance flags. The reader also skips what older versions carried.
    void writeCommon(ModelStream& stream) const;
    void readCommon(ModelStream& stream);
    // Throws SecurityException "User cannot change attribute" unless the
    // owner grants the address write access.
    void requireAttributeAccess(const GlobalAddress& address) const;
    void replaceInstanceFlags(std::uint16_t flags) { instanceFlags_ = flags; }
    std::size_t nameFootprint() const;
    // The own name where it is kept; empty without one.
    std::string_view ownNameText() const { return name_ != 0 ? ownNameView() : std::string_view(); }
    // A limit as descriptor text when it is numeric, else the empty text.
    bool describeLimit(std::uint16_t id, std::string& out);

private:
    void changeInstanceFlags(std::uint16_t flags, const GlobalAddress& address);

    // The own name's block, or null: a heap copy, or with the low bit set
    // one in the owner's arena, which is not deleted. The block holds the
    // name's length, then the name: every record that carries the name
    // reads it without a scan.
    static constexpr std::uintptr_t kNameInArena = 1;
    static constexpr std::size_t kNameLengthSize = sizeof(std::uint32_t);
    const char* ownNameBlock() const { return reinterpret_cast<const char*>(name_ & ~kNameInArena); }
    std::string_view ownNameView() const
    {
        std::uint32_t length;
        std::memcpy(&length, ownNameBlock(), sizeof length);
        return {ownNameBlock() + kNameLengthSize, length};
    }
    // The definition's expanded name; empty without a definition.
    std::string_view definitionName() const;
    void dropName();

    std::uintptr_t name_ = 0;
    const void* sensorSource_ = nullptr;
    ParameterOwner* owner_;
    std::uint16_t id_;
    std::uint16_t instanceFlags_;
};

// One descriptor suffix and the operation that fills it.
struct DescriptorField {
    const char* suffix;
    bool (ParameterBase::*text)(std::string&);
};

// In key order.
XMODEL_API extern const DescriptorField kDescriptorFields[14];

} // namespace XModel

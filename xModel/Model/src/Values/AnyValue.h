#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValueEntry.h"
#include "Values/StringFormat.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace XModel {

class ModelStream;

// A value of any of the fifteen types behind one face. Scalars (ids 0 to 7
// and 10 to 12) live in inline storage, so holding, copying or assigning
// them allocates nothing; blocks, texts, string lists and Null live on the
// heap. A default AnyValue holds the ULong64 0.
//
// Thread contract: one thread at a time; nothing is locked.
class XMODEL_API AnyValue {
public:
    AnyValue() noexcept;
    AnyValue(signed char v);
    AnyValue(unsigned char v);
    AnyValue(short v);
    AnyValue(unsigned short v);
    AnyValue(int v);
    AnyValue(unsigned int v);
    AnyValue(float v);
    AnyValue(double v);
    AnyValue(const MBlock& v);
    AnyValue(const MString& v);
    AnyValue(const char* text);
    AnyValue(long long v);
    AnyValue(unsigned long long v);
    // On Linux the 64-bit integer types are long and unsigned long.
    AnyValue(long v) : AnyValue(static_cast<long long>(v)) {}
    AnyValue(unsigned long v) : AnyValue(static_cast<unsigned long long>(v)) {}
    AnyValue(bool v);
    AnyValue(const MDString& v);
    AnyValue(const MNull& v);
    // The new-entry value of the type: 0, 0.0, false, an empty block, text or
    // list, or null. An id outside 0 to 14 throws AnyValueTypeException.
    explicit AnyValue(ValueTypeId type);
    static AnyValue ofType(unsigned type) { return AnyValue(static_cast<ValueTypeId>(type)); }

    // Scalars held inline are copied without a virtual call or an
    // allocation; the paths stay in the header so that callers inline them.
    AnyValue(const AnyValue& other)
    {
        if (other.isInline())
            copyInlineScalar(other);
        else
            copyFrom(other);
    }

    AnyValue& operator=(const AnyValue& other)
    {
        // Inline storage (never a FastAnyValue's member or a heap entry) is
        // simply overwritten with the other's scalar, whatever its type.
        if (isInline() && other.isInline()) {
            if (type_ == other.type_)
                assignInlineScalar(other);
            else
                copyInlineScalar(other);
            return *this;
        }
        return assignSlow(other);
    }

    virtual ~AnyValue()
    {
        // A FastAnyValue has let go of its member by now.
        if (entry_ && !isInline())
            dispose();
    }

    bool operator==(const AnyValue& other) const { return entry_->equals(*other.entry_); }
    bool operator!=(const AnyValue& other) const { return !entry_->equals(*other.entry_); }
    bool operator<(const AnyValue& other) const { return entry_->less(*other.entry_); }
    bool operator>(const AnyValue& other) const { return entry_->greater(*other.entry_); }

    int getType() const { return static_cast<int>(type_); }
    int getTypeId() const { return static_cast<int>(type_); }
    bool isNumeric() const { return isScalarTypeId(type_); }
    double toDouble() const { return entry_->toDouble(); }
    // Neither of these changes the type.
    void setFromDouble(double x) { entry_->setFromDouble(x); }
    void fromString(const std::string& text) { entry_->fromString(text); }
    std::string toString(const StringFormat& format = StringFormat::valueText()) const
    {
        return entry_->toString(format);
    }

    // The held value when it is of type T; AnyValueTypeException otherwise.
    template <class T>
    T& as()
    {
        if (type_ != valueTypeId<T>)
            throw AnyValueTypeException();
        return static_cast<AnyValueEntry<T>*>(entry_)->value;
    }

    template <class T>
    const T& as() const
    {
        if (type_ != valueTypeId<T>)
            throw AnyValueTypeException();
        return static_cast<const AnyValueEntry<T>*>(entry_)->value;
    }

    const AnyValueEntryBase& entry() const { return *entry_; }

    // The type id as one byte, then the value.
    virtual void write(ModelStream& stream) const;
    // Reads a type id and a value of that type. A stream that ends before
    // the type byte throws the stream's exception; an unknown type id or a
    // stream that ends inside the value throws ModelStreamReadException
    // "Stream read error". Either way the old value stays.
    virtual void read(ModelStream& stream);
    // The same, for a type id the caller has already taken from the stream.
    void readOfType(ModelStream& stream, unsigned type);

protected:
    // Disposes of the current entry and leaves none; every caller installs a
    // new one at once, so no AnyValue is ever seen without an entry.
    virtual void clear();

    // Holds `entry`, which the caller keeps alive, without owning it; for
    // FastAnyValue, whose member it is. Nothing is allocated or called.
    struct Unowned {};
    AnyValue(Unowned, AnyValueEntryBase* entry, unsigned type) noexcept
        : entry_(entry), type_(static_cast<std::uint8_t>(type))
    {
    }

    // Makes `entry`, which the caller keeps alive, the current entry without
    // taking ownership; FastAnyValue's member.
    void adoptUnowned(AnyValueEntryBase* entry, unsigned type);
    bool holds(const AnyValueEntryBase* entry) const { return entry_ == entry; }
    void detach() { entry_ = nullptr; }

private:
    static constexpr std::size_t kInlineSize = 16;

    bool isInline() const { return entry_ == reinterpret_cast<const AnyValueEntryBase*>(storage_); }
    void dispose() noexcept;
    void copyFrom(const AnyValue& other);
    AnyValue& assignSlow(const AnyValue& other);

    // Scalar entries hold nothing but their value, so the storage they use
    // is reused without running their (empty) destructor first, which the
    // object lifetime rules allow for destructors without side effects.
    template <class T>
    void placeInline(const T& v)
    {
        static_assert(sizeof(AnyValueEntry<T>) <= kInlineSize && alignof(AnyValueEntry<T>) <= 8);
        entry_ = ::new (static_cast<void*>(storage_)) AnyValueEntry<T>(v);
        type_ = static_cast<std::uint8_t>(valueTypeId<T>);
    }

    // Same type, both inline: only the value moves.
    [[gnu::always_inline]] void assignInlineScalar(const AnyValue& other)
    {
        const AnyValueEntryBase* from = other.entry_;
        AnyValueEntryBase* to = entry_;
        visitValueType(
            type_,
            [&]<class T>(std::type_identity<T>) {
                if constexpr (isScalarValueType<T>)
                    static_cast<AnyValueEntry<T>*>(to)->value = static_cast<const AnyValueEntry<T>*>(from)->value;
            },
            [] {});
    }

    [[gnu::always_inline]] void copyInlineScalar(const AnyValue& other)
    {
        const AnyValueEntryBase* from = other.entry_;
        visitValueType(
            other.type_,
            [&]<class T>(std::type_identity<T>) {
                if constexpr (isScalarValueType<T>)
                    placeInline<T>(static_cast<const AnyValueEntry<T>*>(from)->value);
            },
            [] {});
    }

    AnyValueEntryBase* entry_;
    // Cached type id of the current entry, so that copies and typed access
    // need no virtual call.
    std::uint8_t type_;
    alignas(8) unsigned char storage_[kInlineSize];
};

using ValueMap = std::map<std::string, AnyValue>;

XMODEL_API ModelStream& operator<<(ModelStream& stream, const AnyValue& value);
XMODEL_API ModelStream& operator>>(ModelStream& stream, AnyValue& value);
// UInt32 count, then each value.
XMODEL_API ModelStream& operator<<(ModelStream& stream, const std::vector<AnyValue>& values);

} // namespace XModel

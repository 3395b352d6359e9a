/*
 * Implements the parts of the value holder that may allocate, dispose or use a stream. Scalars are
 * built in the object's own storage and other types in a heap entry; comparing the entry pointer
 * with the storage address tells them apart. Entry and type id must change together, because
 * copies and typed access cast by the id alone. When a read or a change to a heap type can fail,
 * the new value is finished before the old one is dropped.
 */
#include "Values/AnyValue.h"

#include "Exceptions/ModelExceptions.h"
#include "Stream/ModelStream.h"
#include "Values/ModelTypeFactory.h"

#include <memory>
#include <new>

namespace XModel {

namespace {

// The cast is unchecked: T must be the type that the entry's id stands for.
template <class T>
const T& valueOf(const AnyValueEntryBase& e)
{
    return static_cast<const AnyValueEntry<T>&>(e).value;
}

} // namespace


AnyValue::AnyValue() noexcept
{
    placeInline<unsigned long long>(0);
}

AnyValue::AnyValue(signed char v) { placeInline(v); }
AnyValue::AnyValue(unsigned char v) { placeInline(v); }
AnyValue::AnyValue(short v) { placeInline(v); }
AnyValue::AnyValue(unsigned short v) { placeInline(v); }
AnyValue::AnyValue(int v) { placeInline(v); }
AnyValue::AnyValue(unsigned int v) { placeInline(v); }
AnyValue::AnyValue(float v) { placeInline(v); }
AnyValue::AnyValue(double v) { placeInline(v); }
AnyValue::AnyValue(long long v) { placeInline(v); }
AnyValue::AnyValue(unsigned long long v) { placeInline(v); }
AnyValue::AnyValue(bool v) { placeInline(v); }

AnyValue::AnyValue(const MBlock& v) : entry_(new AnyValueEntry<MBlock>(v)), type_(TypeBlock) {}
AnyValue::AnyValue(const MString& v) : entry_(new AnyValueEntry<MString>(v)), type_(TypeString) {}
// A null pointer becomes an empty text, since a std::string must not be built from null.
AnyValue::AnyValue(const char* text) : AnyValue(MString(text ? text : "")) {}
AnyValue::AnyValue(const MDString& v) : entry_(new AnyValueEntry<MDString>(v)), type_(TypeDString) {}
AnyValue::AnyValue(const MNull& v) : entry_(new AnyValueEntry<MNull>(v)), type_(TypeNull) {}

AnyValue::AnyValue(ValueTypeId type)
{
    visitValueType(
        type,
        [this]<class T>(std::type_identity<T>) {
            if constexpr (isScalarValueType<T>)
                placeInline(T{});
            else {
                entry_ = new AnyValueEntry<T>();
                type_ = static_cast<std::uint8_t>(valueTypeId<T>);
            }
        },
        []() -> void { throw AnyValueTypeException(); });
}

// An inline entry is part of this object and must not be deleted. A second call finds null and
// does nothing.
void AnyValue::dispose() noexcept
{
    if (entry_ && !isInline())
        delete entry_;
    entry_ = nullptr;
}

void AnyValue::clear()
{
    dispose();
}

// The old heap entry is deleted first, so the one passed in must not be that entry. Afterwards
// dispose cannot tell the adopted entry from an owned one, so it has to be detached before dispose
// or the destructor runs.
void AnyValue::adoptUnowned(AnyValueEntryBase* entry, unsigned type)
{
    dispose();
    entry_ = entry;
    type_ = static_cast<std::uint8_t>(type);
}

// Installs a copy of other's value into an AnyValue that holds no entry.
void AnyValue::copyFrom(const AnyValue& other)
{
    // A scalar may come from outside inline storage, such as a FastAnyValue's member; the copy
    // still lands inline and shares nothing with it.
    visitValueType(
        other.type_,
        [&]<class T>(std::type_identity<T>) {
            if constexpr (isScalarValueType<T>)
                placeInline(valueOf<T>(*other.entry_));
            else {
                entry_ = other.entry_->clone();
                type_ = other.type_;
            }
        },
        []() {});
}

// Assigning a String (9) to an inline Long (4): the types differ and 9 is no scalar id, so the
// text is cloned, the old entry cleared and the clone installed.
AnyValue& AnyValue::assignSlow(const AnyValue& other)
{
    if (type_ == other.type_) {
        // Same type: the value is assigned where the entry is (inline, heap
        // or a FastAnyValue's member).
        if (this != &other)
            entry_->assign(*other.entry_);
        return *this;
    }
    // Clearing first is fine here, as placing a scalar allocates nothing. Self-assignment has
    // already returned above, its types being equal.
    if (isScalarTypeId(other.type_)) {
        clear();
        copyFrom(other);
        return *this;
    }
    // Copy first, so that running out of memory leaves this value whole.
    std::unique_ptr<AnyValueEntryBase> copy(other.entry_->clone());
    clear();
    entry_ = copy.release();
    type_ = other.type_;
    return *this;
}

void AnyValue::write(ModelStream& stream) const
{
    stream.writeUInt8(type_);
    entry_->write(stream);
}

void AnyValue::read(ModelStream& stream)
{
    readOfType(stream, stream.readUInt8());
}

void AnyValue::readOfType(ModelStream& stream, unsigned type)
{
    // The type byte was read before this try, so a failure there keeps its own exception.
    // Exceptions outside the model's family, such as std::bad_alloc, pass unchanged.
    try {
        const ModelStream::NestingGuard nesting(stream);
        const ModelTypeFactoryBase& factory = ModelTypeFactoryBase::get(type);
        if (isScalarTypeId(type)) {
            // A scalar is read into a stack entry and then lives inline,
            // so reading one allocates nothing.
            visitValueType(
                type,
                [&]<class T>(std::type_identity<T>) {
                    if constexpr (isScalarValueType<T>) {
                        AnyValueEntry<T> entry;
                        entry.read(stream);
                        clear();
                        placeInline(entry.value);
                    }
                },
                []() {});
            return;
        }
        // The unique_ptr owns the entry while it is being filled, so a read that throws frees it
        // and never reaches clear.
        std::unique_ptr<AnyValueEntryBase> entry(factory.createEntry());
        entry->read(stream);
        clear();
        entry_ = entry.release();
        type_ = static_cast<std::uint8_t>(type);
    } catch (const XModelException&) {
        throw ModelStreamReadException();
    }
}

ModelStream& operator<<(ModelStream& stream, const AnyValue& value)
{
    value.write(stream);
    return stream;
}

ModelStream& operator>>(ModelStream& stream, AnyValue& value)
{
    value.read(stream);
    return stream;
}

ModelStream& operator<<(ModelStream& stream, const std::vector<AnyValue>& values)
{
    // An empty list writes just the count 0; three values write 3 and then three pairs of type id
    // and value.
    stream.writeUInt32(static_cast<std::uint32_t>(values.size()));
    for (const AnyValue& v : values)
        stream << v;
    return stream;
}

} // namespace XModel

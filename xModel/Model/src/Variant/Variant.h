#pragma once

#include "Types/Export.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace XModel {

class AnyValue;

// The held value of a Variant; one entry class per held type.
class XMODEL_API VariantEntryBase {
public:
    virtual ~VariantEntryBase() = default;
    // Builds a copy in `storage` and returns it.
    virtual VariantEntryBase* cloneInto(void* storage) const = 0;
    virtual const std::type_info& typeInfo() const = 0;
    virtual bool equals(const VariantEntryBase& other) const = 0;
    virtual bool notEquals(const VariantEntryBase& other) const = 0;
    // "int32", "uint32", "int64", "uint64", "string", "bool", "double",
    // "float" or "block".
    virtual const char* typeName() const = 0;
    virtual std::string toString() const = 0;
    // Copies the other's value when it holds the same type; false and no
    // change otherwise.
    virtual bool assignFrom(const VariantEntryBase& other) = 0;
};

namespace variantdetail {

template <class T> struct Name;
template <> struct Name<int> { static constexpr const char* text = "int32"; };
template <> struct Name<unsigned int> { static constexpr const char* text = "uint32"; };
template <> struct Name<long long> { static constexpr const char* text = "int64"; };
template <> struct Name<unsigned long long> { static constexpr const char* text = "uint64"; };
template <> struct Name<std::string> { static constexpr const char* text = "string"; };
template <> struct Name<bool> { static constexpr const char* text = "bool"; };
template <> struct Name<double> { static constexpr const char* text = "double"; };
template <> struct Name<float> { static constexpr const char* text = "float"; };
template <> struct Name<std::vector<unsigned char>> { static constexpr const char* text = "block"; };

// Decimal, the text itself, "1"/"0", "%f" (in the C locale) or Base64.
XMODEL_API std::string text(int v);
XMODEL_API std::string text(unsigned int v);
XMODEL_API std::string text(long long v);
XMODEL_API std::string text(unsigned long long v);
XMODEL_API std::string text(const std::string& v);
XMODEL_API std::string text(bool v);
XMODEL_API std::string text(double v);
XMODEL_API std::string text(float v);
XMODEL_API std::string text(const std::vector<unsigned char>& v);

} // namespace variantdetail

template <class T>
class XMODEL_API VariantEntry final : public VariantEntryBase {
public:
    explicit VariantEntry(T v) : value(std::move(v)) {}

    VariantEntryBase* cloneInto(void* storage) const override { return ::new (storage) VariantEntry(value); }
    const std::type_info& typeInfo() const override { return typeid(T); }
    bool equals(const VariantEntryBase& other) const override
    {
        // IEEE equality for floating point: NaN equals nothing.
        return other.typeInfo() == typeid(T) && static_cast<const VariantEntry&>(other).value == value;
    }
    bool notEquals(const VariantEntryBase& other) const override { return !equals(other); }
    const char* typeName() const override { return variantdetail::Name<T>::text; }
    std::string toString() const override { return variantdetail::text(value); }
    bool assignFrom(const VariantEntryBase& other) override
    {
        if (other.typeInfo() != typeid(T))
            return false;
        value = static_cast<const VariantEntry&>(other).value;
        return true;
    }

    T value;
};

// A small tagged value of nine types, for properties of design graphs and
// compiler objects. The entry always lives inside the Variant: nothing is
// allocated for the entry itself.
//
// Thread contract: one thread at a time; nothing is locked.
class XMODEL_API Variant {
public:
    using Block = std::vector<unsigned char>;

    Variant() : Variant(0) {}
    Variant(int v) { emplace(v); }
    Variant(unsigned int v) { emplace(v); }
    Variant(long long v) { emplace(v); }
    Variant(unsigned long long v) { emplace(v); }
    Variant(long v) { emplace(static_cast<long long>(v)); }
    Variant(unsigned long v) { emplace(static_cast<unsigned long long>(v)); }
    Variant(const std::string& v) { emplace(v); }
    Variant(const char* v) { emplace(std::string(v ? v : "")); }
    Variant(bool v) { emplace(v); }
    Variant(double v) { emplace(v); }
    Variant(float v) { emplace(v); }
    Variant(const Block& v) { emplace(v); }
    // The Variant of an AnyValue: Long, ULong, Float32, Float64, Block,
    // Long64, ULong64 and Boolean keep their type; every other type becomes
    // a "string" holding the value's common text.
    explicit Variant(const AnyValue& value);

    Variant(const Variant& other) : entry_(other.entry_->cloneInto(storage_)) {}
    Variant& operator=(const Variant& other)
    {
        if (this != &other && !entry_->assignFrom(*other.entry_)) {
            entry_->~VariantEntryBase();
            entry_ = other.entry_->cloneInto(storage_);
        }
        return *this;
    }
    virtual ~Variant() { entry_->~VariantEntryBase(); }

    template <class T>
    Variant& operator=(const T& v)
    {
        replace(stored(v));
        return *this;
    }
    Variant& operator=(const char* v)
    {
        setString(v);
        return *this;
    }
    void setString(const char* v) { replace(std::string(v ? v : "")); }

    // The held value when it is a T; std::invalid_argument("type mismatch")
    // otherwise.
    template <class T>
    T& get()
    {
        if (entry_->typeInfo() != typeid(T))
            throw std::invalid_argument("type mismatch");
        return static_cast<VariantEntry<T>*>(entry_)->value;
    }
    template <class T>
    const T& get() const
    {
        if (entry_->typeInfo() != typeid(T))
            throw std::invalid_argument("type mismatch");
        return static_cast<const VariantEntry<T>*>(entry_)->value;
    }

    bool operator==(const Variant& other) const { return entry_->equals(*other.entry_); }
    bool operator!=(const Variant& other) const { return entry_->notEquals(*other.entry_); }

    const char* typeName() const { return entry_->typeName(); }
    std::string toString() const { return entry_->toString(); }
    const VariantEntryBase& entry() const { return *entry_; }

private:
    static long long stored(long v) { return v; }
    static unsigned long long stored(unsigned long v) { return v; }
    static std::string stored(const char* v) { return v ? v : ""; }
    template <class T>
    static const T& stored(const T& v)
    {
        return v;
    }

    template <class T>
    void emplace(T v)
    {
        static_assert(sizeof(VariantEntry<T>) <= sizeof storage_);
        entry_ = ::new (static_cast<void*>(storage_)) VariantEntry<T>(std::move(v));
    }

    template <class T>
    void replace(const T& v)
    {
        // Copy first: v may live inside the entry that goes.
        T copy(v);
        entry_->~VariantEntryBase();
        emplace(std::move(copy));
    }

    VariantEntryBase* entry_;
    alignas(std::max_align_t) unsigned char storage_[48];
};

// The AnyValue of the same value: "int32" Long, "uint32" ULong, "float"
// Float32, "double" Float64, "block" Block, "string" String, "int64" Long64,
// "uint64" ULong64, "bool" Boolean.
XMODEL_API AnyValue toAnyValue(const Variant& variant);

} // namespace XModel

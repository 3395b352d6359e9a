#pragma once

#include "Values/AnyValue.h"

namespace XModel {

// An AnyValue whose entry is a member object, for short-lived values on the
// stack that are handed to code taking an AnyValue: nothing is allocated,
// whatever the type. Code it is handed to may assign another value, even of
// another type; value() then throws AnyValueTypeException unless the type is
// still T.
template <class T>
class XMODEL_API FastAnyValue final : public AnyValue {
public:
    explicit FastAnyValue(const T& v) : AnyValue(Unowned{}, &member_, valueTypeId<T>), member_(v) {}
    FastAnyValue(const FastAnyValue&) = delete;
    FastAnyValue& operator=(const FastAnyValue&) = delete;
    using AnyValue::operator=;

    ~FastAnyValue() override
    {
        if (holds(&member_))
            detach();
    }

    T& value() { return as<T>(); }

protected:
    void clear() override
    {
        if (holds(&member_))
            detach();
        AnyValue::clear();
    }

private:
    AnyValueEntry<T> member_;
};

} // namespace XModel

#pragma once

#include "Structure/MemberIndex/MemberKind.h"
#include "Types/Export.h"

namespace XModel {

class ModelObject;
class ParameterBase;

// A member found by name: its kind and the member.
struct XMODEL_API MemberRef {
    MemberKind kind = MemberKind::None;
    void* member = nullptr;

    bool isNone() const { return kind == MemberKind::None; }
    // XModelException "Bad type" when the kind differs.
    ModelObject& asObject() const;
    ParameterBase& asParameter() const;
};

} // namespace XModel

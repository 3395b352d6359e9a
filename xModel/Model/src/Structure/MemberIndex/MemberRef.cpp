// A member found by name, read as the kind it was asked for.

#include "Structure/MemberIndex/MemberRef.h"

#include "Exceptions/ModelExceptions.h"

namespace XModel {

ModelObject& MemberRef::asObject() const
{
    if (kind != MemberKind::Child)
        throw XModelException("Bad type");
    return *static_cast<ModelObject*>(member);
}

ParameterBase& MemberRef::asParameter() const
{
    if (kind != MemberKind::Parameter)
        throw XModelException("Bad type");
    return *static_cast<ParameterBase*>(member);
}

} // namespace XModel

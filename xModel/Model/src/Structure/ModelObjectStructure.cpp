#include "Structure/ModelObjectStructure.h"

namespace XModel {

ModelObjectStructure::~ModelObjectStructure() = default;

std::unique_ptr<ModelObjectStructure> ModelObjectStructure::clone() const
{
    return std::unique_ptr<ModelObjectStructure>(new ModelObjectStructure(*this));
}

} // namespace XModel

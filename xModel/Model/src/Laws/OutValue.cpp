#include "Laws/OutValue.h"

namespace XModel {

OutValueBase::~OutValueBase() = default;

} // namespace XModel

#pragma once

#include "Laws/ControlLawRegistry.h"

#include <stdexcept>
#include <string_view>

namespace XModel::testsupport {

// The law registered under the name, as its class; throws when it is of
// another class.
template <class L>
const L& findLaw(const ControlLawRegistry& registry, std::string_view name)
{
    const L* law = dynamic_cast<const L*>(&registry.find(name));
    if (!law)
        throw std::runtime_error(std::string(name) + " is not of the expected class");
    return *law;
}

} // namespace XModel::testsupport

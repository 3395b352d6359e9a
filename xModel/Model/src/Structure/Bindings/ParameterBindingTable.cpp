/*
 * Stores the made bindings in the order they were added and answers queries by walking that list.
 */
#include "Structure/Bindings/ParameterBindingTable.h"

#include "Structure/Bindings/ParameterBinding.h"

namespace XModel {

ParameterBindingTable::ParameterBindingTable() = default;
ParameterBindingTable::~ParameterBindingTable() = default;

const ParameterBindingTable& ParameterBindingTable::none()
{
    static const ParameterBindingTable empty;
    return empty;
}

std::vector<const ParameterBinding*> ParameterBindingTable::bindings() const
{
    std::vector<const ParameterBinding*> out;
    out.reserve(made_.size());
    for (const Made& m : made_)
        out.push_back(m.binding.get());
    return out;
}

// Compares addresses and never reads through the argument, so a pointer to something other than a
// binding is a valid question.
ParameterBinding* ParameterBindingTable::holding(const void* binding) const
{
    if (binding == nullptr)
        return nullptr;
    for (const Made& m : made_)
        if (m.binding.get() == binding)
            return m.binding.get();
    return nullptr;
}

ParameterBinding& ParameterBindingTable::add(ParameterBase& parameter, std::unique_ptr<ParameterBinding> binding)
{
    // Taken before the move, which leaves binding null. It stays valid when made_ grows, since
    // only the unique_ptr is moved.
    ParameterBinding& added = *binding;
    made_.push_back({&parameter, std::move(binding)});
    return added;
}

} // namespace XModel

#pragma once

#include "Types/DAParameterIndex.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

class BindingDefinition;
class ModelObject;
class ParameterBase;
class ParameterBinding;

// An object's parameter bindings: those declared from its class description
// and waiting for their abstraction, and those made, in the order they were
// added. Only the object adds, makes and drops them, since each made binding
// refers to one of its parameters and abstractions.
class XMODEL_API ParameterBindingTable {
public:
    // A binding declared and not yet made: the parameter, the abstraction's
    // name, the element, the definition, and the variables its resolve text
    // named, as they were when it was declared.
    struct Pending {
        std::string parameterName;
        std::string bindingName;
        DAParameterIndex elementIndex;
        const BindingDefinition* definition = nullptr;
        std::vector<std::pair<std::string, AnyValue>> variables;
    };

    ParameterBindingTable();
    ParameterBindingTable(const ParameterBindingTable&) = delete;
    ParameterBindingTable& operator=(const ParameterBindingTable&) = delete;
    ~ParameterBindingTable();

    std::size_t count() const { return made_.size(); }
    std::size_t pendingCount() const { return pending_.size(); }
    // The made bindings, in the order they were added.
    std::vector<const ParameterBinding*> bindings() const;
    // Calls visit(binding) for every binding of the parameter, in the order
    // they were added.
    template <class Visit> void forEachOf(const ParameterBase& parameter, Visit visit) const
    {
        for (const Made& m : made_)
            if (m.parameter == &parameter)
                visit(*m.binding);
    }
    // The table's binding at that address (a parameter's sensor source);
    // null when the table holds none there.
    ParameterBinding* holding(const void* binding) const;

    // What every object without bindings answers.
    static const ParameterBindingTable& none();

private:
    friend class ModelObject;

    struct Made {
        ParameterBase* parameter;
        std::unique_ptr<ParameterBinding> binding;
    };

    ParameterBinding& add(ParameterBase& parameter, std::unique_ptr<ParameterBinding> binding);
    void declare(Pending pending) { pending_.push_back(std::move(pending)); }
    // The first declared binding; it stays declared until it is dropped,
    // once made.
    Pending& firstPending() { return pending_.front(); }
    void dropFirstPending() { pending_.erase(pending_.begin()); }
    // Drops the made bindings, before the parameters and abstractions they
    // refer to go.
    void clearMade() { made_.clear(); }

    std::vector<Made> made_;
    std::vector<Pending> pending_;
};

} // namespace XModel

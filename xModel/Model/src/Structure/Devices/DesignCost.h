#pragma once

#include "Exceptions/XModelException.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

class ModelObject;

// What a design takes, counted by kind and weighed in bytes: each kind's
// weight is at least what one of it holds on the heap once built, as the
// activation benchmark measures it (a plain object with its record 707, a
// volume abstraction 3,133, a float parameter of an object made from a
// class 672, a port 210 to 263; a parameter's binding to a control is
// weighed above both). One budget bounds the weight of a device's tree;
// activations and compiles read it alike.
struct XMODEL_API DesignCost {
    static constexpr std::uint64_t kObjectWeight = 768;
    static constexpr std::uint64_t kDeviceAbstractionWeight = 3584;
    static constexpr std::uint64_t kParameterWeight = 768;
    static constexpr std::uint64_t kBindingWeight = 384;
    static constexpr std::uint64_t kPortWeight = 320;
    // 1 GiB of weight: 299,593 device abstractions, 1,398,101 parameters,
    // the object cap meeting first for plain objects.
    static constexpr std::uint64_t kDefaultBudget = std::uint64_t(1) << 30;
    // The property of a device's top object that sets its budget (bytes of
    // weight, a number or its text); 0, a negative or no number keep the
    // default.
    static constexpr const char* kBudgetSetting = "XModel.Design.MaxCost";

    std::uint64_t objects = 0;
    std::uint64_t deviceAbstractions = 0;
    std::uint64_t parameters = 0;
    std::uint64_t bindings = 0;
    std::uint64_t ports = 0;

    // The weight of the whole, saturating at the largest number.
    std::uint64_t weight() const;
    DesignCost& operator+=(const DesignCost& other);
    // "3 objects, 2 device abstractions, 0 parameters, 0 bindings, 4 ports".
    std::string describe() const;
};

// The object's own members, its children left out.
XMODEL_API DesignCost costOfObject(const ModelObject& object);
// The object's own members and those of its subtree, counted by a walk of
// it; a root keeps its own tree's figure without one (ModelRoot::treeCost).
XMODEL_API DesignCost costOfTree(const ModelObject& object);
// A bound set as a property of the top object of the object's tree, or the
// fallback: a number or the text of one, at least 0; anything else, or no
// such property, keeps the fallback.
XMODEL_API std::uint64_t numericTopSetting(const ModelObject& object, const char* name, std::uint64_t fallback);
// The budget of the device the object is part of.
XMODEL_API std::uint64_t designBudget(const ModelObject& object);
// The refusal of a design that the class would take past the budget.
XMODEL_API XModelException overDesignBudget(const std::string& className, const DesignCost& cost,
                                            std::uint64_t budget);
// While one lives, class builds on its thread take the tree's cost from it
// instead of counting the tree each time, and add to it what they make: an
// activation holds one over its builds. Scopes nest; the innermost serves.
class XMODEL_API HeldDesignCost {
public:
    explicit HeldDesignCost(const ModelObject& top);
    ~HeldDesignCost();
    HeldDesignCost(const HeldDesignCost&) = delete;
    HeldDesignCost& operator=(const HeldDesignCost&) = delete;
    const DesignCost& cost() const { return cost_; }
    // The innermost scope's cost on this thread, or null.
    static DesignCost* current();

private:
    DesignCost cost_;
    HeldDesignCost* previous_;
};

// Refuses a tree that weighs more than its device's budget, naming the
// class of its top object.
XMODEL_API void checkDesignBudget(const ModelObject& top);

} // namespace XModel

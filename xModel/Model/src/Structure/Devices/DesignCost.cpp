/*
 * Counts what a tree of objects takes, turns the counts into one weight in bytes and holds that
 * against a budget set on the tree's top object. Sums stop at the largest number, so a huge count
 * ends over budget instead of wrapping round to a small weight. Held costs form a chain per
 * thread: a scope counts its tree once, becomes the innermost, and puts the previous one back when
 * it ends.
 */
#include "Structure/Devices/DesignCost.h"

#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/ModelObject.h"
#include "Values/AnyValue.h"

#include <cstdlib>
#include <limits>

namespace XModel {

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

std::uint64_t weighed(std::uint64_t count, std::uint64_t weight)
{
    // Dividing first keeps the test itself from overflowing. The weight must not be 0; the callers
    // here pass the non-zero constants.
    return count > kMost / weight ? kMost : count * weight;
}

std::uint64_t sum(std::uint64_t a, std::uint64_t b)
{
    return a > kMost - b ? kMost : a + b;
}

thread_local HeldDesignCost* innermostHeld = nullptr;

// A device's tree ends in a ModelRoot, whose root object is the one asked for settings; a tree
// without such a root answers with its own topmost object.
const ModelObject& topObjectOf(const ModelObject& object)
{
    const ModelObject* top = &object;
    while (top->hasParent())
        top = top->getParent();
    if (const auto* root = dynamic_cast<const ModelRoot*>(top); root != nullptr)
        return root->getRootObject();
    return *top;
}

} // namespace

std::uint64_t DesignCost::weight() const
{
    std::uint64_t w = weighed(objects, kObjectWeight);
    w = sum(w, weighed(deviceAbstractions, kDeviceAbstractionWeight));
    w = sum(w, weighed(parameters, kParameterWeight));
    w = sum(w, weighed(bindings, kBindingWeight));
    return sum(w, weighed(ports, kPortWeight));
}

DesignCost& DesignCost::operator+=(const DesignCost& other)
{
    objects = sum(objects, other.objects);
    deviceAbstractions = sum(deviceAbstractions, other.deviceAbstractions);
    parameters = sum(parameters, other.parameters);
    bindings = sum(bindings, other.bindings);
    ports = sum(ports, other.ports);
    return *this;
}

std::string DesignCost::describe() const
{
    return std::to_string(objects) + " objects, " + std::to_string(deviceAbstractions) + " device abstractions, " +
           std::to_string(parameters) + " parameters, " + std::to_string(bindings) + " bindings, " +
           std::to_string(ports) + " ports";
}

DesignCost costOfObject(const ModelObject& object)
{
    DesignCost cost;
    cost.objects = 1;
    cost.parameters = object.getParameters().size();
    // Bindings still pending weigh the same as those already made.
    cost.bindings = object.parameterBindings().count() + object.parameterBindings().pendingCount();
    cost.ports = object.getPorts().size() + object.getOutputPorts().size();
    cost.deviceAbstractions = object.deviceAbstractions().ownedCount();
    return cost;
}

DesignCost costOfTree(const ModelObject& object)
{
    DesignCost cost;
    // An explicit stack instead of recursion, so a deep tree does not use up the call stack. The
    // visiting order does not matter to the sums.
    std::vector<const ModelObject*> open{&object};
    while (!open.empty()) {
        const ModelObject* next = open.back();
        open.pop_back();
        cost += costOfObject(*next);
        for (const ModelObject* child : next->getChildren())
            open.push_back(child);
    }
    return cost;
}

std::uint64_t numericTopSetting(const ModelObject& object, const char* name, std::uint64_t fallback)
{
    try {
        // An empty text stands for a property the object does not have.
        const AnyValue value = topObjectOf(object).getProperty(name, AnyValue(MString()));
        // Stands for "no number" and fails the range test below.
        double n = -1;
        if (value.isNumeric()) {
            n = value.toDouble();
        } else if (value.getTypeId() == TypeString) {
            // A class or design file gives its properties as texts.
            const std::string text = value.as<MString>();
            char* end = nullptr;
            n = std::strtod(text.c_str(), &end);
            // The whole text has to convert: "12x" stops early and is refused. An empty text needs
            // its own test, since its end equals its start.
            if (text.empty() || end != text.c_str() + text.size())
                n = -1;
        }
        // Written as a negation so that NaN is refused too. The upper bound keeps the cast within
        // range; fractions are cut off, so 0.5 becomes 0, which designBudget reads as the default.
        if (!(n >= 0) || n > 9.0e18)
            return fallback;
        return static_cast<std::uint64_t>(n);
    } catch (const std::exception&) {
        return fallback;
    }
}

std::uint64_t designBudget(const ModelObject& object)
{
    const std::uint64_t budget = numericTopSetting(object, DesignCost::kBudgetSetting, DesignCost::kDefaultBudget);
    return budget == 0 ? DesignCost::kDefaultBudget : budget;
}

XModelException overDesignBudget(const std::string& className, const DesignCost& cost, std::uint64_t budget)
{
    return XModelException("Class \"" + className + "\" takes the design past its budget: " + cost.describe() +
                           " weigh " + std::to_string(cost.weight()) + " bytes, more than the budget of " +
                           std::to_string(budget) + " (" + DesignCost::kBudgetSetting + ")");
}

// The tree is counted before the chain is touched, so a count that throws leaves the previous
// scope in place.
HeldDesignCost::HeldDesignCost(const ModelObject& top) : cost_(costOfTree(top)), previous_(innermostHeld)
{
    innermostHeld = this;
}

// Scopes have to end in reverse order on the thread that made them, or the chain would point at
// one already gone.
HeldDesignCost::~HeldDesignCost() { innermostHeld = previous_; }

DesignCost* HeldDesignCost::current() { return innermostHeld != nullptr ? &innermostHeld->cost_ : nullptr; }

void checkDesignBudget(const ModelObject& top)
{
    const DesignCost cost = costOfTree(top);
    const std::uint64_t budget = designBudget(top);
    // A weight equal to the budget still passes.
    if (cost.weight() > budget)
        throw overDesignBudget(top.getClassId(), cost, budget);
}

} // namespace XModel

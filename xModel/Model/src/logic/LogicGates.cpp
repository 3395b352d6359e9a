/*
 * Folds the inputs in port order into one level, starting from true for And and Nand and from
 * false for the rest.
 */
#include "logic/LogicGates.h"

namespace XModel {

int LogicGateObject::execute()
{
    bool accumulator = rule_ == Rule::And || rule_ == Rule::Nand;
    for (const ModelObjectPort& port : getPorts()) {
        const bool on = inputOn(port.name);
        switch (rule_) {
        case Rule::And:
        case Rule::Nand: accumulator = accumulator && on; break;
        case Rule::Or:
        case Rule::Nor: accumulator = accumulator || on; break;
        case Rule::Xor: accumulator = accumulator != on; break;
        // Each port overwrites the one before, so the final input alone decides.
        case Rule::Not: accumulator = !on; break;
        }
    }
    const bool level = (rule_ == Rule::Nand || rule_ == Rule::Nor) ? !accumulator : accumulator;
    writeOutputs(level ? 1.0 : 0.0);
    return 0;
}

} // namespace XModel

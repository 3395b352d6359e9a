// Class-file expressions are outside input: any text, evaluated in the
// sandbox, must give a value, the fallback or a model exception, and end
// within the instruction and memory limits.
#include "Exceptions/XModelException.h"
#include "Scripting/ScriptManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class Scope : public XModel::ScriptVariableContext {
public:
    bool getVariable(const std::string& name, XModel::AnyValue& value) const override
    {
        if (name == "NumChans") {
            value = XModel::AnyValue(4.0);
            return true;
        }
        if (name == "List") {
            value = XModel::AnyValue(XModel::MDString{"a", "x:1", "y:{p,q}"});
            return true;
        }
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static XModel::ScriptManager manager;
    static Scope scope; // one state for all runs, as a class member has
    const std::string expression(reinterpret_cast<const char*>(data), size);
    try {
        std::string text;
        double number = 0;
        manager.evaluate(expression, &scope, text, number);
        manager.checkExpression(expression);
    } catch (const XModel::XModelException&) {
    }
    // Kept compiled with inputs, run twice: the second run reuses what the
    // first left in the environment.
    static XModel::PreparedExpression kept;
    try {
        manager.prepare(kept, expression, &scope, {"in1", "Items"});
        const XModel::AnyValue inputs[] = {XModel::AnyValue(0.75), XModel::AnyValue(XModel::MDString{"a", "x:1"})};
        for (int run = 0; run < 2; ++run)
            manager.evaluateNumber(kept, inputs, 0);
    } catch (const XModel::XModelException&) {
    }
    return 0;
}

#pragma once

#include "Console/Console.h"
#include "Types/Export.h"

#include <map>
#include <string>
#include <string_view>

namespace XModel {

class ParameterBase;

// The parameter descriptor operation behind one property: writes the
// property's text and answers whether the parameter has the property.
using DescriptorOperation = bool (ParameterBase::*)(std::string&);

// The fourteen descriptor properties ".access" to ".type" by name, in
// name order; built once, never changed.
XMODEL_API const std::map<std::string, DescriptorOperation, std::less<>>& descriptorPropertyTable();
XMODEL_API DescriptorOperation findDescriptorProperty(std::string_view name);

// The console in the control protocol's path syntax: "/" as root prefix and
// separator, no quotes around values, no member folders or value views,
// and the descriptor properties as a parameter's attributes.
class XMODEL_API QuintrelConsole : public Console {
public:
    QuintrelConsole(ModelInterface& own, bool keepOutput);
    ~QuintrelConsole() override;

    void setOption8(bool on) { setOption(ConsoleOptionDeviceAbstractions, on); }
    void setOption4(bool on) { setOption(ConsoleOptionValueViews, on); }
    void setOption2(bool on) { setOption(ConsoleOptionMemberFolders, on); }

    // Every property the parameter has, in name order, leaving ".scope" out.
    void listParameterAttributes(std::uint32_t device, const LocalObjectAddress& parameter,
                                 std::vector<std::string>& names, std::vector<std::string>& values) override;
    bool isParameterAttributeName(const std::string& name) const override;
    // ConsoleException "Descriptor not found" for a name outside the table;
    // a property the parameter lacks gives its empty text.
    void getParameterAttributeText(std::uint32_t device, const LocalObjectAddress& parameter,
                                   const std::string& name, std::string& out) override;
};

} // namespace XModel

#pragma once

#include "Console/ConsolePathElement.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

// A resolved console path: the chain of elements from the start of the
// path to the thing it names. The path owns one element object per kind
// (and one object element per position) and re-initialises them on every
// push, so a new resolution overwrites the previous chain and pointers to
// elements then describe the new one.
//
// Thread contract: one thread at a time; two resolutions at once need two
// paths.
class XMODEL_API ConsolePath {
public:
    ConsolePath();
    ConsolePath(const ConsolePath&) = delete;
    ConsolePath& operator=(const ConsolePath&) = delete;
    ~ConsolePath();

    Console* getConsole() const { return console_; }
    void setConsole(Console* console) { console_ = console; }
    void clear() { elements_.clear(); }

    const std::vector<ConsolePathElement*>& elements() const { return elements_; }
    std::size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    ConsolePathElement& first() const { return *elements_.front(); }
    ConsolePathElement& last() const { return *elements_.back(); }

    void pushDevices(std::uint32_t device);
    void pushObject(std::uint32_t device, const LocalObjectAddress& object, const std::string& name);
    void pushRoot(std::uint32_t device, const LocalObjectAddress& object, const std::string& name);
    void pushParameters(std::uint32_t device, const LocalObjectAddress& object);
    void pushAllParameters(std::uint32_t device, const LocalObjectAddress& object);
    void pushAts(std::uint32_t device, const LocalObjectAddress& object);
    void pushAt(std::uint32_t device, const LocalObjectAddress& attribute);
    void pushCommands(std::uint32_t device, const LocalObjectAddress& object);
    void pushCommand(std::uint32_t device, const LocalObjectAddress& object, const std::string& name);
    void pushDas(std::uint32_t device, const LocalObjectAddress& object);
    void pushDa(std::uint32_t device, const LocalObjectAddress& da, const std::string& name);
    void pushDAParam(std::uint32_t device, const LocalObjectAddress& da, std::uint32_t id, const std::string& name,
                     const DAParameterIndex& index = {}, std::int32_t mode = 0);
    void pushParameter(std::uint32_t device, const LocalObjectAddress& parameter, const std::string& name);
    void pushParameterValue(std::uint32_t device, const LocalObjectAddress& parameter, std::uint32_t view);
    void pushParameterAttribs(std::uint32_t device, const LocalObjectAddress& parameter);
    void pushParameterAttribValue(std::uint32_t device, const LocalObjectAddress& parameter,
                                  const std::string& attribute);
    void pushParameterEnums(std::uint32_t device, const LocalObjectAddress& parameter);

private:
    ConsolePathElement* tail() const { return elements_.empty() ? nullptr : elements_.back(); }
    void append(ConsolePathElement& element) { elements_.push_back(&element); }

    Console* console_ = nullptr;
    std::vector<ConsolePathElement*> elements_;
    std::vector<std::unique_ptr<ObjectPathElement>> objectPool_;
    DevicesPathElement devices_;
    RootPathElement root_;
    ParametersPathElement parameters_;
    DasPathElement das_;
    DaPathElement da_;
    DAParamPathElement daParams_[3];
    AllParametersPathElement allParameters_;
    AtsPathElement ats_;
    AtPathElement at_;
    ParameterPathElement parameter_;
    ParameterValuePathElement parameterValue_;
    ParameterAttribsPathElement parameterAttribs_;
    ParameterAttribValuePathElement parameterAttribValue_;
    ParameterEnumsPathElement parameterEnums_;
    CommandsPathElement commands_;
    CommandPathElement command_;
};

} // namespace XModel

#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <json/value.h>

#include <string>

namespace XModel {

class ExecCommand;
class GlobalAddress;
class LibContext;
class ModelEvent;
class ModelObject;
class ParameterBase;

// Writes the JSON descriptor of a model object (with everything below it)
// or of one parameter: the self-description clients read to learn a
// device's objects, parameters, commands and events. Members of every
// object come out in ascending byte order of their names; a later member of
// the same name replaces an earlier one. With nows the text has no white
// space; with use_ member names that begin with "." begin with "_".
//
// One writer per descriptor: construct, write one object or parameter,
// then take the text. The context is not read: each part describes itself.
class XMODEL_API QuintrelDescriptorWriter {
public:
    QuintrelDescriptorWriter(LibContext* context, bool nows, bool use_);
    QuintrelDescriptorWriter(const QuintrelDescriptorWriter&) = delete;
    QuintrelDescriptorWriter& operator=(const QuintrelDescriptorWriter&) = delete;
    virtual ~QuintrelDescriptorWriter();

    // The object's class is read first: "Object has no class ID" without one.
    void writeObject(ModelObject& object, const GlobalAddress& originator);
    void writeParameter(ParameterBase& parameter);
    void toString(std::string& out) const;

    // The descriptor of one part, as a JSON value.
    static Json::Value objectDescriptor(ModelObject& object, const GlobalAddress& originator);
    static Json::Value parameterDescriptor(ParameterBase& parameter);
    static Json::Value commandDescriptor(const ExecCommand& command);
    static Json::Value eventDescriptor(const ModelEvent& event);
    // Numbers as numbers (unsigned without sign), booleans, texts as
    // strings, string lists as their "|" joined text, blocks as Base64 and
    // the null value as null.
    static Json::Value valueOf(const AnyValue& value);

private:
    bool nows_;
    bool use_;
    Json::Value root_;
};

} // namespace XModel

#pragma once

#include "Structure/XMLParserClasses/DesignParser.h"
#include "Structure/XMLParserClasses/Parser.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <string>

namespace XModel {

class ConfigObjectInstance;
class LibContext;
class StructureMember;
class XmlDocument;
class XmlElement;

// What one class element gives its caller.
class XMODEL_API CPOClassInfo {
public:
    virtual ~CPOClassInfo() = default;

    std::string className;
    ValueMap properties;
    std::string onChangeScript;
};

// Reads class XML into class descriptions registered in the context's
// class registry: root "ProcessingObject" (or "ObjectClass") with "Version"
// 1, its ports, parameters, events, attributes, member groups, member
// objects, abstractions, bindings and variables.
//
// A class of a name already registered is extended when merging (the
// default) and replaced otherwise. Either way the registry sees the class
// only once its whole element was read: a class element that fails leaves
// the registered class as it was.
//
// Thread contract: one call at a time per context; the caller serialises.
class XMODEL_API CPOParser : public CParameterParser, public CAttributeParser, public ClassElementReader {
public:
    explicit CPOParser(LibContext* context);

    void setMerge(bool merge) { merge_ = merge; }
    bool merge() const { return merge_; }

    // "Unable to parse empty string as XML." for an empty text.
    void parseXml(CPOClassInfo& info, const std::string& text);
    // "Failed to open file: " and the path when it cannot be read.
    void parseFile(CPOClassInfo& info, const std::string& path);
    void parseFile(const std::string& path);
    virtual void parseDocument(CPOClassInfo& info, const XmlDocument& document, const std::string& documentName);
    virtual void parseClassElement(CPOClassInfo& info, const XmlElement& element, const StructureMember* enclosing);
    // A class element of a design.
    void parseClassElement(const XmlElement& element, const std::string& documentName) override;
    // Every child element of the element into the definition.
    void parseElements(const XmlElement& element, StructureMember& definition);

private:
    void parsePort(const XmlElement& element, StructureMember& parent);
    void parseMemberGroup(const XmlElement& element, StructureMember& parent);
    // One wire end of a layout ("FromInput", "ToOutput", "FromDA",
    // "LayoutDA", "ToDA") or a "Push" or "Pop" marker.
    void parseLayoutSection(const XmlElement& element, StructureMember& parent);
    void parseMemberObject(const XmlElement& element, StructureMember& parent);
    // The preset values of a member object of an existing class, from the
    // member element's children; nested instances recurse, bounded by the
    // document's nesting limit.
    static void readImportedInstance(const XmlElement& element, ConfigObjectInstance& instance);
    void parseDeviceAbstraction(const XmlElement& element, StructureMember& parent);
    void parseDAParameterValue(const XmlElement& element, StructureMember& parent, const std::string& daName);
    void parseBinding(const XmlElement& element, StructureMember& parent, const std::string& parameterName);
    void parseParameter(const XmlElement& element, StructureMember& parent);
    void parseAttribute(const XmlElement& element, unsigned type, StructureMember& parent);
    void parseVariable(const XmlElement& element, StructureMember& parent);

    bool merge_ = true;
    // The class whose element is being read, for the refusals that name it.
    std::string currentClass_;
};

} // namespace XModel

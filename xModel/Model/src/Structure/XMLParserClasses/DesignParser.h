#pragma once

#include "Structure/Configurations/Configuration.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <string>
#include <vector>

namespace XModel {

class LibContext;
class XmlDocument;
class XmlElement;

// Reads the class elements a design may carry ("ProcessingObject",
// "ObjectClass", "VirtualDevice", "VirtualDeviceClass") into registered
// classes; the class XML reader is one.
class XMODEL_API ClassElementReader {
public:
    virtual void parseClassElement(const XmlElement& element, const std::string& documentName) = 0;

protected:
    ~ClassElementReader() = default;
};

// Reads design XML into device records: root "Design" with "Version" 1,
// class elements, and "Device" or "QuintrelDevice" elements, each a tree of
// object instances with their values, properties, abstraction settings,
// users and wires.
//
// Port ranges of wires ("Out[1,4]") are bounded: a count above
// kMaxPortRange, or a port number outside the 32-bit range, is refused.
// An empty "Src" or "Dest" reads as absent, so that a written end that
// named the enclosing object reads back as the same kind of end.
//
// Thread contract: one call at a time per context; the caller serialises.
class XMODEL_API CDesignParser {
public:
    static constexpr std::int64_t kMaxPortRange = 4096;

    // Without a class reader, a design that carries class elements is
    // refused.
    explicit CDesignParser(LibContext& context, ClassElementReader* classReader = nullptr);

    // "Unable to parse empty string as XML." for an empty text.
    void parseXml(const std::string& text, std::vector<DesignDeviceInstance>& devices);
    // "Failed to open file: " and the path when it cannot be read.
    void parseFile(const std::string& path, std::vector<DesignDeviceInstance>& devices);
    // Appends a record per device element; records already in the list
    // stay, and so do those appended before a failure.
    virtual void parseDocument(std::vector<DesignDeviceInstance>& devices, const XmlDocument& document,
                               const std::string& documentName);
    virtual ~CDesignParser() = default;

private:
    void readDevice(std::vector<DesignDeviceInstance>& devices, const XmlElement& element);
    void readNamedDevice(std::vector<DesignDeviceInstance>& devices, const XmlElement& element);
    void readRootInstance(ConfigObjectInstance& target, const XmlElement& element, bool classRequired);
    void readObjectInstance(ConfigObjectInstance& parent, const XmlElement& element);
    void readContent(ConfigObjectInstance& instance, const XmlElement& element);
    static ModelObjectSettings readSettings(const XmlElement& element);
    static void readWire(ConfigObjectInstance& instance, const XmlElement& element);

    LibContext& context_;
    ClassElementReader* classReader_;
};

// A value of the type (0 to 14) read from the text; an empty value for an
// id outside them.
XMODEL_API AnyValue parseValueOfType(unsigned type, const std::string& text);

// A port text as a list of names: "Out[1,4]" gives Out1 to Out4, any text
// without "[", "," and "]" in that order is the one name. A count of 0 or
// less gives none; XModelException for a count above the bound or a port
// number outside the 32-bit range.
XMODEL_API std::vector<std::string> expandPortNames(const std::string& text, std::int64_t maxCount);

} // namespace XModel

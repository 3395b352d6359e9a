#pragma once

namespace XModel {
class LibContext;
}

namespace XModel::testsupport {

// The class files a design brings for the linking object and its node
// tree: "velmor.common.LinkingPO" with "Parameter" and "Object", the group
// node with "Links" and "Parameters", the three link node classes with
// "Type" and "Enable", and the parameter node with "Name", "Link",
// "Enable", "ReadOnly" and "StoredValue".
void addLinkingClasses(LibContext& context);

// The same texts, one class each, for hosts that add class XML.
extern const char* const kLinkingClassTexts[];

// A device class for hosts, "velmor.linktest.Device": "/Linking" beside
// "/Audio", which holds "G1", "G2" and "G3", each with the floats "Gain" and
// "Trim" in [0, 10]; one class each, to add after kLinkingClassTexts.
extern const char* const kLinkedDeviceClassTexts[];

} // namespace XModel::testsupport

/*
 * Declares the abstract interfaces through which the links of a device are edited, exchanged as
 * one text and mirrored in a node tree. The command interfaces take names and paths as strings, so
 * a caller needs no record in hand, while several calls of the node tree take the records
 * themselves. Failure is reported by a plain bool without a reason.
 */
#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

// Forward declarations are enough because the records appear here by reference only. Code that
// looks inside them has to include their definitions.
class LinkGroup;
struct LinkGroupParameter;
class ObjectLink;
class ParameterLink;

// The editing operations on the links of one device. Each answers whether
// it did what it says; the causing address is carried for the callers'
// sake and not used. Names are compared byte for byte.
class XMODEL_API IParameterLinkGroupCommands {
public:
    // The virtual destructor lets an implementation be deleted through a pointer to this
    // interface; the same holds for the interfaces below.
    virtual ~IParameterLinkGroupCommands() = default;
    // One bool covers the name, the direction and all starting paths, so a false answer does not
    // tell which of them was the cause.
    virtual bool createGroup(const std::string& group, bool unidirectional, const std::vector<std::string>& paths,
                             const GlobalAddress& address) = 0;
    virtual bool deleteGroup(const std::string& group, const GlobalAddress& address) = 0;
    virtual bool renameGroup(const std::string& group, const std::string& newName, const GlobalAddress& address) = 0;
    virtual bool addGroupParameter(const std::string& group, const std::string& path, const GlobalAddress& address) = 0;
    virtual bool removeGroupParameter(const std::string& group, const std::string& path,
                                      const GlobalAddress& address) = 0;
};

// A parameter link is addressed by its group and its own name together, and a member by its path
// on top of that. These arguments are all strings, so a swapped order still compiles.
class XMODEL_API IParameterLinkCommands {
public:
    virtual ~IParameterLinkCommands() = default;
    virtual bool createParameterLink(const std::string& group, const std::string& link, std::uint32_t mode,
                                     const std::vector<std::string>& paths, const GlobalAddress& address) = 0;
    virtual bool deleteParameterLink(const std::string& group, const std::string& link,
                                     const GlobalAddress& address) = 0;
    virtual bool renameParameterLink(const std::string& group, const std::string& link, const std::string& newName,
                                     const GlobalAddress& address) = 0;
    // Switches one member of the link. The similarly named `enableParameterLink` has no path and
    // switches the link as a whole.
    virtual bool enableLinkParameter(const std::string& group, const std::string& link, const std::string& path,
                                     bool enable, const GlobalAddress& address) = 0;
    virtual bool enableParameterLink(const std::string& group, const std::string& link, bool enable,
                                     const GlobalAddress& address) = 0;
    // "none" as the link takes the parameter out of any link.
    virtual bool addLinkParameter(const std::string& group, const std::string& link, const std::string& path,
                                  bool readOnly, const GlobalAddress& address) = 0;
    virtual bool removeLinkParameter(const std::string& group, const std::string& link, const std::string& path,
                                     const GlobalAddress& address) = 0;
    // The number is unsigned here, while `ParameterLink::type()` is signed and uses -1, written as
    // 4294967295 in its text. Which types a link takes depends on the direction of its group:
    // `ParameterLink::changeType` accepts 5 in a two-way group and refuses 2 in a one-way group.
    virtual bool changeParameterLinkType(const std::string& group, const std::string& link, std::uint32_t mode,
                                         const GlobalAddress& address) = 0;
};

// Object links belong to no group, so the link name alone addresses them.
class XMODEL_API IObjectLinkCommands {
public:
    virtual ~IObjectLinkCommands() = default;
    virtual bool createObjectLink(const std::string& link, std::uint32_t type, const std::vector<std::string>& paths,
                                  const GlobalAddress& address) = 0;
    virtual bool deleteObjectLink(const std::string& link, const GlobalAddress& address) = 0;
    virtual bool renameObjectLink(const std::string& link, const std::string& newName,
                                  const GlobalAddress& address) = 0;
    virtual bool enableObjectLink(const std::string& link, bool enable, const GlobalAddress& address) = 0;
    virtual bool addLinkObject(const std::string& link, const std::string& path, const GlobalAddress& address) = 0;
    virtual bool removeLinkObject(const std::string& link, const std::string& path, const GlobalAddress& address) = 0;
    // `ObjectLink::changeType` takes 0 and refuses 1, so a number that suits a parameter link may
    // be refused here.
    virtual bool changeObjectLinkType(const std::string& link, std::uint32_t type, const GlobalAddress& address) = 0;
};

// The whole linking of a device as one sync document.
class XMODEL_API ILinkingSyncCommands {
public:
    virtual ~ILinkingSyncCommands() = default;
    // The result goes into the string of the caller and the answer is separate, so check the
    // answer before using `out`.
    virtual bool serialize(std::string& out) = 0;
    virtual bool deserialize(const std::string& text) = 0;
};

// The node tree that shows the records, as the linking manager keeps it in
// step; each operation answers false when a node it needs is missing.
class XMODEL_API ILinkingPO {
public:
    virtual ~ILinkingPO() = default;
    virtual bool clearNodes() = 0;
    // Takes the record itself, because a node for a new group has to be made from its content.
    // Removal and renaming go by name.
    virtual bool addGroupNode(LinkGroup& group) = 0;
    virtual bool removeGroupNode(const std::string& group) = 0;
    virtual bool renameGroupNode(const std::string& group, const std::string& newName) = 0;
    // Ties the node of a parameter to a link, and `clearParameterNodeLink` undoes it. Neither is
    // about the node's existence, which `addParameterNode` and `removeParameterNode` handle.
    virtual bool setParameterNodeLink(const std::string& group, const std::string& link, const std::string& path) = 0;
    virtual bool addParameterNode(LinkGroup& group, LinkGroupParameter& parameter) = 0;
    virtual bool clearParameterNodeLink(const std::string& group, const std::string& link,
                                        const std::string& path) = 0;
    virtual bool removeParameterNode(const std::string& group, const std::string& path) = 0;
    virtual bool addObjectLinkNode(ObjectLink& link) = 0;
    virtual bool addParameterLinkNode(LinkGroup& group, ParameterLink& link) = 0;
    virtual bool removeObjectLinkNode(const std::string& link) = 0;
    // The link is given by name and not as a record, so the call does not depend on the link still
    // being in the group.
    virtual bool removeParameterLinkNode(LinkGroup& group, const std::string& link) = 0;
    virtual bool renameObjectLinkNode(const std::string& link, const std::string& newName) = 0;
    virtual bool renameParameterLinkNode(LinkGroup& group, const std::string& link, const std::string& newName) = 0;
    virtual bool setObjectLinkEnabled(const std::string& link, bool enabled) = 0;
    virtual bool setParameterLinkEnabled(const std::string& group, const std::string& link, bool enabled) = 0;
    virtual bool setObjectLinkType(const std::string& link, std::uint32_t type) = 0;
    virtual bool setParameterLinkType(const std::string& group, const std::string& link, std::uint32_t type) = 0;
    virtual bool setParameterNodeEnabled(const std::string& group, const std::string& link, const std::string& path,
                                         bool enabled) = 0;
};

} // namespace XModel

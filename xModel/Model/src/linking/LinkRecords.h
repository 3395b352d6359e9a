#pragma once

#include "Types/Export.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace XModel {

class ModelObject;
class ModelRoot;
class ParameterBase;
class ParameterLink;

// The mode of a parameter link; one-way links use only the first two.
enum class LinkMode : std::int32_t {
    Exact = 0,
    Soft = 1,
    Radio_1_on = 2,
    Radio_1_off = 3,
    Radio_1or0_on = 4,
    Radio_1or0_off = 5,
};

// A record name becomes a file or folder name of the linking storage and a
// text of its JSON record, so a name is refused that would leave its
// folder, name nothing, collide with the group's own record file, be longer
// than a file name can be, be one the file storage keeps for itself or
// reads as something else, or not survive the JSON text (not UTF-8).
constexpr std::size_t kLinkNameMaxBytes = 255;
// Why the name cannot be stored ("it is empty", ...); empty when it can.
XMODEL_API std::string linkNameProblem(const std::string& name);
XMODEL_API bool isStorableLinkName(const std::string& name);
// The "name" a record's text gives; empty when it gives none.
XMODEL_API std::string recordName(const std::string& text);

// The stored, editable description of one piece of linking: its members and
// the JSON text they convert to and from. Operations report failure as a
// false result and log nothing; the records lock nothing, their users hold
// the device's lock.
class XMODEL_API LinkBase {
public:
    LinkBase(ModelRoot* root, std::string name);
    LinkBase(const LinkBase&) = delete;
    LinkBase& operator=(const LinkBase&) = delete;
    virtual ~LinkBase();

    // Replaces the members with those of the stored text. With drop set, a
    // path that no longer resolves is left out and the record stays dirty,
    // so that the shortened text is written back.
    virtual bool fromJson(bool drop) = 0;
    virtual bool toJson() = 0;
    virtual std::int32_t type() const = 0;
    // Rewrites the stored text only; the caller reads it again or stores it.
    virtual bool renamePath(const std::string& oldPath, const std::string& newPath);

    const std::string& name() const { return name_; }
    void setName(const std::string& name);
    const std::string& json() const { return json_; }
    void setJson(const std::string& json);
    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    ModelRoot* root() const { return root_; }
    ModelObject* node() const { return node_; }
    void setNode(ModelObject* node) { node_ = node; }

protected:
    // 2 a parameter, 1 an object; paths of other devices ("//") and paths
    // shorter than two characters pass unchecked.
    bool pathResolves(const std::string& path, int kind) const;
    // 1 accepted, 0 dropped (the drop flag set), -1 refused.
    int acceptPath(const std::string& path, int kind, bool drop);

private:
    std::string name_;
    std::string json_;
    ModelRoot* root_;
    ModelObject* node_ = nullptr;
    bool dirty_ = false;
    bool enabled_ = true;
};

// One parameter of a link group, owned by the group.
struct XMODEL_API LinkGroupParameter {
    std::string path;
    ParameterLink* link = nullptr;
    // Filled in by the linking object when it makes the parameter's node.
    ParameterBase* enableParameter = nullptr;
    ParameterBase* storedValueParameter = nullptr;
    float offset = 0.0f;
    bool enabled = true;
    bool readOnly = false;
};

class XMODEL_API LinkGroup : public LinkBase {
public:
    LinkGroup(ModelRoot* root, std::string name, bool unidirectional);
    // The links go first: each releases its members before they are deleted.
    ~LinkGroup() override;

    bool fromJson(bool drop) override;
    bool toJson() override;
    std::int32_t type() const override { return 0; }

    bool addParameter(const std::string& path);
    bool removeParameter(const std::string& path);
    LinkGroupParameter* findParameter(const std::string& path) const;
    bool addLink(const std::string& name, bool markDirty);
    bool removeLink(const std::string& name);
    // The caller makes sure the new name is free.
    bool renameLink(const std::string& oldName, const std::string& newName);
    ParameterLink* findLink(const std::string& name) const;
    bool hasAllLinkTexts() const;
    bool isUnidirectional() const { return unidirectional_; }

    const std::map<std::string, std::unique_ptr<LinkGroupParameter>>& parameters() const { return parameters_; }
    const std::map<std::string, std::unique_ptr<ParameterLink>>& links() const { return links_; }

private:
    void clearAll();
    // 1 added, 0 dropped, -1 refused.
    int addPath(const std::string& path, bool drop);

    std::map<std::string, std::unique_ptr<LinkGroupParameter>> parameters_;
    std::map<std::string, std::unique_ptr<ParameterLink>> links_;
    bool unidirectional_;
};

class XMODEL_API ParameterLink : public LinkBase {
public:
    ParameterLink(ModelRoot* root, LinkGroup* group, std::string name);
    ~ParameterLink() override;

    bool fromJson(bool drop) override;
    bool toJson() override;
    std::int32_t type() const override { return type_; }

    LinkGroup* group() const { return group_; }
    bool addParameter(LinkGroupParameter* parameter);
    bool removeParameter(LinkGroupParameter* parameter);
    bool setParameterEnabled(LinkGroupParameter* parameter, bool enabled);
    bool setParameterOffset(LinkGroupParameter* parameter, float offset);
    bool changeType(std::int32_t mode);
    void clearParameters();
    const std::set<LinkGroupParameter*>& members() const { return members_; }
    // Whether the mode is one a link of this group can take.
    bool validMode(std::uint32_t mode) const;

private:

    std::set<LinkGroupParameter*> members_;
    LinkGroup* group_;
    std::int32_t type_ = -1;
};

class XMODEL_API ObjectLink : public LinkBase {
public:
    ObjectLink(ModelRoot* root, std::string name);

    bool fromJson(bool drop) override;
    bool toJson() override;
    std::int32_t type() const override { return type_; }

    bool addObject(const std::string& path);
    bool removeObject(const std::string& path);
    std::set<std::string> objects() const { return objects_; }
    bool changeType(std::int32_t type);

private:
    int addPath(const std::string& path, bool drop);

    std::set<std::string> objects_;
    std::int32_t type_ = -1;
};

struct XMODEL_API LinkingSyncGroup {
    std::string group;
    std::vector<std::string> links;
};

// The whole linking of a device as one text, exchanged with the host.
class XMODEL_API LinkingSyncDocument {
public:
    bool parse(const std::string& text);
    bool write(std::string& out) const;

    const std::vector<LinkingSyncGroup>& groups() const;
    const std::vector<std::string>& objectLinks() const;
    void setGroups(const std::vector<LinkingSyncGroup>& groups) { groups_ = groups; }
    void setObjectLinks(const std::vector<std::string>& links) { objectLinks_ = links; }

private:
    std::optional<std::vector<LinkingSyncGroup>> groups_;
    std::optional<std::vector<std::string>> objectLinks_;
};

} // namespace XModel

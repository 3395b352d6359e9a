#pragma once

#include "Types/Export.h"

#include <string>

namespace XModel {

class ModelRoot;

// The common base of every preset: a named JSON text over one device model.
// Its group runs the commands on it; the preset knows nothing of the type,
// group or caller they came with.
//
// Thread contract: none of its own; the owner keeps all use of one model's
// presets on the model's thread.
class XMODEL_API Preset {
public:
    Preset(ModelRoot* root, const std::string& name) : name_(name), root_(root) {}
    Preset(const Preset&) = delete;
    Preset& operator=(const Preset&) = delete;
    virtual ~Preset() = default;

    // Sets the model from the preset's values; false when that failed.
    virtual bool recall() { return true; }
    // Takes the model's values into the preset; false when it refuses or
    // that failed.
    virtual bool store() { return true; }
    // Whether its group may add it as a new preset, delete it or rename it.
    virtual bool allowsAdd() const { return true; }
    virtual bool allowsDelete() const { return true; }
    virtual bool allowsRename() const { return true; }

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getText() const { return text_; }
    void setText(const std::string& text) { text_ = text; }
    ModelRoot* getRoot() const { return root_; }
    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }

    // Rebuilds the in-memory values from the text.
    virtual bool load(bool lenient) = 0;
    // Rewrites the text from the in-memory values.
    virtual bool writeValuesJson() = 0;
    // A new, empty preset of the same class on the same model; the caller's.
    virtual Preset* newInstance() = 0;
    // Gives an empty preset its first text.
    virtual bool resetText() { return true; }
    // Repairs stored values against the model.
    virtual bool validate() { return true; }
    // Follows a renamed object in the text: the stored "path" members that
    // are the old path or lie under it. The in-memory values stay.
    virtual bool renameObject(const std::string& oldPath, const std::string& newPath);
    // Compares live values with the stored ones, a share per tick.
    virtual void checkModified(unsigned intervalMs) { (void)intervalMs; }

protected:
    std::string name_;
    std::string text_;
    ModelRoot* root_;
    bool modified_ = false;
};

// The path with `oldPath` (a whole path or its leading part up to a "/")
// replaced by `newPath`; false when it is neither.
XMODEL_API bool renamedPath(const std::string& path, const std::string& oldPath, const std::string& newPath,
                            std::string& out);

} // namespace XModel

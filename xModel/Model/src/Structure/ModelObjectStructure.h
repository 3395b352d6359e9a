#pragma once

#include "Types/Export.h"

#include <memory>
#include <string>

namespace XModel {

class LibContext;
class MemberInfo;
class ModelObject;
class ModelObjectSettings;
class StructureMember;

// The description of a class of model objects, made from class XML or in
// code and registered by class name: its member tree, which builds objects.
//
// Thread contract: filled by one thread, then only read. A build changes
// nothing here (what it changes lives in its expansion context), so several
// threads may build objects of one description at once.
class XMODEL_API ModelObjectStructure {
public:
    // Member objects may nest classes this deep; deeper is refused.
    static constexpr int kMaxNesting = 32;

    explicit ModelObjectStructure(LibContext* context, std::string className = {});
    virtual ~ModelObjectStructure();

    // Shares the member tree, which is only read from then on.
    virtual std::unique_ptr<ModelObjectStructure> clone() const;

    LibContext* getLibContext() const { return context_; }
    const std::string& getClassName() const { return className_; }
    void setClassName(const std::string& name) { className_ = name; }

    // The top of the member tree, to which the class's members are added
    // while it is filled.
    StructureMember& members();
    const StructureMember& members() const;

    // Builds the object's members, device abstractions and member objects
    // from the tree under the context. A class that contains itself,
    // directly or through member objects, or member objects nested deeper
    // than kMaxNesting, throw XModelException before the stack runs out.
    void instantiate(ModelObject& object, MemberInfo& context) const;
    // The same with the settings of the object being built, in a copy of
    // the context that shares its stacks and has a state of its own.
    void instantiate(ModelObject& object, const ModelObjectSettings& settings, MemberInfo& context) const;

protected:
    ModelObjectStructure(const ModelObjectStructure&) = default;
    ModelObjectStructure& operator=(const ModelObjectStructure&) = delete;

private:
    LibContext* context_;
    std::string className_;
    std::shared_ptr<StructureMember> members_;
};

} // namespace XModel

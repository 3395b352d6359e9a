#pragma once

#include "Structure/Devices/DesignCost.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class AttributeBase;
class ClassRegistry;
class DefinitionBase;
class ModelObjectDefinition;
class LibContext;
class MemoryStream;
class ModelStream;
class ParameterArena;
class ParameterBase;
class ParameterDefinitionBase;
class MemberInfo;
class ModelObject;
class ModelObjectSettings;
class StructureMember;

// The description of a class of model objects, made from class XML or in
// code and registered by class name: its member tree, which builds objects.
//
// Thread contract: filled by one thread, then only read. A build changes
// nothing here (what it changes lives in its expansion context) but the
// private class copies its member objects take once, under their own
// locks, so several threads may build objects of one description at once.
class XMODEL_API ModelObjectStructure {
public:
    // Member objects may nest classes this deep; deeper is refused.
    static constexpr int kMaxNesting = 32;

    explicit ModelObjectStructure(LibContext* context, std::string className = {});
    virtual ~ModelObjectStructure();

    // An independent copy through the member tree's record: it shares
    // nothing with this description and is no definition's copy.
    virtual std::unique_ptr<ModelObjectStructure> clone() const;

    // The member object that made this description its private class copy;
    // XModelException "Structure does not have an object definition." when
    // it is no such copy.
    const ModelObjectDefinition& getObjectDefinition() const;
    bool isDefinitionCopy() const { return isDefinitionCopy_; }
    void markDefinitionCopy(const ModelObjectDefinition* definition)
    {
        isDefinitionCopy_ = true;
        objectDefinition_ = definition;
    }
    // The class's property, or the fallback; on a definition copy the
    // member object's property of the name wins where it has one.
    AnyValue getProperty(const std::string& name, const AnyValue& fallback) const;
    // The class's properties, then those of the member object under names
    // not yet present.
    void getProperties(ValueMap& properties) const;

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
    // So does a build that would make the tree hold more objects than its
    // root's limit (ModelRoot::objectLimit): before it builds anything when
    // the member objects that no condition or group decides already number
    // more, otherwise at the first object over the limit.
    void instantiate(ModelObject& object, MemberInfo& context) const;
    // The same with the settings of the object being built, in a copy of
    // the context that shares its stacks and has a state of its own.
    void instantiate(ModelObject& object, const ModelObjectSettings& settings, MemberInfo& context) const;

    // Copies named variables and constraints of an enclosing definition
    // into this class: names is a comma-separated list (an empty piece
    // after the last comma is dropped, other pieces are taken as they
    // are). Each name is looked up among the members of scope, then of
    // its parent and so on outwards; the first variable or constraint of
    // the name is copied without its properties or condition. A name
    // found nowhere, or a null scope, copies nothing.
    void importVariables(const StructureMember* scope, const std::string& names);

    // The class part of an object record: the member tree. Reading puts a
    // new tree in place of the shared one and numbers its definitions.
    void write(ModelStream& stream) const;
    void read(ModelStream& stream);
    // Numbers the definitions of the tree in member order, from 1, and
    // keeps a table of them by number.
    void assignOrdinals();
    // The definition with the ordinal, depth first in member order; null
    // when there is none. An ordinal the last numbering gave is answered
    // from the table, any other (0, or one a definition brought with it
    // into the tree since) by a search of the tree.
    const DefinitionBase* findDefinition(std::uint32_t ordinal) const;
    // The same when it is a parameter definition, else null.
    const ParameterDefinitionBase* findParameterDefinition(std::uint32_t ordinal) const;

    // A parameter as its definition's ordinal, its index and its own
    // record; reading makes it through that definition, owned by the
    // caller. XModelException when the ordinal names no parameter
    // definition of this class.
    void writeParameter(ModelStream& stream, const ParameterBase& parameter) const;
    // The same bytes, the ordinal and index appended inline.
    void writeParameter(MemoryStream& stream, const ParameterBase& parameter) const;
    // writeParameter on each parameter in turn, null slots skipped, with
    // the same bytes: entries of fixed fields are gathered in a block that
    // goes to the stream in one write.
    void writeParameters(MemoryStream& stream, const std::vector<ParameterBase*>& parameters) const;
    // Built in the arena when one is given; a failed read leaves nothing
    // behind (the arena's room stays taken).
    ParameterBase* readParameter(ModelStream& stream, ModelObject& owner, ParameterArena* arena = nullptr) const;
    // An attribute with its definition (ordinal, id, record) or, without
    // one, with its type id and record.
    void writeAttribute(ModelStream& stream, const AttributeBase& attribute) const;
    AttributeBase* readAttribute(ModelStream& stream) const;

    ModelObjectStructure(const ModelObjectStructure&) = delete;
    ModelObjectStructure& operator=(const ModelObjectStructure&) = delete;

private:
    // A numbered definition, and the same as a parameter definition when
    // it is one, so that a reader of many parameters casts none.
    struct Numbered {
        const DefinitionBase* definition = nullptr;
        const ParameterDefinitionBase* parameter = nullptr;
    };
    // The table's entry of the ordinal, while the definition still carries
    // it; null otherwise.
    const Numbered* numbered(std::uint32_t ordinal) const;

    LibContext* context_;
    std::string className_;
    std::shared_ptr<StructureMember> members_;
    // Indexed by ordinal; entry 0 stays empty.
    std::vector<Numbered> byOrdinal_;
    bool isDefinitionCopy_ = false;
    const ModelObjectDefinition* objectDefinition_ = nullptr;
};

// At least what builds of classes of the registry make, each class counted
// once however often it is asked for: the members no condition or group
// stands before, with what their member objects' classes make, counted
// until the weight passes the ceiling. An unknown class makes nothing.
class XMODEL_API LeastClassCost {
public:
    LeastClassCost(const ClassRegistry& registry, std::uint64_t weightCeiling);
    ~LeastClassCost();
    LeastClassCost(const LeastClassCost&) = delete;
    LeastClassCost& operator=(const LeastClassCost&) = delete;
    DesignCost of(const std::string& className);

private:
    struct Counter;
    std::unique_ptr<Counter> counter_;
};

} // namespace XModel

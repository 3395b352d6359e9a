#pragma once

#include "Types/Export.h"

#include <memory>
#include <string>

namespace XModel {

class LibContext;

// The description of a class of model objects, made from class XML and
// registered by class name. For now it carries its context and class name;
// member definitions join it with the class reader.
//
// Thread contract: filled by one thread, then only read.
class XMODEL_API ModelObjectStructure {
public:
    explicit ModelObjectStructure(LibContext* context, std::string className = {})
        : context_(context), className_(std::move(className))
    {
    }
    virtual ~ModelObjectStructure();

    virtual std::unique_ptr<ModelObjectStructure> clone() const;

    LibContext* getLibContext() const { return context_; }
    const std::string& getClassName() const { return className_; }
    void setClassName(const std::string& name) { className_ = name; }

protected:
    ModelObjectStructure(const ModelObjectStructure&) = default;
    ModelObjectStructure& operator=(const ModelObjectStructure&) = delete;

private:
    LibContext* context_;
    std::string className_;
};

} // namespace XModel

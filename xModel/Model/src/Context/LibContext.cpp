#include "Context/LibContext.h"

namespace XModel {

LibContext::LibContext(LibContext* parent)
    : parent_(parent), registry_(parent ? nullptr : std::make_unique<ControlLawRegistry>())
{
}

LibContext::~LibContext() = default;

ControlLawRegistry& LibContext::controlLawRegistry() const
{
    const LibContext* c = this;
    while (!c->registry_)
        c = c->parent_;
    return *c->registry_;
}

ScriptManager* LibContext::getScriptManager() const
{
    for (const LibContext* c = this; c; c = c->parent_)
        if (c->scriptManager_)
            return c->scriptManager_;
    return nullptr;
}

} // namespace XModel

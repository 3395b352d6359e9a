#pragma once

#include "Context/ScriptManager.h"
#include "Laws/ControlLawRegistry.h"
#include "Types/Export.h"

#include <functional>
#include <memory>

namespace XModel {

// The services a model tree and its class descriptions share: the control
// laws by name, the script manager and, for polled sensor parameters, the
// source of their readings. A child context shares its parent's registry unless it has one
// of its own. This is the part of the library context that parameters and
// their definitions use; the context's other services join it with the
// object model.
//
// Thread contract: set up by one thread; read-only afterwards.
class XMODEL_API LibContext {
public:
    explicit LibContext(LibContext* parent = nullptr);
    LibContext(const LibContext&) = delete;
    LibContext& operator=(const LibContext&) = delete;
    virtual ~LibContext();

    LibContext* parent() const { return parent_; }

    // The registry of the nearest context up the parent chain that has one;
    // a root context always has one.
    ControlLawRegistry& controlLawRegistry() const;

    // The script manager of the nearest context up the parent chain that
    // has one, or null. The context does not own it.
    ScriptManager* getScriptManager() const;
    void setScriptManager(ScriptManager* manager) { scriptManager_ = manager; }

    // A normalized position in [0, 1] for polled sensors; empty when the
    // host supplies none.
    std::function<double()> sensorValueSource;

private:
    LibContext* parent_;
    std::unique_ptr<ControlLawRegistry> registry_;
    ScriptManager* scriptManager_ = nullptr;
};

} // namespace XModel

/*
 * Gives tests a complete framework with fixed answers, so that a derived class needs to override
 * only the methods its case depends on. Checks accept everything, while requirements, costs and
 * object configurations come back default-constructed.
 */
#pragma once

#include "Compiler/Core/DspFramework.h"

#include <memory>
#include <string>

namespace XModel::testsupport {

// A framework that takes every device and object and prices nothing; a
// test overrides what its case is about.
class StubDspFramework : public IDspFramework {
public:
    std::string name() const override { return "Stub"; }
    // Both factory methods return null, so a test whose code uses the created items or bins must
    // override them.
    std::unique_ptr<IGraphItem> createGraphItem(std::shared_ptr<ModelGraph>, DspSettings) override { return nullptr; }
    std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device>, ResourceSet, DspSettings) override
    {
        return nullptr;
    }
    RequirementsPair graphRequirements(const ModelGraph&, DspSettings, bool) override { return {}; }
    RequirementsPair frameworkRequirements(DspSettings) override { return {}; }
    std::string cpuResourceName() const override { return "Cycles Per Second"; }
    // Accepts the device and leaves the text argument as the caller passed it.
    bool validateDevice(const CompileTarget::Device&, std::string&) override { return true; }
    bool canCreateObject(const GraphNode&) override { return true; }
    DspObjectConfig createObjectConfig(const GraphNode&, const DspSettings&) override { return {}; }
    DspCostRecord frameworkCost(DspSettings) override { return {}; }
    DspCostRecord graphCost(const ModelGraph&, DspSettings, bool) override { return {}; }
    DspCostRecord objectCost(const DspSettings&, const DspObjectConfig&) override { return {}; }
};

} // namespace XModel::testsupport

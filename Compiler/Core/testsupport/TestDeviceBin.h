#pragma once

#include "Compiler/Core/DspFramework.h"

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// A bin that takes every item and whose free amounts are the device's
// capacity less the reservation and what `used` says the device's graph
// holds (nothing when `used` is empty).
class TestDeviceBin : public IDeviceBin {
public:
    using Usage = std::function<ResourceSet(const ModelGraph&)>;

    TestDeviceBin(std::shared_ptr<CompileTarget::Device> device, ResourceSet reservation, Usage used)
        : device_(std::move(device)), reservation_(std::move(reservation)), used_(std::move(used))
    {
    }
    std::string name() const override { return device_->name; }
    const std::vector<std::string>& itemNames() const override { return items_; }
    const std::type_info& type() const override { return typeid(TestDeviceBin); }
    int compare(const IDeviceBin&) const override { return kEqual; }
    bool fits(const IGraphItem&, ResourceSet*) const override { return true; }
    bool add(const IGraphItem&) override { return true; }
    void close() override {}
    void finish() override {}
    std::shared_ptr<CompileTarget::Device> device() const override { return device_; }
    ResourceSet capacity() const override { return device_->capacity(); }
    ResourceSet available() const override
    {
        ResourceSet free = capacity() - reservation_;
        return used_ ? free - used_(device_->graph) : free;
    }

private:
    std::shared_ptr<CompileTarget::Device> device_;
    ResourceSet reservation_;
    Usage used_;
    std::vector<std::string> items_;
};

} // namespace XModel::testsupport

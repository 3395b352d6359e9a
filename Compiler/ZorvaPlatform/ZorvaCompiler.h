#pragma once

#include "Compiler/Ryn/DspBackEnds.h"
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"

#include <memory>
#include <string>

namespace zorva {

// The design compiler of the Zorva platform: both RYN back ends over the
// platform's framework. Before packing it limits matrices to 32 inputs and
// outputs and summers to 32 inputs, places every VoIP endpoint and echo
// canceller on a DSP reserved for them (kept out of packing), and drops
// the objects the RYN side cannot make; after packing it compiles the
// ordinary DSPs, then the reserved ones.
class ZorvaCompiler : public XModel::RYNCompiler, public XModel::AecVoipCompiler {
public:
    ZorvaCompiler(std::shared_ptr<XModel::Log::Writer> log, std::shared_ptr<XModel::DataBlockProvider> package);
    ~ZorvaCompiler() override;

protected:
    XModel::IDspFramework& rynFramework() override { return framework_.ryn(); }
    XModel::IDspFramework& aecVoipFramework() override { return framework_.aecVoip(); }
    XModel::IDspFramework& dspFramework() override { return framework_.ryn(); }
    void expandDesign() override;
    bool buildTargets() override;
    void buildTarget() override;
    void compileDsp(const std::string& name, XModel::ModelGraph& graph, XModel::CompileTarget::Device& device,
                    std::ostream& report, XModel::ResourceSet& usage) override;
    bool acceptsDevice(const XModel::CompileTarget::Device& device, std::string& reason) override;
    // The platform's page has no metering-point table.
    void reportMeteringPoints(std::ostream&) override {}

private:
    // False, with the compile failed, when a VoIP graph or an echo canceller
    // finds no device with room.
    bool placeVoip();
    bool placeEchoCancellers();
    bool failPlacement(const char* stage, const std::string& message);

    ZorvaDspFramework framework_;
};

} // namespace zorva

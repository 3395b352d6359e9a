#pragma once

#include "CompilerSurface/Compiler.h"

#include <memory>
#include <string>

namespace XModel::testsupport {

// A compiler for tests of the compile plumbing. Its platform text is a JSON
// object:
//   "usage": [0.425, 0.1]   per-DSP usage, one DSP per entry ("All" is the sum)
//   "names": ["A", "B"]     the DSPs' names, as a platform names its devices
//                           ("DSP" and the index from 0 where none is given)
//   "latency": 96           the statistics' "Latency"
//   "slowMs": 5000          a bin-pack stage that waits this long or until aborted
//   "fail": "text"          the bin-pack stage throws this text
//   "succeed": false        the compile completes but does not succeed
// Text that is not such an object fails to load as a platform. It reads
// "/ExpandedDesignGraph", writes statistics, resources, its version and the
// result blocks a deployment package carries.
class StandInCompiler : public Compiler {
public:
    using Compiler::Compiler;
    static constexpr const char* kVersion = "1.2.3-standin";

    bool compileExpandedGraph() override;
    std::string versionText() const override { return kVersion; }

    // The number of nodes the last compile read from the design graph.
    std::size_t designNodes() const { return designNodes_; }

private:
    std::size_t designNodes_ = 0;
};

} // namespace XModel::testsupport

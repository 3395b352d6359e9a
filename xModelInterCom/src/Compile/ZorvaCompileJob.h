#pragma once

#include "Compile/CompileJob.h"

namespace ZorvaInterCom {

// The library's own compile job: the Zorva platform's compiler over the
// job's log and blocks, with block size 32.
class ZorvaCompileJob : public XModelInterCom::CompileJob {
public:
    using CompileJob::CompileJob;
    void createCompiler() override;
};

class ZorvaCompileJobFactory : public XModelInterCom::ICompileJobFactory {
public:
    std::shared_ptr<XModelInterCom::CompileJob> create(XModel::ICDevice& device, std::int32_t deviceHandle) override;
};

} // namespace ZorvaInterCom

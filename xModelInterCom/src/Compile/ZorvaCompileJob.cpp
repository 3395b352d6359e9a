#include "Compile/ZorvaCompileJob.h"

#include "Compiler/ZorvaPlatform/ZorvaCompiler.h"
#include "Host/StreamLogWriter.h"
#include "Storage/MemDataBlockProvider.h"

namespace ZorvaInterCom {

void ZorvaCompileJob::createCompiler()
{
    compiler = std::make_shared<zorva::ZorvaCompiler>(log, blocks);
    compiler->setBlockSize(32);
}

std::shared_ptr<XModelInterCom::CompileJob> ZorvaCompileJobFactory::create(XModel::ICDevice& device,
                                                                           std::int32_t deviceHandle)
{
    return std::make_shared<ZorvaCompileJob>(device, deviceHandle);
}

} // namespace ZorvaInterCom

// A compile job end to end: a platform description and a design graph, as
// a host's job hands them to the platform's compiler in its package (the
// platform text, then a line "%%", then the design graph document). Any
// bytes end the compile refused, Failed with a reason, or Completed: never
// still Idle or Compiling, and true exactly when it completed.
#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/Compiler.h"
#include "Compiler/ZorvaPlatform/ZorvaCompiler.h"
#include "Log/Log.h"
#include "Storage/MemDataBlockProvider.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

[[noreturn]] void broken(const char* what, const std::string& reason)
{
    std::fprintf(stderr, "compile job: %s (reason \"%s\")\n", what, reason.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A compile of every input must end well within the fuzzing timeout:
    // larger designs are the benchmarks' matter, and the platform and graph
    // readers have targets of their own up to their caps.
    if (size > (64u << 10))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string separator = "\n%%\n";
    const std::size_t split = text.find(separator);
    // No design is no job: prepare always stores one.
    if (split == std::string::npos || split + separator.size() == text.size())
        return 0;
    auto package = std::make_shared<XModel::MemDataBlockProvider>();
    package->writeBlockFromString(XModel::dataBlockKeyPlatformFile(), text.substr(0, split));
    package->writeBlockFromString(XModel::dataBlockKeyExpandedDesignGraph(), text.substr(split + separator.size()));
    auto compiler = std::make_shared<zorva::ZorvaCompiler>(std::make_shared<XModel::Log::NullLogWriter>(), package);
    compiler->setBlockSize(32);
    bool completed = false;
    try {
        completed = compiler->compileExpandedGraph();
    } catch (const std::exception&) {
        // A design document the reader refuses: the job's export answers
        // false.
        return 0;
    }
    const std::int32_t state = compiler->state();
    const std::string reason = compiler->reason();
    if (completed != (state == XModel::Compiler::Completed))
        broken(completed ? "true without completing" : "false although completed", reason);
    if (state == XModel::Compiler::Failed && reason.empty())
        broken("failed without a reason", reason);
    if (state != XModel::Compiler::Completed && state != XModel::Compiler::Failed && state != XModel::Compiler::Idle)
        broken("ended neither completed nor failed", reason);
    // A read design is compiled against the platform: the job never stays
    // Idle, whatever the platform text holds.
    if (state == XModel::Compiler::Idle)
        broken("still idle after its compile", reason);
    return 0;
}

#include "BridgeService.h"
#include "ServiceEntry.h"

#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Blocks of this size and more (a client's message, a reply, a file
    // part) get pages of their own, which go back to the system when they
    // are freed. The allocator would otherwise raise the threshold after
    // each such free and serve the next ones from its heap, which keeps
    // what an attack made it take.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // The service object exists before any argument is looked at.
    IServiceEvents* service = BridgeService::GetInstance();
    // Every way out of RunCommandLine has stopped the engine (its key making
    // joined) and joined the loop's thread, so the ordinary end of the
    // process - static destructors and the libraries' exit handlers - runs
    // with no thread of ours beside it.
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), *service,
                          [service](const std::string& name) { return RunAsService(name, *service); });
}

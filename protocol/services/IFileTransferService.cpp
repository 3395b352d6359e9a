#include "services/IFileTransferService.h"

#include "messages/CommandWords.h"

namespace Quintrel {

bool IFileTransferService::IsTransferCommand(const std::string& word)
{
    return CommandWords::IsTransferRouted(word);
}

} // namespace Quintrel

#pragma once

#include "messages/QntlExport.h"
#include "discovery/IServiceBase.h"

#include <string>

namespace Quintrel {

class Socket;

// "ls", "rls" and "cd": walking the tree of a device's store like a folder
// tree. The senders write the path as given; the device resolves it against
// its current folder.
class QNTL_API IFolderNavigatorService : public IServiceBase {
public:
    ~IFolderNavigatorService() override = default;

    // Nothing with a null path or a null socket.
    virtual void SendCd(Socket* socket, const char* path) = 0;
    virtual void SendLs(Socket* socket, const char* path) = 0;
    virtual void SendRls(Socket* socket, const char* path) = 0;

    // Listing texts of an already resolved path of the own store: an array
    // of {"path","value"} objects, or {"error":"Path not found."}.
    virtual std::string ProcessLsCmd(const char* path) = 0;
    virtual std::string ProcessRlsCmd(const char* path) = 0;
};

} // namespace Quintrel

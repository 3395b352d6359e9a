#pragma once

#include "discovery/IServiceBase.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Quintrel {

class MessageForwardInfo;
class Socket;

// The "exec" service: the general command channel. On a device it hands
// each request to the program's callback of the matching argument form; on
// a controller it sends the requests (the replies reach handlers connected
// to "exec").
class QNTL_API ICommandInterfaceService : public IServiceBase {
public:
    using NamedArgs = std::map<std::string, std::string>;
    using OrderedArgs = std::vector<std::string>;

    // Each callback gets the path, the command, the arguments and an empty
    // result text to fill; true means the command succeeded. The "source"
    // forms also get the handle of the connection the request came on.
    using ExecCallback =
        std::function<bool(const std::string& path, const std::string& command, const NamedArgs& args,
                           std::string& result)>;
    using ExecListCallback =
        std::function<bool(const std::string& path, const std::string& command, const OrderedArgs& args,
                           std::string& result)>;
    using ExecTextCallback =
        std::function<bool(const std::string& path, const std::string& command, const std::string& args,
                           std::string& result)>;
    using ExecSourceCallback = std::function<bool(void* source, const std::string& path, const std::string& command,
                                                  const NamedArgs& args, std::string& result)>;
    using ExecSourceListCallback =
        std::function<bool(void* source, const std::string& path, const std::string& command, const OrderedArgs& args,
                           std::string& result)>;
    using ExecSourceTextCallback =
        std::function<bool(void* source, const std::string& path, const std::string& command, const std::string& args,
                           std::string& result)>;

    // An empty callback clears the slot. The setters may be called from any
    // thread: the change is made on the engine's loop thread.
    virtual void SetExecCallback(ExecCallback callback) = 0;
    virtual void SetExecListCallback(ExecListCallback callback) = 0;
    virtual void SetExecTextCallback(ExecTextCallback callback) = 0;
    virtual void SetExecSourceCallback(ExecSourceCallback callback) = 0;
    virtual void SetExecSourceListCallback(ExecSourceListCallback callback) = 0;
    virtual void SetExecSourceTextCallback(ExecSourceTextCallback callback) = 0;

    // An "exec" request on the socket; empty arguments and an empty request
    // id are left out. Text arguments that parse as JSON travel as JSON.
    virtual void SendExec(Socket* socket, const char* path, const char* command, const std::string& args,
                          const MessageForwardInfo& info, const std::string& requestId) = 0;
    virtual void SendExec(Socket* socket, const char* path, const char* command, const NamedArgs& args,
                          const MessageForwardInfo& info, const std::string& requestId) = 0;
    virtual void SendExec(Socket* socket, const char* path, const char* command, const OrderedArgs& args,
                          const MessageForwardInfo& info, const std::string& requestId) = 0;
    // A "cancelputfile" reply holding only "error", without routing header.
    virtual void SendCancelPutFile(Socket* socket, const char* error) = 0;
};

} // namespace Quintrel

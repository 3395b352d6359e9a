#pragma once

#include "messages/MessageSignalData.h"
#include "messages/QntlExport.h"
#include "discovery/IServiceBase.h"
#include "discovery/ObservableSignal.h"

namespace Quintrel {

class MessageForwardInfo;
class ObjectParamContainer;
class Socket;

// Multi-value "get" and "set": the device side answers them from its store,
// the controller side sends them for one parameter or a whole tree.
class QNTL_API IFolderModificationService : public IServiceBase {
public:
    ~IFolderModificationService() override = default;

    // Kept for the layout of the interface; they do nothing.
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;

    // One parameter; nothing without a path (or, for a set, a value text).
    virtual void SendMultiGet(Socket* socket, const char* path, bool structureCheck, const char* format) = 0;
    virtual void SendMultiSet(Socket* socket, const char* path, const char* value, bool structureCheck,
                              const char* format) = 0;
    // A whole tree, with the routing information of the target device.
    virtual void SendMultiSetValue(Socket* socket, ObjectParamContainer& objects, const MessageForwardInfo& route,
                                   bool structureCheck) = 0;
    virtual void SendMultiGetValue(Socket* socket, ObjectParamContainer& objects, const MessageForwardInfo& route,
                                   bool structureCheck) = 0;

    virtual ObservableSignal<MessageSignalData>& GetGetSignal() = 0;
    virtual ObservableSignal<MessageSignalData>& GetSetSignal() = 0;

    // Answers one received "get" or "set" request.
    virtual void ProcessGetSetValue(MessageSignalData& data) = 0;
};

} // namespace Quintrel

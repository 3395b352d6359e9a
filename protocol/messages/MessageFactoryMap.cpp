#include "messages/MessageFactoryMap.h"

#include "messages/Authenticate.h"
#include "messages/BlockTransfer.h"
#include "messages/cancelPutFile.h"
#include "messages/DelFile.h"
#include "messages/Disco.h"
#include "messages/ErrorReply.h"
#include "messages/EventCommand.h"
#include "messages/ExecCommand.h"
#include "messages/FirmwareUpdateMode.h"
#include "messages/FreeSpace.h"
#include "messages/GetDeviceState.h"
#include "messages/GetFile.h"
#include "messages/GetPreset.h"
#include "messages/Goodbye.h"
#include "messages/Identify.h"
#include "messages/ListCommand.h"
#include "messages/ListFiles.h"
#include "messages/ListFolder.h"
#include "messages/Locate.h"
#include "messages/LogRow.h"
#include "messages/MKDIR.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiPublishValue.h"
#include "messages/MultiSetValue.h"
#include "messages/NavigateFolder.h"
#include "messages/PollSubscription.h"
#include "messages/PutFile.h"
#include "messages/Reboot.h"
#include "messages/RecurseFolder.h"
#include "messages/RMDIR.h"
#include "messages/SendDiscoMsg.h"
#include "messages/SetIP.h"
#include "messages/SetVerificationCode.h"
#include "messages/StartTLS.h"
#include "messages/SubLog.h"
#include "messages/Subscribe.h"
#include "messages/SubscribeEvent.h"
#include "messages/SubscribePoll.h"
#include "messages/UnsubLog.h"
#include "messages/Unsubscribe.h"
#include "messages/UnsubscribeEvent.h"
#include "messages/UnsubscribePoll.h"

#include <exception>
#include <new>

namespace Quintrel {

namespace {

// A failed construction is reported as null, never as an exception: the
// receiver turns it into an error reply.
template <class T>
Message* Make()
{
    try {
        return new T;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The multi-value words that answer pending requests by structure.
template <class T>
Message* MakeWithStructureCheck()
{
    try {
        return new T(true);
    } catch (const std::exception&) {
        return nullptr;
    }
}

struct Word {
    const char* word;
    MessageCreateFunction create;
};

const Word Words[] = {
    {"authenticate", &Make<Authenticate>},
    {"block", &Make<BlockTransfer>},
    {"cancelputfile", &Make<cancelPutFile>},
    {"cd", &Make<NavigateFolder>},
    {"deletefile", &Make<DelFile>},
    {"disco", &Make<Disco>},
    {"error", &Make<ErrorReply>},
    {"event", &Make<EventCommand>},
    {"exec", &Make<ExecCommand>},
    {"freespace", &Make<FreeSpace>},
    {"fwupdate", &Make<FirmwareUpdateMode>},
    {"get", &MakeWithStructureCheck<MultiGetValue>},
    {"getdevicestate", &Make<GetDeviceState>},
    {"getfile", &Make<GetFile>},
    {"getpresetinfo", &Make<GetPreset>},
    {"goodbye", &Make<Goodbye>},
    {"identify", &Make<Identify>},
    {"list", &Make<ListCommand>},
    {"listfiles", &Make<ListFiles>},
    {"locate", &Make<Locate>},
    {"log", &Make<LogRow>},
    {"ls", &Make<ListFolder>},
    {"mkdir", &Make<MKDIR>},
    {"poll", &Make<PollSubscription>},
    {"publish", &MakeWithStructureCheck<MultiPublishValue>},
    {"putfile", &Make<PutFile>},
    {"reboot", &Make<Reboot>},
    {"rls", &Make<RecurseFolder>},
    {"rmdir", &Make<RMDIR>},
    {"senddisco", &Make<SendDiscoMsg>},
    {"set", &MakeWithStructureCheck<MultiSetValue>},
    {"setip", &Make<SetIP>},
    {"setverificationcode", &Make<SetVerificationCode>},
    {"starttls", &Make<StartTLS>},
    {"sublog", &Make<SubLog>},
    {"subscribe", &Make<Subscribe>},
    {"subscribeevent", &Make<SubscribeEvent>},
    {"subscribepoll", &Make<SubscribePoll>},
    {"unsublog", &Make<UnsubLog>},
    {"unsubscribe", &Make<Unsubscribe>},
    {"unsubscribeevent", &Make<UnsubscribeEvent>},
    {"unsubscribepoll", &Make<UnsubscribePoll>},
};

const std::map<std::string, MessageCreateFunction>& Functions()
{
    static const std::map<std::string, MessageCreateFunction> functions = [] {
        std::map<std::string, MessageCreateFunction> m;
        for (const auto& w : Words)
            m.emplace(w.word, w.create);
        return m;
    }();
    return functions;
}

// Built during static initialisation so the table is complete before any
// thread of a program can reach it.
const bool TablesBuilt = (MessageFactoryMap::Map(), true);

} // namespace

const std::map<std::string, MessageFactoryMap::Factory>& MessageFactoryMap::Map()
{
    static const std::map<std::string, Factory> map = [] {
        std::map<std::string, Factory> m;
        for (const auto& [word, create] : Functions())
            m.emplace(word, Factory(create));
        return m;
    }();
    return map;
}

MessageCreateFunction MessageFactoryMap::Find(const std::string& word)
{
    const auto& functions = Functions();
    const auto it = functions.find(word);
    return it == functions.end() ? nullptr : it->second;
}

Message* MessageFactoryMap::Create(const std::string& word)
{
    const MessageCreateFunction create = Find(word);
    return create ? create() : nullptr;
}

} // namespace Quintrel

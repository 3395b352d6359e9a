#include "messages/CommandWords.h"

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

#include <algorithm>
#include <exception>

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

using O = WordOwner;

// {word, class, owner, in the owner's word map, gate exemption, handed to
// the transfer service}
constexpr CommandWord Rows[] = {
    {"authenticate", &Make<Authenticate>, O::Discovery, true, GateExemptOnConnection, false},
    {"block", &Make<BlockTransfer>, O::FileTransfer, false, GateNotExempt, true},
    {"cancelputfile", &Make<cancelPutFile>, O::FileTransfer, false, GateNotExempt, true},
    {"cd", &Make<NavigateFolder>, O::FolderNavigator, true, GateNotExempt, false},
    {"deletefile", &Make<DelFile>, O::FileTransfer, true, GateNotExempt, true},
    {"disco", &Make<Disco>, O::Discovery, true, GateExemptOnConnection | GateExemptAsDatagram, false},
    {"error", &Make<ErrorReply>, O::Engine, true, GateNotExempt, false},
    {"event", &Make<EventCommand>, O::EventSubscriptions, true, GateNotExempt, false},
    {"exec", &Make<ExecCommand>, O::CommandInterface, true, GateNotExempt, false},
    {"freespace", &Make<FreeSpace>, O::FileTransfer, true, GateNotExempt, true},
    {"fwupdate", &Make<FirmwareUpdateMode>, O::FileTransfer, true, GateNotExempt, false},
    {"get", &MakeWithStructureCheck<MultiGetValue>, O::FolderModification, true, GateNotExempt, false},
    {"getdevicestate", &Make<GetDeviceState>, O::DeviceState, true, GateNotExempt, false},
    {"getfile", &Make<GetFile>, O::FileTransfer, false, GateNotExempt, true},
    {"getpresetinfo", &Make<GetPreset>, O::DeviceState, true, GateNotExempt, false},
    {"goodbye", &Make<Goodbye>, O::Discovery, true, GateNotExempt, false},
    {"identify", &Make<Identify>, O::Discovery, true, GateExemptAsDatagram, false},
    {"list", &Make<ListCommand>, O::ListRouter, true, GateNotExempt, false},
    {"listfiles", &Make<ListFiles>, O::FileTransfer, true, GateNotExempt, true},
    {"locate", &Make<Locate>, O::Discovery, true, GateExemptAsDatagram, false},
    {"log", &Make<LogRow>, O::Subscriptions, true, GateNotExempt, false},
    {"ls", &Make<ListFolder>, O::FolderNavigator, true, GateNotExempt, false},
    {"mkdir", &Make<MKDIR>, O::FileTransfer, true, GateNotExempt, true},
    {"poll", &Make<PollSubscription>, O::Subscriptions, true, GateNotExempt, false},
    {"publish", &MakeWithStructureCheck<MultiPublishValue>, O::Subscriptions, true, GateNotExempt, false},
    {"putfile", &Make<PutFile>, O::FileTransfer, false, GateNotExempt, true},
    {"reboot", &Make<Reboot>, O::Discovery, true, GateNotExempt, false},
    {"rls", &Make<RecurseFolder>, O::FolderNavigator, true, GateNotExempt, false},
    {"rmdir", &Make<RMDIR>, O::FileTransfer, true, GateNotExempt, true},
    {"senddisco", &Make<SendDiscoMsg>, O::Discovery, true, GateExemptAsDatagram, false},
    {"set", &MakeWithStructureCheck<MultiSetValue>, O::FolderModification, true, GateNotExempt, false},
    {"setip", &Make<SetIP>, O::DeviceState, true, GateNotExempt, false},
    {"setverificationcode", &Make<SetVerificationCode>, O::Discovery, true, GateExemptOnConnection, false},
    {"starttls", &Make<StartTLS>, O::Discovery, true, GateExemptOnConnection, false},
    {"sublog", &Make<SubLog>, O::Subscriptions, true, GateNotExempt, false},
    {"subscribe", &Make<Subscribe>, O::Subscriptions, true, GateNotExempt, false},
    {"subscribeevent", &Make<SubscribeEvent>, O::EventSubscriptions, true, GateNotExempt, false},
    {"subscribepoll", &Make<SubscribePoll>, O::Subscriptions, true, GateNotExempt, false},
    {"unsublog", &Make<UnsubLog>, O::Subscriptions, true, GateNotExempt, false},
    {"unsubscribe", &Make<Unsubscribe>, O::Subscriptions, true, GateNotExempt, false},
    {"unsubscribeevent", &Make<UnsubscribeEvent>, O::EventSubscriptions, true, GateNotExempt, false},
    {"unsubscribepoll", &Make<UnsubscribePoll>, O::Subscriptions, true, GateNotExempt, false},
};

static_assert(std::is_sorted(std::begin(Rows), std::end(Rows),
                             [](const CommandWord& a, const CommandWord& b) { return a.word < b.word; }),
              "the rows stay in byte order of the word, so Find can search them");

} // namespace

std::span<const CommandWord> CommandWords::All()
{
    return Rows;
}

const CommandWord* CommandWords::Find(std::string_view word)
{
    const auto it = std::lower_bound(std::begin(Rows), std::end(Rows), word,
                                     [](const CommandWord& row, std::string_view w) { return row.word < w; });
    return it != std::end(Rows) && it->word == word ? &*it : nullptr;
}

bool CommandWords::PassesGateUnauthenticated(std::string_view word, GateExemption how)
{
    const CommandWord* row = Find(word);
    return row && (row->gateExempt & how) != 0;
}

bool CommandWords::IsTransferRouted(std::string_view word)
{
    const CommandWord* row = Find(word);
    return row && row->transferRouted;
}

} // namespace Quintrel

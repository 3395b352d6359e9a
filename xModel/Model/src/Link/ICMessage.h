#pragma once

#include "Link/ValueWithMembers.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace XModel {

// A link record: one request, reply, notification or host event between a
// simulated device and its peers, named by its command word. Records are
// plain structures without virtual operations; each kind is made as its
// concrete type under a shared pointer, which is then converted to one to
// the base for queuing, so that the last owner destroys the concrete kind.
// A queued record is never changed.
//
// Each kind lists its fields once, in order, with their key names
// (`fields()`); the binary form writes them in that order without names and
// the JSON form writes them under those names in the same order.
struct ICMessage {
    std::string tag;
};

using ICMessagePtr = std::shared_ptr<ICMessage>;

// One (key name, member) pair of a record kind's field list.
template <class Record, class T>
struct LinkField {
    using Type = T;
    const char* name;
    T Record::*member;
};

template <class Record, class T>
constexpr LinkField<Record, T> linkField(const char* name, T Record::*member)
{
    return {name, member};
}

// Views of a parameter's value that get, set, subscribe and publish carry.
enum LinkValueFormat : std::int32_t { FormatVariant = 0, FormatNorm = 1, FormatNumber = 2, FormatString = 3 };
// "variant", "norm", "number", "string", or "unknown" for any other number.
const char* linkFormatName(std::int32_t format);

namespace detail {
template <class Self>
struct LinkRecord : ICMessage {
    LinkRecord() { tag = std::string(Self::kTag); }
};
} // namespace detail

#define XMODEL_LINK_RECORD(Name, word)                                                                                 \
    struct Name : detail::LinkRecord<Name> {                                                                           \
        static constexpr std::string_view kTag = word;
#define XMODEL_LINK_FIELDS(...)                                                                                        \
    static constexpr auto fields()                                                                                     \
    {                                                                                                                  \
        using R = Self;                                                                                                \
        return std::make_tuple(linkField("tag", &R::tag) __VA_OPT__(, ) __VA_ARGS__);                                  \
    }                                                                                                                  \
    }
#define XMODEL_F(key, member) linkField(key, &R::member)

// Requests and their replies.
XMODEL_LINK_RECORD(ICMessageGet, "get")
    using Self = ICMessageGet;
    std::string path;
    std::int32_t format = 0;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format));

XMODEL_LINK_RECORD(ICMessageGetRsp, "@get")
    using Self = ICMessageGetRsp;
    std::string path;
    std::int32_t format = 0;
    ValueWithMembers value;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format), XMODEL_F("value", value));

XMODEL_LINK_RECORD(ICMessageSet, "set")
    using Self = ICMessageSet;
    std::string path;
    std::int32_t format = 0;
    ValueWithMembers value;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format), XMODEL_F("value", value));

XMODEL_LINK_RECORD(ICMessageSetRsp, "@set")
    using Self = ICMessageSetRsp;
    std::string path;
    std::int32_t format = 0;
    ValueWithMembers value;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format), XMODEL_F("value", value));

XMODEL_LINK_RECORD(ICMessageSubscribe, "subscribe")
    using Self = ICMessageSubscribe;
    std::string path;
    std::int32_t format = 0;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format));

XMODEL_LINK_RECORD(ICMessageSubscribeRsp, "@subscribe")
    using Self = ICMessageSubscribeRsp;
    std::string path;
    std::int32_t format = 0;
    ValueWithMembers value;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format), XMODEL_F("value", value));

XMODEL_LINK_RECORD(ICMessageUnsubscribe, "unsubscribe")
    using Self = ICMessageUnsubscribe;
    std::string path;
    std::int32_t format = 0;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format));

XMODEL_LINK_RECORD(ICMessageUnsubscribeRsp, "@unsubscribe")
    using Self = ICMessageUnsubscribeRsp;
    std::string path;
    std::int32_t format = 0;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format));

// The notification of a subscribed parameter's new value.
XMODEL_LINK_RECORD(ICMessagePublish, "publish")
    using Self = ICMessagePublish;
    std::string path;
    std::int32_t format = 0;
    ValueWithMembers value;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("format", format), XMODEL_F("value", value));

// Decoded but never sent or dispatched.
XMODEL_LINK_RECORD(ICMessagePublishRsp, "@publish")
    using Self = ICMessagePublishRsp;
XMODEL_LINK_FIELDS();

XMODEL_LINK_RECORD(ICMessageExec, "exec")
    using Self = ICMessageExec;
    std::string path;
    std::string command;
    MDString args;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("command", command), XMODEL_F("args", args));

XMODEL_LINK_RECORD(ICMessageExecRsp, "@exec")
    using Self = ICMessageExecRsp;
    std::string error;
XMODEL_LINK_FIELDS(XMODEL_F("error", error));

XMODEL_LINK_RECORD(ICMessageListFile, "listfiles")
    using Self = ICMessageListFile;
    std::string path;
XMODEL_LINK_FIELDS(XMODEL_F("path", path));

XMODEL_LINK_RECORD(ICMessageListFileRsp, "@listfiles")
    using Self = ICMessageListFileRsp;
    std::string path;
    MDString files;
    std::string error;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("files", files), XMODEL_F("error", error));

XMODEL_LINK_RECORD(ICMessageDeleteFile, "deletefile")
    using Self = ICMessageDeleteFile;
    std::string path;
XMODEL_LINK_FIELDS(XMODEL_F("path", path));

XMODEL_LINK_RECORD(ICMessageDeleteFileRsp, "@deletefile")
    using Self = ICMessageDeleteFileRsp;
    std::string error;
XMODEL_LINK_FIELDS(XMODEL_F("error", error));

XMODEL_LINK_RECORD(ICMessageGetFile, "getfile")
    using Self = ICMessageGetFile;
    std::string path;
    std::string state;
    std::uint64_t blocksize = 0;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("state", state), XMODEL_F("blocksize", blocksize));

XMODEL_LINK_RECORD(ICMessageGetFileRsp, "@getfile")
    using Self = ICMessageGetFileRsp;
    ICMessageGetFileRsp() = default;
    explicit ICMessageGetFileRsp(std::string failure) : error(std::move(failure)) {}
    std::uint64_t length = 0;
    std::uint64_t blocksize = 0;
    std::string error;
XMODEL_LINK_FIELDS(XMODEL_F("length", length), XMODEL_F("blocksize", blocksize), XMODEL_F("error", error));

XMODEL_LINK_RECORD(ICMessagePutFile, "putfile")
    using Self = ICMessagePutFile;
    std::string path;
    std::string state;
    std::uint64_t length = 0;
    std::uint64_t blocksize = 0;
XMODEL_LINK_FIELDS(XMODEL_F("path", path), XMODEL_F("state", state), XMODEL_F("length", length),
                   XMODEL_F("blocksize", blocksize));

XMODEL_LINK_RECORD(ICMessagePutFileRsp, "@putfile")
    using Self = ICMessagePutFileRsp;
    std::uint64_t blocksize = 0;
    std::string error;
XMODEL_LINK_FIELDS(XMODEL_F("blocksize", blocksize), XMODEL_F("error", error));

// File blocks, in both directions of a transfer.
XMODEL_LINK_RECORD(ICMessageBlock, "block")
    using Self = ICMessageBlock;
    ICMessageBlock() = default;
    ICMessageBlock(std::uint64_t number, const unsigned char* bytes, std::size_t count)
        : blockno(number), data(bytes, static_cast<std::uint32_t>(count))
    {
    }
    std::uint64_t blockno = 0;
    MBlock data;
XMODEL_LINK_FIELDS(XMODEL_F("blockno", blockno), XMODEL_F("data", data));

XMODEL_LINK_RECORD(ICMessageBlockRsp, "@block")
    using Self = ICMessageBlockRsp;
    ICMessageBlockRsp() = default;
    explicit ICMessageBlockRsp(std::uint64_t number) : blockno(number) {}
    std::uint64_t blockno = 0;
    std::string error;
XMODEL_LINK_FIELDS(XMODEL_F("blockno", blockno), XMODEL_F("error", error));

// Host events, made by the device queue from the host's connection reports.
XMODEL_LINK_RECORD(ICMessageOnAccept, "onAccept")
    using Self = ICMessageOnAccept;
    std::string source;
XMODEL_LINK_FIELDS(XMODEL_F("source", source));

XMODEL_LINK_RECORD(ICMessageOnClose, "onClose")
    using Self = ICMessageOnClose;
XMODEL_LINK_FIELDS();

XMODEL_LINK_RECORD(ICMessageOnCloseAll, "onCloseAll")
    using Self = ICMessageOnCloseAll;
XMODEL_LINK_FIELDS();

XMODEL_LINK_RECORD(ICMessageOnConnection, "onConnection")
    using Self = ICMessageOnConnection;
    std::string destination;
XMODEL_LINK_FIELDS(XMODEL_F("destination", destination));

XMODEL_LINK_RECORD(ICMessageOnConnectionError, "onConnectionError")
    using Self = ICMessageOnConnectionError;
    std::int32_t error = 0;
    std::string destination;
XMODEL_LINK_FIELDS(XMODEL_F("error", error), XMODEL_F("destination", destination));

XMODEL_LINK_RECORD(ICMessageOnDeviceDiscovery, "onDeviceDiscovery")
    using Self = ICMessageOnDeviceDiscovery;
    std::string device;
    bool added = false;
XMODEL_LINK_FIELDS(XMODEL_F("device", device), XMODEL_F("added", added));

// Known to the decoders, sent and dispatched by no part of the system.
XMODEL_LINK_RECORD(ICMessageConnect, "connect")
    using Self = ICMessageConnect;
    std::string source;
    std::string destination;
XMODEL_LINK_FIELDS(XMODEL_F("source", source), XMODEL_F("destination", destination));

XMODEL_LINK_RECORD(ICMessageClose, "close")
    using Self = ICMessageClose;
XMODEL_LINK_FIELDS();

XMODEL_LINK_RECORD(ICMessageCloseAll, "closeAll")
    using Self = ICMessageCloseAll;
    std::string device;
XMODEL_LINK_FIELDS(XMODEL_F("device", device));

#undef XMODEL_F
#undef XMODEL_LINK_FIELDS
#undef XMODEL_LINK_RECORD

// Whether the record is one of the host's connection events ("onAccept",
// "onClose", "onCloseAll", "onConnection", "onConnectionError",
// "onDeviceDiscovery"). Such records are made only from the host's own
// calls: one decoded from received bytes would let a peer open the accept
// gate for itself or stop the device's worker for every connection.
bool isHostEventRecord(const ICMessage& record);

// Every record kind, in the order of the record table.
template <class... Kinds>
struct LinkKindList {
    static constexpr std::size_t size = sizeof...(Kinds);
    template <class F>
    static void each(F&& f)
    {
        (f(std::type_identity<Kinds>{}), ...);
    }
};

using LinkRecordKinds =
    LinkKindList<ICMessageGet, ICMessageGetRsp, ICMessageSet, ICMessageSetRsp, ICMessageSubscribe,
                 ICMessageSubscribeRsp, ICMessageUnsubscribe, ICMessageUnsubscribeRsp, ICMessagePublish,
                 ICMessagePublishRsp, ICMessageGetFile, ICMessageGetFileRsp, ICMessagePutFile, ICMessagePutFileRsp,
                 ICMessageBlock, ICMessageBlockRsp, ICMessageListFile, ICMessageListFileRsp, ICMessageDeleteFile,
                 ICMessageDeleteFileRsp, ICMessageExec, ICMessageExecRsp, ICMessageConnect, ICMessageClose,
                 ICMessageCloseAll, ICMessageOnAccept, ICMessageOnClose, ICMessageOnCloseAll, ICMessageOnConnection,
                 ICMessageOnConnectionError, ICMessageOnDeviceDiscovery>;

// Calls f(name, member) for each field of the record, the tag first.
template <class Record, class F>
void forEachLinkField(Record& record, F&& f)
{
    using Plain = std::remove_const_t<Record>;
    std::apply([&](const auto&... field) { (f(field.name, record.*(field.member)), ...); }, Plain::fields());
}

// The hash the decoders select a record kind by: the FNV-1a step with its
// 32-bit constants carried out in 64 bits, each byte sign-extended first.
constexpr std::uint64_t linkTagHash(std::string_view tag)
{
    std::uint64_t hash = 0x811C9DC5u;
    for (char c : tag) {
        hash ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
        hash *= 0x01000193u;
    }
    return hash;
}

// A new default record of the kind whose tag word has the hash of `tag`; an
// empty pointer for an empty tag or one that names no kind. `read` then
// fills the record, the tag again included: it is called with the concrete
// record.
//
// The hash alone does not name a kind: other texts share a word's hash
// ("@s\x8b\x9cscribe" that of "@subscribe"), and a JSON object may hold a
// second "tag". Handlers pick a record's kind by its tag text, so a record
// whose tag is not its kind's own word is dropped here, before anything
// could take it for another kind.
template <class Reader>
ICMessagePtr makeLinkRecord(std::string_view tag, Reader&& read)
{
    ICMessagePtr made;
    if (tag.empty())
        return made;
    const std::uint64_t hash = linkTagHash(tag);
    bool selected = false;
    LinkRecordKinds::each([&]<class Kind>(std::type_identity<Kind>) {
        constexpr std::uint64_t kindHash = linkTagHash(Kind::kTag);
        if (selected || kindHash != hash)
            return;
        selected = true;
        auto record = std::make_shared<Kind>();
        read(*record);
        if (record->tag == Kind::kTag)
            made = std::move(record);
    });
    return made;
}

// Calls f with the record as its concrete kind, found by its tag word; false
// when the tag names no kind. Records are made only as their own kind with
// their own word, which is what makes the cast sound.
template <class Record, class F>
bool visitLinkRecord(Record& record, F&& f)
{
    using Base = std::conditional_t<std::is_const_v<Record>, const ICMessage, ICMessage>;
    Base& base = record;
    bool found = false;
    LinkRecordKinds::each([&]<class Kind>(std::type_identity<Kind>) {
        if (!found && base.tag == Kind::kTag) {
            found = true;
            using Target = std::conditional_t<std::is_const_v<Record>, const Kind, Kind>;
            f(static_cast<Target&>(base));
        }
    });
    return found;
}

} // namespace XModel

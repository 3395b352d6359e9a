#pragma once

#include "Link/LinkAdapters.h"
#include "Link/LinkSubscriptions.h"
#include "Structure/Devices/Device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace XModel {

class DataBlockProvider;
class ModelObject;
class QuintrelPathUtils;

// A device's server side: answers the get, set, subscribe, unsubscribe and
// exec requests of the connections the host accepted for it, and publishes
// changed parameters to their subscribers. Every read and write is made as
// the library's administrator. Replies go to the connection the request came
// on; publishes to the subscription's connection.
//
// It also serves the device's data blocks as files: block-wise reads
// ("getfile") and writes ("putfile"), one transfer per connection at a time,
// listings and deletion. A write gathers the peer's bytes apart from the
// store and replaces the named block only at its end, and only when the
// bytes received are the length announced, so a broken transfer leaves the
// old block whole. A "block" or "@block" on a connection without a transfer
// of this side belongs to the device's client side and is handed on to it.
//
// Thread contract: no lock of its own. Requests come on the device's worker
// with the device's mutex held; publishes come on whatever thread changes a
// parameter, which holds the same mutex.
//
// Bounds, each a property of the device's top object with a default: equal
// subscriptions of one connection (same path and format) beyond
// "XModel.Link.MaxDuplicateSubscriptions" are answered "subscription-limit"
// and not kept; a "putfile" that would make the store hold more than
// "XModel.Link.MaxFileStoreBytes" together with the writes running on other
// connections is refused "file store full" at its "begin", and again at its
// end when the store grew meanwhile.
class SimulationServerAdapter : public IServerAdapter, public DeviceListener {
public:
    static constexpr const char* kMaxDuplicateSubscriptionsSetting = "XModel.Link.MaxDuplicateSubscriptions";
    static constexpr std::uint64_t kDefaultMaxDuplicateSubscriptions = 64;
    static constexpr const char* kMaxFileStoreBytesSetting = "XModel.Link.MaxFileStoreBytes";
    static constexpr std::uint64_t kDefaultMaxFileStoreBytes = std::uint64_t{256} << 20;

    SimulationServerAdapter(Device& device, std::int32_t handle);
    ~SimulationServerAdapter() override;
    SimulationServerAdapter(const SimulationServerAdapter&) = delete;
    SimulationServerAdapter& operator=(const SimulationServerAdapter&) = delete;

    bool close(std::int32_t connection) override;
    void onClose(std::int32_t connection) override;
    void onAccept(std::int32_t connection, std::string source) override;
    void get(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void set(std::int32_t connection, const std::string& path, std::int32_t format,
             const ValueWithMembers& value) override;
    void subscribe(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void exec(std::int32_t connection, const std::string& path, const std::string& command,
              const MDString& args) override;
    void listFiles(std::int32_t connection, const std::string& path) override;
    void deleteFile(std::int32_t connection, const std::string& path) override;
    void getFile(std::int32_t connection, const std::string& path, const std::string& state,
                 std::uint64_t blocksize) override;
    void putFile(std::int32_t connection, const std::string& path, const std::string& state, std::uint64_t length,
                 std::uint64_t blocksize) override;
    void block(std::int32_t connection, std::uint64_t blockno, const MBlock& data) override;
    void blockRsp(std::int32_t connection, std::uint64_t blockno, const std::string& error) override;

    // The store the file requests work on; none refuses them. Running
    // transfers are dropped first: their blocks belong to the old store.
    void setDataBlockProvider(DataBlockProvider* provider);
    bool hasFileTransfer(std::int32_t connection) const { return transfers_.count(connection) != 0; }

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void onDeviceNameChanged(Device& device, const std::string& oldName, const std::string& newName) override;
    void onDeviceTimeZoneChanged(Device&, const std::string&) override {}
    void onDeviceDestroyed(Device& device) override;

    bool isAccepted(std::int32_t connection) const { return accepted_.count(connection) != 0; }
    const LinkSubscriptions& subscriptions() const { return subscriptions_; }

    ValueWithMembers readValue(const std::string& path, std::int32_t format);
    ValueWithMembers writeValue(const std::string& path, std::int32_t format, const ValueWithMembers& value);
    // The "@exec" text: the result as text, or "error: " and why.
    std::string runExecCommand(const std::string& command, const MDString& args);

private:
    bool serves(std::int32_t connection) const { return device_ != nullptr && isAccepted(connection); }
    QuintrelPathUtils& paths();
    void readObjectMembers(ModelObject& object, const ModelPath& relative, std::map<std::string, AnyValue>& out);
    void writeObjectMembers(const ModelPath& path, std::int32_t format, std::map<std::string, AnyValue>& members);
    // The value of one parameter written in a format and read back; the
    // given value for a format that writes nothing.
    AnyValue writeParameter(ParameterBase& parameter, std::int32_t format, const AnyValue& value);

    struct FileTransfer;
    void beginRead(std::int32_t connection, const std::string& path, std::uint64_t blocksize);
    // What follows the peer's acknowledgement numbered `acknowledged`: the
    // next chunk, or the end marker once everything was sent.
    void continueRead(std::int32_t connection, FileTransfer& transfer, std::uint64_t acknowledged);
    void finishWrite(std::int32_t connection, FileTransfer& transfer);
    // Whether the store takes a block of `bytes` under `path` besides what
    // it holds (the block it replaces aside) and, with `running`, the
    // lengths the other connections' writes announced.
    bool storeTakes(const std::string& path, std::uint64_t bytes, bool running, std::int32_t connection);
    IClientAdapter* clientSide() const;

    Device* device_;
    std::int32_t handle_;
    std::map<std::int32_t, std::string> accepted_;
    LinkSubscriptions subscriptions_;
    std::unique_ptr<QuintrelPathUtils> paths_;
    DataBlockProvider* blocks_ = nullptr;
    std::map<std::int32_t, std::unique_ptr<FileTransfer>> transfers_;
    // Connections whose read ended with its end marker: the peer's
    // acknowledgement of it and its "end" are still to come.
    std::set<std::int32_t> readsEnded_;
};

} // namespace XModel

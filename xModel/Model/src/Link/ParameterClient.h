#pragma once

#include "Link/ValueWithMembers.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace XModel {

// The requests a device's model objects make of one other device. Results
// are status words: 0 while the client is attached to its device's client
// side, 4 once it is detached (its connection closed or the client side
// went), after which nothing is sent any more.
class IClient {
public:
    static constexpr std::int32_t kAttached = 0;
    static constexpr std::int32_t kDetached = 4;

    virtual ~IClient() = default;
    virtual std::int32_t get(const std::string& path, std::int32_t format) = 0;
    virtual std::int32_t set(const std::string& path, std::int32_t format, const ValueWithMembers& value) = 0;
    virtual void subscribe(const std::string& path, std::int32_t format) = 0;
    virtual void unsubscribe(const std::string& path, std::int32_t format) = 0;
    virtual std::int32_t exec(const std::string& path, const std::string& command, const MDString& args) = 0;
    virtual void releasePath(const std::string& path) = 0;
    virtual void detach() = 0;
    virtual std::int32_t getFile(const std::string& path, std::uint64_t blocksize) = 0;
    virtual std::int32_t putFile(const std::string& path, std::uint64_t blocksize) = 0;
    virtual std::int32_t listFiles(const std::string& path) = 0;
    virtual std::int32_t deleteFile(const std::string& path) = 0;
};

// A model object's handle on one path of another device. Handles come only
// from the client side's getParameterClient; the holder keeps it shared.
// Each value format is subscribed at most once per handle, and dropping the
// handle undoes its subscriptions and releases the path.
//
// Thread contract: used and dropped with the device's mutex held.
class XMODEL_API ParameterClient {
public:
    ParameterClient(std::string path, std::shared_ptr<IClient> client);
    virtual ~ParameterClient();
    ParameterClient(const ParameterClient&) = delete;
    ParameterClient& operator=(const ParameterClient&) = delete;

    const std::string& path() const { return path_; }
    IClient& client() const { return *client_; }

    std::int32_t get(std::int32_t format) { return client_->get(path_, format); }
    std::int32_t set(std::int32_t format, const ValueWithMembers& value) { return client_->set(path_, format, value); }
    // Sends "subscribe" only for a format this handle has not subscribed.
    void subscribe(std::int32_t format);
    void unsubscribe(std::int32_t format);
    const std::set<std::int32_t>& subscribedFormats() const { return subscribedFormats_; }

private:
    std::string path_;
    std::shared_ptr<IClient> client_;
    std::set<std::int32_t> subscribedFormats_;
};

} // namespace XModel

/*
 * Gives the client interface an empty body for each call, so that a test side overrides just the
 * calls it wants to see. Calls come from two directions: requests made by model objects, and
 * responses and events coming from the link. The class keeps no state, so calls may come in any
 * order. A pure virtual function added to IClientAdapter needs a body here too, or the derived
 * test sides can no longer be created.
 */
#pragma once

#include "Link/LinkAdapters.h"
#include "Link/ParameterClient.h"

#include <memory>
#include <string>

namespace XModel::testsupport {

// A client side that does nothing and hands out no parameter client; the
// test sides below override what they write down.
class QuietClientAdapter : public IClientAdapter {
public:
    // Callers get null here, so a test whose model objects need a parameter client must override
    // this, as RecordingClientSide does.
    std::shared_ptr<ParameterClient> getParameterClient(const std::string&) override { return nullptr; }
    // Handlers are not remembered, so no event reaches them unless a derived class keeps them
    // itself.
    void addEventHandler(IClientEventHandler*) override {}
    void removeEventHandler(IClientEventHandler*) override {}
    void notifyDiscoveryService(bool) override {}
    void requestDevice(const std::string&) override {}
    void closeConnection(std::int32_t) override {}
    void releasePath(const std::string&) override {}
    // Requests end here without a response; a test that needs an answer has to deliver it itself.
    void get(std::int32_t, const std::string&, std::int32_t) override {}
    void set(std::int32_t, const std::string&, std::int32_t, const ValueWithMembers&) override {}
    void subscribe(std::int32_t, const std::string&, std::int32_t) override {}
    void unsubscribe(std::int32_t, const std::string&, std::int32_t) override {}
    void exec(std::int32_t, const std::string&, const std::string&, const MDString&) override {}
    void getFile(std::int32_t, const std::string&, std::uint64_t) override {}
    void putFile(std::int32_t, const std::string&, std::uint64_t) override {}
    void listFiles(std::int32_t, const std::string&) override {}
    void deleteFile(std::int32_t, const std::string&) override {}
    void handleGetResponse(std::int32_t, const std::string&, std::int32_t, const ValueWithMembers&) override {}
    // A response or event that a derived class leaves alone vanishes without a trace:
    // RecordingClientSide, for one, does not override this function, so a set response given to it
    // reaches no handler.
    void handleSetResponse(std::int32_t, const std::string&, std::int32_t, const ValueWithMembers&) override {}
    void handleSubscribeResponse(std::int32_t, const std::string&, std::int32_t, const ValueWithMembers&) override {}
    void handleUnsubscribeResponse(std::int32_t, const std::string&, std::int32_t) override {}
    void handleExecResponse(std::int32_t, const std::string&) override {}
    void handlePublish(std::int32_t, const std::string&, std::int32_t, const ValueWithMembers&) override {}
    void handleClose(std::int32_t) override {}
    void handleConnection(std::int32_t, const std::string&) override {}
    void handleConnectionError(const std::string&, std::int32_t) override {}
    void handleDeviceDiscovery(const std::string&, bool) override {}
    void handleGetFileResponse(std::int32_t, std::uint64_t, std::uint64_t, const std::string&) override {}
    void handlePutFileResponse(std::int32_t, std::uint64_t, const std::string&) override {}
    void handleBlock(std::int32_t, std::uint64_t, const MBlock&) override {}
    void handleBlockResponse(std::int32_t, std::uint64_t, const std::string&) override {}
    void handleListFilesResponse(std::int32_t, const std::string&, const MDString&, const std::string&) override {}
    void handleDeleteFileResponse(std::int32_t, const std::string&) override {}
};

} // namespace XModel::testsupport

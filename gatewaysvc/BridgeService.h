#pragma once

#include "DeviceModel.h"
#include "DeviceState.h"
#include "IServiceEvents.h"
#include "PeerModelView.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace Quintrel {
class IQuintrelDriver;
}

// The one service object of qcvgtwysvc. Start brings up, in this order: the
// single-instance lock on the data folder, the protocol engine on the
// process io_context, the device model, the gateway log, the engine's
// settings, services and listener, and the gateway library; then the event
// loop runs. Stop takes the gateway library down, then the engine, then
// joins the loop's thread and, once no thread runs the loop, deletes the
// engine. A start that fails stops what it started. The first SIGINT or
// SIGTERM that reaches the loop runs Stop.
//
// Thread contract: Start on one thread; Stop from any thread, any number of
// times (the first call shuts down; a call from the loop's own thread never
// joins it, a later call from another thread does).
class BridgeService : public IServiceEvents {
public:
    static IServiceEvents* GetInstance();

    int Start(bool console) override;
    void Stop() override;
    void SetDataPath(const std::string& folder) override;

    // The lock file that keeps a second instance off a data folder.
    static constexpr const char* LockName = "qcvgtwysvc_lock";
    // The folder below the data folder that peers' file transfers are
    // confined to.
    static constexpr const char* TransferFolderName = "storage";

private:
    BridgeService();
    ~BridgeService() override = default;

    int CreateDriver();
    int AddListeners();
    void Run();
    // True when this process now holds the data folder; ends the process
    // when another one does.
    bool TakeInstanceLock(const std::filesystem::path& folder);

    Quintrel::IQuintrelDriver* _engine = nullptr;
    DeviceModel _model;
    PeerModelView _peers{_model};
    DeviceState _state;
    boost::asio::signal_set _signals;
    std::shared_ptr<std::thread> _runThread;
    std::atomic<bool> _shutDown{false};
    // Set once QCVGW_Init has been called, whether or not it succeeded.
    std::atomic<bool> _gatewayStarted{false};
    // True while Run runs the engine's loop, on whichever thread.
    std::atomic<bool> _inRun{false};
    std::mutex _stopLock;
    int _lockFd = -1;
};

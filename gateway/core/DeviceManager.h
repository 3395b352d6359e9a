#pragma once

#include "core/AwaitedReplies.h"

#include "discovery/DeviceNetState.h"
#include "discovery/DiscoveryRecords.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

class ProjectDeviceFile;
struct ProjectDeviceInfo;

namespace Quintrel {
class IDevice;
class IQuintrelDriver;
class ObjectParamContainer;
} // namespace Quintrel

// The gateway's registry of the devices the engine knows: it connects new
// devices, reports their states to the cloud ("devicestatus") and to the
// device event log, keeps each device's exclusions and descriptor (fetched
// from the device into data path/"Devices"/GUID and uploaded), and reports
// every connected device again when the cloud link comes up.
//
// A device handle keeps one reply callback per kind, so the manager owns
// the get and set reply callbacks of every device it sends through: each
// request sent with SendGet or SendSet gets exactly the reply that answers
// it (a handle may send on several connections, so replies are matched by
// the paths they answer; see AwaitedReplies). Nothing else may set those
// callbacks.
//
// It also holds the queues through which requests go one object at a time
// to devices whose exclusions list "mget", kept per device, owner and kind.
//
// Device callbacks run on the engine's thread; the queue operations and
// SendGet/SendSet may be called from any thread.
class DeviceManager {
public:
    using DevicePtr = std::shared_ptr<Quintrel::IDevice>;
    using ReplyCallback = std::function<void(const Quintrel::ObjectParamContainer&)>;
    enum Kind : int32_t { KindGet = 3, KindSet = 4, KindSubscribe = 5 };

    static std::shared_ptr<DeviceManager> GetInstance();
    // A manager of its own, for tests.
    static std::shared_ptr<DeviceManager> Create();

    // Hooks the manager into the engine's device list (state changes,
    // locate and identify). Once, before the engine runs; the manager must
    // outlive the engine. False without a discovery service. Null unbinds
    // (the engine is about to go).
    bool BindDriver(Quintrel::IQuintrelDriver* driver);

    void OnDeviceNetState(const DevicePtr& device, Quintrel::DeviceNetState newState,
                          Quintrel::DeviceNetState oldState);
    bool SendDeviceStatus(const DevicePtr& device, const std::string& status);

    // Project matching: a connected device whose name and classname equal a
    // project device's is matched to it ("devicematchstate"). The project
    // document is the process-wide one unless one is set (null: back to it).
    void SetProjectFile(ProjectDeviceFile* file);
    void MatchProjectDevice(const DevicePtr& device, const std::string& projectDeviceId,
                            const ProjectDeviceInfo& info);
    void UnmatchProjectDevice(const DevicePtr& device);
    static bool SendDeviceMatchEvent(const Json::Value& match);
    static void DeviceInfoToJson(const DevicePtr& device, Json::Value& out);
    static bool SendDeviceIdentifyEvent(const Quintrel::IdentifyInfo& info);
    static bool SendDeviceLocateEvent(const Quintrel::LocateInfo& info);
    // Every connected device: "online", then its stored descriptor.
    void ReportAllDevices();
    void LogDeviceEvent(uint32_t priority, const std::string& category, const std::string& event);

    // Sends the get (set) and hands its reply, and only its reply, to
    // `reply`. False when it could not be sent; `reply` is then dropped.
    bool SendGet(const DevicePtr& device, Quintrel::ObjectParamContainer& values, ReplyCallback reply);
    bool SendSet(const DevicePtr& device, Quintrel::ObjectParamContainer& values, ReplyCallback reply);
    // Forgets the replies still awaited from the device (its connection is
    // gone, so they never come).
    void DropAwaitedReplies(const std::string& guid);
    // The same routing for "subscribe" and "unsubscribe": the manager owns
    // those reply callbacks of every device it sends them through.
    bool SendSubscribe(const DevicePtr& device, Quintrel::ObjectParamContainer& values, ReplyCallback reply);
    bool SendUnsubscribe(const DevicePtr& device, Quintrel::ObjectParamContainer& values, ReplyCallback reply);

    // One-object-at-a-time queues for devices that exclude "mget". `owner`
    // names the request (a handler's request id) so that two requests to the
    // same device never mix their pieces.
    bool MgetNotListed(const DevicePtr& device);
    void PushPendingRequest(const DevicePtr& device, const std::string& owner, int32_t kind,
                            const std::string& line);
    bool PopPendingRequest(const DevicePtr& device, const std::string& owner, int32_t kind, std::string& line);
    void AddPendingRequestKey(const DevicePtr& device, const std::string& owner, int32_t kind,
                              const std::string& replyLine);
    void BuildPendingReply(const DevicePtr& device, const std::string& owner, int32_t kind, std::string& out);
    void ClearPendingRequests(const DevicePtr& device, const std::string& owner, int32_t kind);
    // The key part of one reply line, as it goes into a combined reply.
    static std::string ReplyKey(const std::string& replyLine);

    // Descriptor files.
    void OnDeviceDescriptorChanged(const DevicePtr& device, bool connected);
    bool GetStoredDescriptorVersion(const DevicePtr& device, std::string& version);
    bool RequestDescriptorLocation(const DevicePtr& device);
    bool OnDescriptorLocation(const std::string& guid, const Json::Value& reply);
    // Reads the location's answer and starts the download it names;
    // downloading tells whether one is under way.
    bool StartDescriptorDownload(const std::string& guid, const Json::Value& reply, bool& downloading);
    bool PrepareDescriptorFolder(const std::string& guid, const std::string& devicePath, std::string& error);
    void OnDescriptorDownloaded(const std::string& guid, const std::string& folder, const std::string& fileName,
                                bool success, const std::string& message);
    // The device folder's only file; a download's file still being written
    // is none.
    bool FindDescriptorFile(const std::string& guid, std::string& path);
    // A fetch of the device's descriptor began or ended (ended also when it
    // never got as far as a download). When the last fetch under way ends
    // without the file, a cloud report that waited for it names the error.
    void DescriptorFetchBegins(const std::string& guid);
    void DescriptorFetchEnds(const std::string& guid, bool downloaded = false);
    // True when a fetch is under way: the cloud report waits for its end.
    bool WaitForDescriptorFetch(const std::string& guid);
    // The cloud report of a connected device whose folder holds no copy.
    static void ReportMissingDescriptor(const std::string& guid);
    static bool SendDescriptorFileTransferEvent(const std::string& guid, const std::string& text);
    // The local file name for a device path: its last component, or empty
    // when that could name anything but a file in the device's folder.
    static std::string DescriptorFileName(const std::string& devicePath);
    // The device's folder under data path/"Devices", or empty when the GUID
    // text is no GUID (it must not name a folder then).
    static std::string DeviceFolder(const std::string& guid);

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

private:
    DeviceManager() = default;

    struct DeviceReplies {
        const Quintrel::IDevice* handle = nullptr; // the handle our callback is set on
        AwaitedReplies replies;
    };
    using QueueKey = std::tuple<std::string, std::string, int32_t>;

    // The kinds of request whose replies the manager routes; each has one
    // callback on the handle and one queue of awaited replies per device.
    enum ReplyKind { GetReply, SetReply, SubscribeReply, UnsubscribeReply, ReplyKinds };
    bool SendRequest(const DevicePtr& device, Quintrel::ObjectParamContainer& values, ReplyCallback reply,
                     ReplyKind kind);
    void OnReply(const std::string& guid, ReplyKind kind, const Quintrel::ObjectParamContainer& reply);

    ProjectDeviceFile& Project();
    void MatchAllProjectDevices(const DevicePtr& device);

    Quintrel::IQuintrelDriver* _driver = nullptr;
    std::atomic<ProjectDeviceFile*> _project{nullptr};
    std::mutex _sendMutex;
    std::mutex _mutex;
    std::map<QueueKey, std::deque<std::string>> _pendingRequests;
    std::map<QueueKey, std::deque<std::string>> _pendingReplyKeys;
    std::map<std::string, std::string> _exclusions;
    std::map<std::string, DeviceReplies> _awaited[ReplyKinds];
    std::map<std::string, std::string> _descriptorVersions;
    // Devices whose descriptor is being fetched, from the location asked to
    // the download's end: how many fetches are under way, and whether a
    // cloud report waits for them.
    struct DescriptorFetch {
        int count = 0;
        bool reportWaits = false;
    };
    std::map<std::string, DescriptorFetch> _descriptorFetches;
};

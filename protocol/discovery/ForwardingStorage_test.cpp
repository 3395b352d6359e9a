#include "discovery/ForwardingStorage.h"

#include "messages/ObjectParamContainer.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

// A forwarding store hands each call to its target, with what it holds for
// the call taken all the while.
namespace Quintrel {
namespace {

// Records each call it is given, and whether the forwarder's lock was held
// then (tried from another thread: the lock is recursive).
class WitnessStorage : public IStorage {
public:
    explicit WitnessStorage(std::recursive_mutex& lock) : _lock(lock) {}
    ~WitnessStorage() = default;

    std::ostream& Stream(std::ostream& os) override { return Saw("Stream"), os; }
    void SetStorageEventHandler(ISubscriptionService*) override { Saw("SetStorageEventHandler"); }
    STATUS GetValueForPath(const char*, const char*, std::string&) override { return Saw("GetText"), PATH_OK; }
    STATUS GetValueForPath(const char*, const char*, Json::Value&) override { return Saw("GetJson"), PATH_OK; }
    bool GetAttributesForPath(const char*, Json::Value&) override { return Saw("GetAttributesForPath"); }
    STATUS SetValueForPath(const char*, const char*, const char*, bool) override { return Saw("Set"), PATH_OK; }
    void AddObjectToPath(const char*, const char*, const std::string&) override { Saw("AddObjectToPath"); }
    std::string GetStatusString(int) override { return Saw("GetStatusString"), ""; }
    bool StorePreset(const std::string&, const PresetRequest&, std::string&) override { return Saw("StorePreset"); }
    bool RecallPreset(const std::string&, const PresetRequest&, std::string&) override { return Saw("RecallPreset"); }
    bool AddPreset(const std::string&, const PresetRequest&, std::string&) override { return Saw("AddPreset"); }
    void GetObjectsParameters(ObjectParamContainer&, bool) override { Saw("GetObjectsParameters"); }
    void SetObjectsParameters(ObjectParamContainer&) override { Saw("SetObjectsParameters"); }
    STATUS VerifyPath(const char*, const char*) override { return Saw("VerifyPath"), PATH_READWRITE; }
    std::vector<std::string> GetDescriptorForPath(const char*, unsigned int) override
    {
        return Saw("GetDescriptorForPath"), std::vector<std::string>{};
    }
    bool StoreEvent(const std::string&) override { return Saw("StoreEvent"); }
    bool RetrieveEvents(int64_t, uint32_t, std::vector<std::string>&) override { return Saw("RetrieveEvents"); }

    std::vector<std::string> seen;
    std::vector<std::string> unlocked;

private:
    bool Saw(const std::string& call)
    {
        seen.push_back(call);
        const bool free = std::async(std::launch::async, [this] {
                              const bool taken = _lock.try_lock();
                              if (taken)
                                  _lock.unlock();
                              return taken;
                          }).get();
        if (free)
            unlocked.push_back(call);
        return true;
    }
    std::recursive_mutex& _lock;
};

class LockedForwarder : public ForwardingStorage {
public:
    explicit LockedForwarder(IStorage& target, std::recursive_mutex& lock) : _target(target), _lock(lock) {}
    ~LockedForwarder() = default;

protected:
    IStorage& Target() override { return _target; }
    Held Hold() override { return Held(_lock); }

private:
    IStorage& _target;
    std::recursive_mutex& _lock;
};

TEST(ForwardingStorage, EveryCallReachesTheTargetWithTheLockHeld)
{
    std::recursive_mutex lock;
    WitnessStorage target(lock);
    LockedForwarder forwarder(target, lock);
    IStorage& store = forwarder;

    std::ostringstream out;
    std::string text;
    Json::Value json;
    ObjectParamContainer container;
    std::vector<std::string> rows;
    store.Stream(out);
    store.SetStorageEventHandler(nullptr);
    store.GetValueForPath("/a", "string", text);
    store.GetValueForPath("/a", "string", json);
    store.GetAttributesForPath("/a", json);
    store.SetValueForPath("/a", "string", "x", true);
    store.AddObjectToPath("/", "a", "{}");
    store.GetStatusString(0);
    store.StorePreset("p", {}, text);
    store.RecallPreset("p", {}, text);
    store.AddPreset("p", {}, text);
    store.GetObjectsParameters(container, false);
    store.SetObjectsParameters(container);
    EXPECT_EQ(store.VerifyPath("/a", "string"), IStorage::PATH_READWRITE) << "the target's answer comes back";
    store.GetDescriptorForPath("/", 1);
    store.StoreEvent("{}");
    store.RetrieveEvents(0, 0, rows);

    const std::vector<std::string> expected = {
        "Stream", "SetStorageEventHandler", "GetText", "GetJson", "GetAttributesForPath", "Set",
        "AddObjectToPath", "GetStatusString", "StorePreset", "RecallPreset", "AddPreset",
        "GetObjectsParameters", "SetObjectsParameters", "VerifyPath", "GetDescriptorForPath", "StoreEvent",
        "RetrieveEvents",
    };
    EXPECT_EQ(target.seen, expected);
    EXPECT_TRUE(target.unlocked.empty()) << "called without the lock: " << target.unlocked.front();
    EXPECT_TRUE(lock.try_lock()) << "and let go after each call";
    lock.unlock();
}

} // namespace
} // namespace Quintrel

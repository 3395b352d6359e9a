#pragma once

// A running gate for a device the host makes through the C interface: a
// creator registered with the platform's device-abstraction factory makes
// the gate abstraction of every object of the class "velmor.hosted.Gated"
// while a host is given, and the host's device link keeps every XTP frame
// the gates send.
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Log/Log.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/testsupport/XtpFrameView.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"
#include "Structure/Object/ModelObject.h"

#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace XModel::testsupport {

inline constexpr const char* kHostedClass = "velmor.hosted.Gated";

// The device link of the running gate: keeps the frames it is handed, or
// throws, as a link that is down, while a refusal is set.
class KeepingLink : public ryn::XtpDeviceLink {
public:
    void send(std::uint64_t, const std::uint8_t* data, std::size_t length) override
    {
        std::lock_guard<std::mutex> held(mutex_);
        if (!refusal_.empty())
            throw std::runtime_error(refusal_);
        frames_.emplace_back(data, data + length);
    }
    // Not empty: each send throws with this text.
    void refuse(std::string text)
    {
        std::lock_guard<std::mutex> held(mutex_);
        refusal_ = std::move(text);
    }
    // Every frame sent since the last take, in the order sent.
    std::vector<std::vector<std::uint8_t>> takeFrames()
    {
        std::lock_guard<std::mutex> held(mutex_);
        return std::exchange(frames_, {});
    }
    // The first word of every write to byte offset 0 (the threshold's
    // word), as floats, in the order sent; forgets every frame.
    std::vector<float> takeThresholdWords()
    {
        std::vector<float> out;
        for (const std::vector<std::uint8_t>& f : takeFrames())
            if (f.size() >= 15 && f[0] == 0x61 && ryntest::frameOffset(f.data()) == 0)
                out.push_back(std::bit_cast<float>(ryntest::frameWordBits(f.data())));
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> frames_;
    std::string refusal_;
};

// A host that gives every gate the one object address it knows.
class GateHost : public ryntest::SimRynHost {
public:
    GateHost()
    {
        deviceIds["hosted"] = 2;
        objects[{2, "gate1"}] = 0x0102;
        transport().setLink(2, &link);
    }
    ~GateHost() override
    {
        transport().setLink(2, nullptr);
        transport().expire(ryn::XtpTransport::Clock::now() + std::chrono::hours(1));
    }
    std::string addressText(const std::string& path) override
    {
        asked.push_back(path);
        return "hosted:0:1:gate1:0";
    }
    // Where the gates log what fails; nowhere unless a test sets it (the
    // process-wide writer, which the C interface's API log is part of once a
    // context exists, is where a host of the library logs). A write keeps
    // the writer it was sent with.
    std::shared_ptr<XModel::Log::Writer> logWriter() override { return XModel::Log::writerOrNull(gateLog); }
    KeepingLink link;
    std::vector<std::string> asked;
    std::shared_ptr<XModel::Log::Writer> gateLog;
};

// Makes running gates for the objects of the hosted class while a host is
// given; every other abstraction is the platform factory's own. Registered
// once and kept for the life of the process, as the factory never deletes
// a creator.
class HostedGateCreator : public DeviceAbstractionCreator {
public:
    GateHost* host = nullptr;

    const DeviceAbstractionInterface& getInterface(const std::string&) const override { return declaration_; }
    bool hasInterface(const std::string& type) const override { return type == declaration_.getName(); }
    bool canCreate(const std::string& type, std::int32_t, const std::string&, const DeviceAbstractionContext*,
                   DeviceAbstractionOwner* owner, const ValueMap&) const override
    {
        const auto* object = dynamic_cast<const ModelObject*>(owner);
        return host != nullptr && hasInterface(type) && object != nullptr && object->getClassId() == kHostedClass;
    }
    std::unique_ptr<DeviceAbstraction> create(const std::string&, std::int32_t id, const std::string& name,
                                              const DeviceAbstractionContext* context, DeviceAbstractionOwner*,
                                              const ValueMap&) const override
    {
        return std::make_unique<zorva::DA_KelZorvaGate>(host, id, name, context);
    }

private:
    zorva::DA_KelZorvaGateInterface declaration_;
};

inline HostedGateCreator& hostedGateCreator(DeviceAbstractionFactory& platformFactory)
{
    static HostedGateCreator* creator = [&] {
        auto* made = new HostedGateCreator();
        platformFactory.addCreator(made);
        return made;
    }();
    return *creator;
}

} // namespace XModel::testsupport

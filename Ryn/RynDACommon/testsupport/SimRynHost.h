/*
 * Stands in for a host by answering lookups from public maps that a test fills and by recording
 * calls in public vectors that the test reads back. The host, its channels and the owner record in
 * call order and keep duplicates. Nothing here locks, so filling, calling and reading have to
 * happen on one thread or be ordered by the caller.
 */
#pragma once

#include "DeviceAbstraction/DeviceAbstractionOwner.h"
#include "Ryn/RynDACommon/RynHost.h"
#include "Ryn/RynDACommon/XtpTransport.h"

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ryntest {

// A channel that keeps what it is sent and the handlers it was given.
class RecordingChannel : public ryn::ServiceChannel {
public:
    void setErrorHandler(Handler handler) override { error = std::move(handler); }
    void setResponseHandler(Handler handler) override { response = std::move(handler); }
    void send(const std::string& command, std::int32_t context, const std::string& payload) override
    {
        // Command "get" with context 3 and payload "x" is kept as "get/3/x"; a slash inside a part
        // is not escaped.
        sent.push_back(command + "/" + std::to_string(context) + "/" + payload);
    }
    Handler error;
    Handler response;
    std::vector<std::string> sent;
};

// A processing object at "/dev/po" that keeps the ids of the parameters
// its abstractions hand it.
struct RecordingOwner : XModel::DeviceAbstractionOwner {
    void appendPath(std::string& text) const override { text += "/dev/po"; }
    bool onDeviceAbstractionValue(std::int32_t, std::uint32_t parameter, const XModel::DAParameterIndex&,
                                  XModel::DAParameterBase&) override
    {
        // Recorded on each call, so a parameter handed over twice appears twice; the value and
        // index are dropped.
        handed.push_back(parameter);
        return true;
    }
    std::vector<std::uint32_t> handed;
};

// A host of named devices and objects, address texts by path, a value
// conversion of its own and a transport it owns.
class SimRynHost : public ryn::RynHost {
public:
    explicit SimRynHost(std::shared_ptr<XModel::Log::Writer> log = nullptr, ryn::XtpTransport::Limits limits = {})
        : log_(log), transport_(std::move(log), std::move(limits))
    {
    }

    ryn::XtpTransport& transport() override { return transport_; }
    std::optional<std::uint16_t> objectId(std::uint8_t device, const std::string& name) override
    {
        // The key is the pair of device and name, so the same name may have a different id on
        // another device. A missing pair gives nullopt, which stays distinct from a stored id of
        // 0.
        const auto it = objects.find({device, name});
        return it == objects.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
    }
    // The two conversions undo each other for a nonzero scale: with 0.5, a value of 4 becomes 2
    // here and 4 again in convertFromFS.
    double convertToFS(double value) override { return value * scale; }
    double convertFromFS(double value) override { return value / scale; }
    std::string addressText(const std::string& path) override
    {
        const auto it = addresses.find(path);
        return it == addresses.end() ? std::string() : it->second;
    }
    XModel::Variant objectValue(const std::string&, const std::string&, const XModel::Variant& fallback) override
    {
        return fallback;
    }
    std::optional<std::uint8_t> deviceId(const std::string& name) override
    {
        const auto it = deviceIds.find(name);
        return it == deviceIds.end() ? std::nullopt : std::optional<std::uint8_t>(it->second);
    }
    const std::vector<DeviceRecord>& devices() override { return records; }
    ryn::ServiceChannel* openServiceChannel(const std::string& name) override
    {
        // The name is recorded before channels is looked at, so a refused opening shows up in
        // opened too.
        opened.push_back(name);
        return channels ? new RecordingChannel() : nullptr;
    }
    void deviceAbstractionDestroyed(ryn::DA_ryn* da) override { destroyed.push_back(da); }
    std::shared_ptr<XModel::Log::Writer> logWriter() override { return XModel::Log::writerOrNull(log_); }

    std::map<std::string, std::uint8_t> deviceIds;
    std::map<std::pair<std::uint8_t, std::string>, std::uint16_t> objects;
    std::map<std::string, std::string> addresses;
    std::vector<DeviceRecord> records;
    std::vector<std::string> opened;
    // Nothing here dereferences these pointers; they serve to tell which objects were reported.
    std::vector<ryn::DA_ryn*> destroyed;
    double scale = 1.0;
    bool channels = false;

private:
    // Declared before transport_ and so initialized first: the constructor copies the writer here,
    // then moves it into the transport. In the reverse order this member would copy an emptied
    // pointer.
    std::shared_ptr<XModel::Log::Writer> log_;
    ryn::XtpTransport transport_;
};

} // namespace ryntest

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quintrel {
class IQuintrelDriver;
class IStorage;
} // namespace Quintrel

// What the console reaches of the device it runs in: the engine and the
// store while they exist, the device's rule for store access, the settings
// its commands read and the few device actions its words ask for. The
// console knows the device only through this face.
class IConsoleDevice {
public:
    using Words = std::vector<std::string>;

    virtual ~IConsoleDevice() = default;

    // Null before start-up and after a failed one. Both change only on the
    // console's thread (start-up, restart, stop).
    virtual Quintrel::IQuintrelDriver* Engine() const = 0;
    virtual Quintrel::IStorage* Storage() const = 0;
    // Runs the job on the engine's thread and waits, or at once when no
    // engine thread runs: the store is the engine thread's.
    virtual void RunOnEngine(const std::function<void()>& job) = 0;
    // Stops the device and starts it again; false when the start failed.
    virtual bool Restart() = 0;
    // A port's digits alone, 1 to 65535; 0 (the refusal logged) for any
    // other text.
    virtual uint16_t ParsePort(const std::string& text) = 0;
    // After a listener was added or removed.
    virtual void RefreshListenAddresses() = 0;
    // A line whose first word is no command: a setting shown or set. False
    // when the word is no setting either.
    virtual bool HandleSettingLine(const std::string& first, const Words& words) = 0;

    // The settings the commands read.
    virtual uint64_t BlockSize() const = 0;
    // Read on the engine's thread too: taken under the device's lock.
    virtual std::string VerificationCode() = 0;
    virtual std::string SendDiscoAddress() const = 0;
    // The firmware package file: the firmware folder and file joined.
    virtual std::string FirmwarePackagePath() const = 0;
};

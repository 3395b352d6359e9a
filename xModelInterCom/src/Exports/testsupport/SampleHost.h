#pragma once

#include <cstdint>
#include <string>

namespace XModel::testsupport {

// A file of the model library's sample (xModel/examples/room), whole.
std::string sampleText(const std::string& name);

// The text with the first `from` replaced by `to`; a `from` that the text
// lacks fails the test that asked.
std::string withReplaced(std::string text, const std::string& from, const std::string& to);

// The sample host's first steps on a class file and a design text: a
// context, the class file added, device "room" of the class created and
// activated from the design. Destroys what it made.
class SampleHost {
public:
    SampleHost(const std::string& classes, const std::string& deviceClass, const std::string& design);
    ~SampleHost();
    SampleHost(const SampleHost&) = delete;
    SampleHost& operator=(const SampleHost&) = delete;

    // A compile job of the device's design for the sample's platform: its
    // handle, 0 when refused. The host destroys it with the device.
    // The platform is the sample's unless another text is given.
    std::int32_t prepare(const std::string& platform = sampleText("platform.json"));
    struct Compiled {
        std::int32_t state = 0;
        std::string log;
        std::string reason;
    };
    // Prepares a job and compiles it: its state, its log and its reason.
    Compiled compile(const std::string& platform = sampleText("platform.json"));
    std::int32_t job() const { return job_; }

    std::int32_t context = 0;
    std::int32_t device = 0;
    bool activated = false;

private:
    std::int32_t job_ = 0;
};

} // namespace XModel::testsupport

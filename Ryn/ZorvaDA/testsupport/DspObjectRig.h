#pragma once

#include "Ryn/RynDACommon/testsupport/SimRynHost.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorvatest {

// A frame as the transport handed it to the link.
struct KeptFrame {
    std::uint64_t handle;
    std::vector<std::uint8_t> bytes;
    std::uint8_t id() const { return bytes[0]; }
    std::uint32_t offset() const
    {
        return (std::uint32_t{bytes[7]} << 24) | (std::uint32_t{bytes[8]} << 16) | (std::uint32_t{bytes[9]} << 8) |
               bytes[10];
    }
    // A read's word count.
    std::size_t words() const { return bytes[11] / 4u; }
};

struct KeepingLink : ryn::XtpDeviceLink {
    std::vector<KeptFrame> frames;
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        frames.push_back({handle, std::vector<std::uint8_t>(data, data + length)});
    }
};

// One object "obj1" on device 2 at "/dev/po/da", a link that keeps the
// frames, and the means to answer the reads from a block of words.
struct DspObjectRig {
    ryntest::SimRynHost host;
    KeepingLink link;
    ryntest::RecordingOwner owner;

    DspObjectRig()
    {
        host.deviceIds["dev"] = 2;
        host.objects[{2, "obj1"}] = 0x0102;
        host.addresses["/dev/po/da"] = "dev:0:1:obj1:0";
        host.transport().setLink(2, &link);
    }
    ~DspObjectRig() { host.transport().setLink(2, nullptr); }
    DspObjectRig(const DspObjectRig&) = delete;
    DspObjectRig& operator=(const DspObjectRig&) = delete;

    // Sized by the counts and initialized; when activated, what activation
    // wrote is forgotten.
    template <class DA>
    std::unique_ptr<DA> make(const std::vector<std::pair<std::string, unsigned>>& counts, bool activate = true)
    {
        auto da = std::make_unique<DA>(&host, 7, "da", nullptr);
        da->setParentPO(&owner);
        for (const auto& [name, n] : counts)
            da->setProperty(name, XModel::AnyValue(n));
        da->resizeParameters();
        da->initialize();
        if (activate) {
            da->sendAllParameters();
            link.frames.clear();
            owner.handed.clear();
        }
        return da;
    }
    // Each read kept so far gets its words of the block.
    void answer(const std::vector<float>& block)
    {
        const std::vector<KeptFrame> reads = std::exchange(link.frames, {});
        for (const KeptFrame& f : reads) {
            std::vector<std::uint8_t> r(f.bytes.begin(), f.bytes.begin() + 11);
            for (std::size_t i = f.offset() / 4; i < std::min(block.size(), f.offset() / 4 + f.words()); ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, &block[i], 4);
                for (int b = 0; b < 4; ++b)
                    r.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
            }
            host.transport().deliver(f.handle, r.data(), r.size());
        }
    }
    // The (byte offset, word count) of each read kept.
    std::vector<std::pair<std::uint32_t, std::size_t>> reads() const
    {
        std::vector<std::pair<std::uint32_t, std::size_t>> out;
        for (const KeptFrame& f : link.frames)
            out.emplace_back(f.offset(), f.words());
        return out;
    }
    std::vector<std::uint32_t> offsets() const
    {
        std::vector<std::uint32_t> out;
        for (const KeptFrame& f : link.frames)
            out.push_back(f.offset());
        return out;
    }
};

} // namespace zorvatest

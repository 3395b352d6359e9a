#pragma once

#include "Values/AnyValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace XModel::testsupport {

// The hooks a parameter sets off, in the order they arrive, and what the
// owner's side answers to them.
class HookLog {
public:
    enum class Hook { AboutToChange, OverrideSet, OverrideGet, Changed, AttributeChanged, Read, AdjustFlags, Sensor };
    static constexpr std::size_t kHookCount = 8;

    struct Call {
        Hook hook;
        bool changed;          // Changed: the flag passed on
        std::uint16_t id;      // AttributeChanged: the attribute; Read: the parameter id
        std::uint16_t session; // the address's session, where there is one
    };

    unsigned count(Hook hook) const { return counts_[static_cast<std::size_t>(hook)]; }
    std::vector<Hook> hooks() const
    {
        std::vector<Hook> out;
        for (const Call& c : calls)
            out.push_back(c.hook);
        return out;
    }
    void forget()
    {
        calls.clear();
        counts_.fill(0);
    }
    void note(Hook hook, bool changed, std::uint16_t id, std::uint16_t session)
    {
        ++counts_[static_cast<std::size_t>(hook)];
        if (record)
            calls.push_back({hook, changed, id, session});
    }

    // What the device answers: it may take sets over, rewrite a value about
    // to change, replace what a read returns and add flags.
    bool takeOverSets = false;
    std::uint32_t flagsAdded = 0;
    std::function<void(AnyValue&)> rewrite;
    std::function<void(AnyValue&)> replaceOnGet;
    // Off: counts only, no list.
    bool record = true;
    std::vector<Call> calls;

private:
    std::array<unsigned, kHookCount> counts_{};
};

} // namespace XModel::testsupport

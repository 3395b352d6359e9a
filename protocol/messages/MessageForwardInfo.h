#pragma once

#include "messages/QntlExport.h"

#include <ostream>
#include <string>
#include <vector>

namespace Quintrel {

// The routing header "[targets][sources] " of a line that travels through
// several devices. Targets are the device names still ahead (the first is
// the next hop, the last the final destination); sources the names behind
// (the first is the device that passed the line on last, the last the
// origin). A reply uses the same lists with their roles exchanged.
class QNTL_API MessageForwardInfo {
public:
    MessageForwardInfo() = default;
    MessageForwardInfo(const std::string& targets, const std::string& sources, const std::string& deviceName);

    // The name of the device holding this object; only the writer uses it.
    void SetDeviceName(const std::string& name) { _deviceName = name; }
    const std::string& DeviceName() const { return _deviceName; }

    std::string GetSourcePaths() const { return GetPaths(_sources); }
    std::string GetTargetPaths() const { return GetPaths(_targets); }
    void SetSourcePaths(const std::string& text) { SplitPaths(text, _sources); }
    void SetTargetPaths(const std::string& text) { SplitPaths(text, _targets); }
    const std::vector<std::string>& Sources() const { return _sources; }
    const std::vector<std::string>& Targets() const { return _targets; }

    // Reads a header at the start of line into the lists and returns the rest
    // of the line, trimmed. Without a valid header the line comes back
    // unchanged and the lists keep what they held.
    std::string PullHeader(const std::string& line);

    // Writes "[targets][sources] " or nothing when either list is empty.
    void PutMessageForwardHeader(std::ostream& out) const;
    // The header, then "@" for a reply, the word and one blank.
    void PutHeader(std::ostream& out, bool isRequest, const std::string& word) const;
    // The same as a text, without a stream when there is no header.
    std::string HeaderText(bool isRequest, const std::string& word) const;

    std::string ImmediateDestination() const;
    // The origin's device name (a "$name$suffix" element names the device).
    std::string GetSource() const;
    // Moves the first target to the front of the sources when at least two
    // targets remain; next becomes the new first target.
    bool TransitionTargetToSource(std::string& next);
    void ReversePaths() { _sources.swap(_targets); }
    bool IsEmpty() const { return _sources.empty() && _targets.empty(); }

protected:
    static void SplitPaths(const std::string& text, std::vector<std::string>& list);
    static std::string GetPaths(const std::vector<std::string>& list);

private:
    // A line carries a routing header only when it names both its targets
    // and its sources.
    bool HasHeader() const { return !_targets.empty() && !_sources.empty(); }

    std::string _deviceName;
    std::vector<std::string> _sources;
    std::vector<std::string> _targets;
};

} // namespace Quintrel

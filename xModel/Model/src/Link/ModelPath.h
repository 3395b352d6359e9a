#pragma once

#include "Types/Export.h"

#include <string>
#include <string_view>
#include <vector>

namespace XModel {

// A path of an object, parameter or data block, optionally on another
// device: "//device/seg/seg", or "/seg/seg" for the device at hand.
//
// Parsing skips leading blanks, tabs and line breaks, takes the leading "/"
// as optional, ignores a trailing "/" and stops at the first empty segment;
// blanks inside or after a segment belong to it.
//
// A plain value: copyable, with no link to any model.
class XMODEL_API ModelPath {
public:
    ModelPath() = default;
    // The device as given; the text is read as a path without a device part,
    // so "//y/z" gives the segments y and z.
    ModelPath(std::string device, std::string_view path);
    // A full text, device part included.
    explicit ModelPath(std::string_view text);

    // Same device text (byte for byte) and every segment of this path at the
    // same place in the other one, which may go on further.
    bool isPrefixOf(const ModelPath& other) const;
    // The same test; when it holds, `rest` gets no device and the segments of
    // `other` after the prefix. When it fails, `rest` is left alone.
    bool isPrefixOf(const ModelPath& other, ModelPath& rest) const;

    // "//device" (unless local only or no device), then "/seg" for each
    // segment, or a single "/" when there is none.
    std::string toString(bool localOnly = false) const;

    friend bool operator==(const ModelPath&, const ModelPath&) = default;

    std::vector<std::string> segments;
    std::string device;

private:
    // Reads segments from `position` on; the device part, if any, is behind.
    void parseSegments(std::string_view text, std::size_t position, bool mayStartWithSeparator);
};

} // namespace XModel

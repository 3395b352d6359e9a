#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// Where preset files lie. The folder and file names of a preset request come
// from the network, so they are confined to the preset root: absolute names,
// "..", backslashes and drive parts are refused, and the resolved file must
// lie inside the root even after symbolic links are followed.
class QNTL_API PresetLocation {
public:
    // A relative folder (or file) text: empty passes when allowEmpty.
    static bool CheckRelative(const std::string& text, bool allowEmpty, std::string& reason);
    // A plain file name: not empty, no folder part, not "." or "..".
    static bool CheckFileName(const std::string& text, std::string& reason);

    // The preset file of a request: root, base folder, preset type, group
    // (none when empty) and preset name joined in that order. An empty root
    // is the working folder. False with a reason when a part is refused or
    // the file would lie outside the root.
    static bool Resolve(const std::string& root, const std::string& baseFolder, const std::string& type,
                        const std::string& group, const std::string& name, std::string& path, std::string& reason);

    // True when path, with links followed, lies inside root (empty: the
    // working folder).
    static bool IsInside(const std::string& root, const std::string& path, std::string& reason);

    // The folder part of a file path ("" when it has none).
    static std::string FolderOf(const std::string& path);
};

} // namespace Quintrel

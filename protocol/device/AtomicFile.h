#pragma once

#include "messages/QntlExport.h"

#include <string>
#include <string_view>

namespace Quintrel {

// Replaces a file as a whole: the content goes to a temporary file in the
// same folder, is flushed to disk and then renamed over the target, so a
// crash or a full disk leaves either the old file or the new one, never a
// part of either.
class QNTL_API AtomicFile {
public:
    // False with a reason in error when any step fails; the target is then
    // unchanged and no temporary file is left behind. An existing target
    // keeps its permission bits.
    static bool Write(const std::string& path, const std::string& content, std::string& error);

    // The same with the permission bits given: the temporary file has them
    // from its first byte on, so content that is private never lies about
    // readable, not even in a copy a crash leaves behind.
    static bool Write(const std::string& path, const std::string& content, std::string& error, unsigned mode);

    // True when the name is exactly one of Write's temporary files: a
    // non-empty name, ".tmp." and six letters or digits.
    static bool IsTemporaryName(std::string_view name);
};

} // namespace Quintrel

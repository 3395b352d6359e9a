#pragma once

#include "messages/QntlExport.h"

#include <boost/container/small_vector.hpp>

#include <string>
#include <string_view>

namespace Quintrel {

// Path texts of the parameter store. Both "/" and "\" separate; the rules are
// plain string handling, the same on every system, and never touch the file
// system.
class QNTL_API StorePath {
public:
    // Views into the path text; valid as long as that text is.
    using Components = boost::container::small_vector<std::string_view, 12>;

    static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

    // The components of a path as the store resolves it:
    // - a text that begins with exactly two separators and a name has that
    //   network-style prefix ("//name") as its first component;
    // - otherwise a text holding ":" has everything up to and including the
    //   first ":" as its first component;
    // - separators at the start (or right after such a first component) form
    //   the root and yield nothing;
    // - the rest splits at runs of separators; a separator at the end that
    //   follows a name yields a last component ".".
    static Components Split(std::string_view path);

    // Joins an object path and a name: a name that begins with a separator
    // stands alone; an empty object path gives the name; otherwise a "/" goes
    // between them unless the object path already ends in "/". Every "\" of
    // the result becomes "/".
    static std::string Join(std::string_view objectPath, std::string_view name);

    // The part after the last "/" (the whole text when there is none).
    static std::string_view LastElement(std::string_view path);

    // The path without its last element and the separators before it; "/"
    // for a path with one element below the root.
    static std::string Parent(std::string_view path);

    // "/" followed by the components joined with "/", for log lines.
    static std::string ToText(const Components& components, size_t count);
};

} // namespace Quintrel

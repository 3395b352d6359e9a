#pragma once

#include "Exceptions/XModelException.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Values/AnyValue.h"

#include <string>

namespace XModel {

// The settings of an object that was given none.
inline const ModelObjectSettings& noObjectSettings()
{
    static const ModelObjectSettings empty;
    return empty;
}

// The properties of a member that has none.
inline const ValueMap& noProperties()
{
    static const ValueMap empty;
    return empty;
}

// Throws an XModelException of text with the throw site's place.
[[noreturn]] inline void throwLocatedAt(const std::string& text, const char* file, unsigned int line)
{
    XModelException e(text);
    e.appendLocation(file, line);
    throw e;
}

} // namespace XModel

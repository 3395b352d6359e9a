#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>

namespace XModel {

class ModelObject;
class ModelStream;

// The parameter flags a host's checksum leaves out: values that follow the
// hardware or never travel ("Sensor", "ReadOnly", "WriteOnly",
// "NotSynchronized").
inline constexpr std::uint32_t kChecksumExcludedFlags = 0x80062;

// Appends, for the object and then depth first for each child in child
// order, the current value of every parameter whose flags (without the
// owner's adjustment) share no bit with the mask, in the object's parameter
// order, each as a typed value (type-id byte, then the value). Nothing else
// is written: no names, ids or counts.
XMODEL_API void writeChecksumValues(ModelStream& stream, ModelObject& object, std::uint32_t excludedFlags);

// The digest of those values as a block value: the 4-byte FNV-1a hash when
// the algorithm is exactly "fnv1a", the 16-byte MD5 digest for any other
// text. Exceptions of a parameter's value read pass through.
XMODEL_API AnyValue checksumStream(ModelObject& object, const std::string& algorithm, std::uint32_t excludedFlags);

} // namespace XModel

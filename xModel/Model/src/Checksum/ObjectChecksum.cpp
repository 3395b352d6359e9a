/*
 * Computes a digest over the parameter values of an object and its descendants.
 * writeChecksumValues walks the tree and appends the values to a stream, and checksumStream hashes
 * that stream with the chosen algorithm. The digest depends on the order of parameters and
 * children, because nothing but the values is written.
 */
#include "Checksum/ObjectChecksum.h"

#include "Hash/HashAlgorithm.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"

#include <utility>
#include <vector>

namespace XModel {

namespace {

void writeOwnValues(ModelStream& stream, ModelObject& object, std::uint32_t excludedFlags)
{
    for (ParameterBase* parameter : object.getParameters())
        if ((parameter->getFlags(false) & excludedFlags) == 0)
            parameter->writeValue(stream);
}

} // namespace

void writeChecksumValues(ModelStream& stream, ModelObject& object, std::uint32_t excludedFlags)
{
    // An explicit stack instead of recursion: a tree read from outside may be
    // deeper than the thread's stack allows.
    std::vector<std::pair<ModelObject*, std::size_t>> pending{{&object, 0}};
    // The object's own values go out before the loop, which writes only those of descendants.
    writeOwnValues(stream, object, excludedFlags);
    while (!pending.empty()) {
        // Both names refer into the vector, so next is advanced before emplace_back, which may
        // move the entries; neither is used after it.
        auto& [current, next] = pending.back();
        const std::vector<ModelObject*>& children = current->getChildren();
        if (next == children.size()) {
            pending.pop_back();
            continue;
        }
        ModelObject* child = children[next++];
        writeOwnValues(stream, *child, excludedFlags);
        pending.emplace_back(child, 0);
    }
}

AnyValue checksumStream(ModelObject& object, const std::string& algorithm, std::uint32_t excludedFlags)
{
    MemoryStream stream(100);
    writeChecksumValues(stream, object, excludedFlags);
    MBlock digest;
    if (algorithm == "fnv1a") {
        Hashfnv1a hash;
        hash.compute(digest, stream);
    } else {
        Hashmd5 hash;
        hash.compute(digest, stream);
    }
    return AnyValue(digest);
}

} // namespace XModel

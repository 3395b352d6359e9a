#pragma once

#include "Stream/JsonStringArchive.h"

namespace XModel {

// An array node of the JSON string archive, one item saved by `save` per
// element: the size tag turns the node opened here into an array, written
// "[]" when empty.
template <class Items, class Save>
void saveArray(JsonStringArchive& archive, const Items& items, Save save)
{
    archive.startNode();
    archive(cereal::make_size_tag(static_cast<cereal::size_type>(items.size())));
    for (const auto& item : items)
        save(item);
    archive.finishNode();
}

} // namespace XModel

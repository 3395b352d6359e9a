#include "processing/ProcessingObjectCreators.h"

#include "Presets/PresetsPO.h"

namespace XModel {

void registerProcessingObjectCreators(LibContext* context)
{
    // The other rows come with their classes.
    PresetsPO::registerCreator(context);
}

} // namespace XModel

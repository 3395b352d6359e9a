// The start-up of the fuzz targets over the model library: libFuzzer calls
// it once, before the first input.
#include "Composition/BuiltInClasses.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    XModel::setUpModelLibrary();
    return 0;
}

// The main function of the benchmarks over the model library: the library
// is set up first, as every program built on it does at start-up.
#include "Composition/BuiltInClasses.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    XModel::setUpModelLibrary();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

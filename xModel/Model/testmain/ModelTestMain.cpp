// The main function of the test programs built on the model library: the
// library is set up before the first test, as every program built on it
// does at start-up.
#include "Composition/BuiltInClasses.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    XModel::setUpModelLibrary();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

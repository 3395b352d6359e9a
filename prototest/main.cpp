/*
 * Hands the program's arguments to ComplianceTest and returns its result as the exit code.
 */
#include "ComplianceTest.h"

int main(int argc, char** argv)
{
    ComplianceTest test;
    return test.Run(argc, argv);
}

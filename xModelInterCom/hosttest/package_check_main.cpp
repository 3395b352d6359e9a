// The deployment package checkers over one package file, for a test that
// compiled in a process of its own (the sample host's test):
//
//   xintercom_package_check <package file>
//
// Prints one line per finding; exit status 0 when there is none, 1 when
// there are, 2 for a usage error.
#include "package_checks.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <package file>\n", argv[0]);
        return 2;
    }
    return checkCompilePackage(argv[1]) == 0 ? 0 : 1;
}

// zconsole: a test tool that reads console lines on standard input and
// answers on standard output, over a small design built in code (a top
// object with "Level", an object "Mixer" with "Gain", "Trim", a child
// "Bus" and a device abstraction "mix"). "exit" or the end of input ends it.
#include "Composition/BuiltInClasses.h"
#include "Console/testsupport/ZConsoleSession.h"

#include <iostream>
#include <string>

int main()
{
    XModel::setUpModelLibrary();
    XModel::testsupport::ZConsoleSession session;
    std::string line;
    bool going = true;
    while (going && std::getline(std::cin, line)) {
        going = session.handle(line);
        for (const std::string& out : session.takeOutput())
            std::cout << out << '\n';
        std::cout.flush();
    }
    return 0;
}

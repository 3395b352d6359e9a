// xmodel_dump: a test tool that reads class files and a design into a
// context, builds each device of the design and prints what was built: the
// object tree with its values, properties, ports and wires, or with --xml
// the design XML the writer gives back of it.
//
//   xmodel_dump [--xml] [class-file ...] design-file
//
// Exit status: 0 when everything was read and built, 1 when a file fails
// to read or a device fails to build (the reason on standard error), 2 for
// a usage error.
#include "Composition/BuiltInClasses.h"
#include "Exceptions/XModelException.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Structure/XMLParserClasses/DesignParser.h"
#include "ClassReader/POParser.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::cerr << "usage: xmodel_dump [--xml] [class-file ...] design-file\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace XModel;
    setUpModelLibrary();
    bool xml = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--xml")
            xml = true;
        else if (argument.rfind("--", 0) == 0)
            return usage();
        else
            files.push_back(argument);
    }
    if (files.empty())
        return usage();
    const std::string design = files.back();
    files.pop_back();

    testsupport::ModelFixture fixture;
    std::string current;
    try {
        CPOParser classes(&fixture.context);
        for (const std::string& file : files) {
            current = file;
            classes.parseFile(file);
        }
        current = design;
        std::vector<DesignDeviceInstance> devices;
        CDesignParser(fixture.context, &classes).parseFile(design, devices);
        if (devices.empty()) {
            std::cerr << "xmodel_dump: " << design << ": no device in the design\n";
            return 1;
        }
        for (DesignDeviceInstance& record : devices) {
            current = design + ", device \"" + record.deviceName + "\"";
            testsupport::ModelFixture::TestDevice device = fixture.makeDevice(record.deviceName);
            Configuration::buildObjects(record, *device.device, std::nullopt, false);
            if (xml) {
                std::string text;
                Configuration::writeDesignXml(DesignDeviceInstance(device.top()), text);
                std::cout << text;
            } else {
                std::cout << testsupport::ModelFixture::dump(device.top());
            }
        }
    } catch (const XModelException& e) {
        std::cerr << "xmodel_dump: " << current << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

#pragma once

// The gateway's devices in tests: qntldev processes whose descriptor lies in
// their storage root, the gateway's store that routes to them, and the small
// waits and JSON helpers their tests share.

#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/WaitUntil.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

inline std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

inline Json::Value ReadJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    return root;
}

// A qntldev device whose descriptor also lies in its storage root, where its
// "descriptorlocation" points.
struct DeviceNode : Node {
    DeviceNode(const std::string& name, int n) : Node("gwdev", name, n) {}

    // Changes the device's descriptor before it starts: `edit` gets the
    // whole model.
    void Edit(const std::function<void(Json::Value&)>& edit)
    {
        Json::Value root = ReadJson(process.Dir() / "Descriptor.json");
        edit(root);
        Json::StreamWriterBuilder writer;
        process.WriteFile("Descriptor.json", Json::writeString(writer, root));
    }
    bool StartWithStoredDescriptor(int allowanceSeconds = 120)
    {
        Edit([](Json::Value& root) {
            Json::Value& location = root["configuration"]["device"]["descriptorlocation"][".value"];
            // Paths on the device are inside its storage root.
            if (location == "/Descriptor.json")
                location = "Descriptor.json";
        });
        std::error_code ec;
        std::filesystem::copy_file(process.Dir() / "Descriptor.json", process.Dir() / "storage" / "Descriptor.json",
                      std::filesystem::copy_options::overwrite_existing, ec);
        return !ec && Start(allowanceSeconds);
    }
    // The descriptor as the device serves it, in the gateway's compact form.
    std::string StoredCompact() const { return Compact(ReadJson(process.Dir() / "storage" / "Descriptor.json")); }
    // The GUID as the engine writes it: bare, without braces.
    std::string Guid(int n) const { return GuidFor(n).substr(1, 36); }
};

// The gateway's store: a registered gateway's data path and static routes
// to the devices.
inline SettingsStore::DocumentText GatewayDocument(const std::filesystem::path& dataPath, const std::vector<const Node*>& devices,
                                                   unsigned short webPort = GatewayTestHost::FreePort())
{
    Json::Value root;
    {
        std::istringstream in(SettingsStore::Document(
            {{"/gateway/datapath", dataPath.string()},
             {"/configuration/device/name", "TestGateway"},
             {"/configuration/device/guid", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"},
             {"/gateway/connectioninfo/webendpointport", std::to_string(webPort)}}));
        Json::CharReaderBuilder builder;
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    }
    std::vector<uint16_t> ports;
    for (const Node* device : devices)
        ports.push_back(device->port);
    root["configuration"]["network"][".kind"] = "obj";
    root["configuration"]["network"]["routes"] = StaticRoutes(ports);
    return {Json::writeString(Json::StreamWriterBuilder(), root)};
}

// What a failed test needs to see: the gateway's log and the end of each
// device's output.
inline void PrintFailureContext(const GatewayTestHost* host, const std::vector<std::unique_ptr<Node>>& nodes)
{
    if (host)
        for (const auto& entry : host->log.Entries())
            std::cout << "log " << entry.level << " " << entry.text.substr(0, 300) << "\n";
    for (const auto& node : nodes) {
        const std::string out = node->process.Output();
        std::cout << node->name << ":\n" << out.substr(out.size() > 4000 ? out.size() - 4000 : 0) << "\n";
    }
}

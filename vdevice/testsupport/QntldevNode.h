#pragma once

// One qntldev process on its own loopback port and folder, as a device or as
// the controller of other such processes: the controller finds its devices by
// static routes in its descriptor.

#include "vdevice/testsupport/QntldevProcess.h"
#include "transport/testsupport/FreePort.h"
#include "testsupport/BuildPath.h"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <string>
#include <vector>

using Quintrel::Testing::FreePort;

// Twelve digits in the last group whatever n is: numbers up to 89 keep the
// form the tests have always used; larger ones (a network of hundreds of
// devices) end in "7c8d9e0f" and four decimal digits.
inline std::string GuidFor(int n)
{
    const int value = 10 + n;
    if (value < 100)
        return "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a" + std::to_string(value) + "}";
    char last[8];
    std::snprintf(last, sizeof last, "%04d", value % 10000);
    return "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f" + std::string(last) + "}";
}

// Loopback only, and no datagrams beyond it: the controller reaches its
// devices by the routes of its descriptor.
inline std::string CommonConf(uint16_t port, const std::string& name, int n)
{
    return "listener = 127.0.0.1:" + std::to_string(port) +
           "\nbroadcast = false\nsubnet-broadcast = false\nlocalhost-broadcast = false\n"
           "meters = MeterLeft:meter_left.txt,MeterRight:meter_right.txt\nmeterstimeout = 100\n"
           "storage-root-path = storage\ndevice-name = " +
           name + "\ndevice-guid = " + GuidFor(n) + "\n";
}

// The descriptor array "configuration/network/routes" that reaches the given
// loopback ports.
inline Json::Value StaticRoutes(const std::vector<uint16_t>& ports)
{
    auto param = [](const char* type, const Json::Value& value) {
        Json::Value p;
        p[".kind"] = "param";
        p[".type"] = type;
        p[".value"] = value;
        return p;
    };
    Json::Value routes;
    routes[".kind"] = "array";
    routes[".static"] = true;
    routes[".size"] = static_cast<int>(ports.size());
    routes[".prototype"][".kind"] = "obj";
    routes[".prototype"]["ipaddress"] = param("string", "");
    routes[".prototype"]["port"] = param("integer", 0);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        Json::Value& route = routes[std::to_string(i + 1)];
        route[".kind"] = "obj";
        route["ipaddress"] = param("string", "127.0.0.1");
        route["port"] = param("integer", ports[i]);
    }
    return routes;
}

// One qntldev process on its own port and folder.
struct Node {
    Node(const std::string& tag, const std::string& name, int n) : process(tag), name(name), port(FreePort())
    {
        process.CopyExample(QNTLDEV_EXAMPLE_DIR);
        conf = CommonConf(port, name, n);
    }
    // The watchdog ends the process `allowanceSeconds` after it starts.
    bool Start(int allowanceSeconds = 120)
    {
        process.WriteFile("qntldev.conf", conf);
        return process.Start(allowanceSeconds) && process.WaitFor("QND004I Networking started");
    }
    // Makes this node a controller of the given devices.
    void RouteTo(const std::vector<const Node*>& devices, const std::string& logLevel)
    {
        conf += "disco-send = true\nkeepalive-disco-interval = 1000\nlog-level = " + logLevel + "\n";
        Json::Value root;
        {
            std::ifstream in(process.Dir() / "Descriptor.json");
            Json::CharReaderBuilder builder;
            std::string errors;
            ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
        }
        std::vector<uint16_t> ports;
        for (const Node* device : devices)
            ports.push_back(device->port);
        const Json::Value routes = StaticRoutes(ports);
        root["configuration"]["network"]["routes"] = routes;
        Json::StreamWriterBuilder writer;
        process.WriteFile("Descriptor.json", Json::writeString(writer, root));
    }
    // Output written after the mark.
    std::string Since(std::size_t mark) const { return process.Output().substr(mark); }
    std::size_t Mark() const { return process.Output().size(); }
    bool WaitAfter(std::size_t mark, const std::string& text, int seconds = 20) const
    {
        for (int i = 0; i < seconds * 20; ++i) {
            if (Since(mark).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::size_t Count(const std::string& text) const
    {
        const std::string out = process.Output();
        std::size_t n = 0;
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }

    QntldevProcess process;
    std::string name;
    uint16_t port;
    std::string conf;
};

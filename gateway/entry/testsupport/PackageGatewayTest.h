#pragma once

#include "deploy/testsupport/SignedPackage.h"
#include "core/ConfigManager.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/TempFolder.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The fixture of the package tests: two qntldev devices, a registered
// gateway that trusts the signer's key ("RS256") and reaches both devices,
// and a WebSocket client of it. Device i is named `name` + i and numbered
// `firstNumber` + i.
class PackageGatewayTest : public ::testing::Test {
protected:
    PackageGatewayTest(std::string name, int firstNumber, int patienceSeconds)
        : _name(std::move(name))
        , _first(firstNumber)
        , _patience(patienceSeconds)
    {
    }

    void SetUp() override
    {
        for (int i = 0; i < 2; ++i) {
            nodes.push_back(std::make_unique<DeviceNode>(_name + std::to_string(i), _first + i));
            ASSERT_TRUE(nodes.back()->Start()) << nodes.back()->process.Output();
        }
        std::vector<const Node*> devices;
        for (const auto& node : nodes)
            devices.push_back(node.get());
        Json::Value root;
        std::istringstream(GatewayDocument(data.Path(), devices, port).text) >> root;
        root["gateway"]["crypto"][".kind"] = "obj";
        root["gateway"]["crypto"]["publickey"] = Param(signer.PublicKey());
        root["gateway"]["crypto"]["algorithm"] = Param("RS256");
        host = std::make_unique<GatewayTestHost>(SettingsStore::DocumentText{Compact(root)});
        ASSERT_TRUE(host->Start([this] {
            host->Engine().GetDiscoveryService()->SetDiscoSend(true);
            ConfigManager::GetInstance()->SetGatewayRegistered(true);
            cloud = std::make_unique<CloudRecorder>();
        }));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(WaitUntil([&] {
                auto device = host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(Guid(i));
                return device && device->IsConnected();
            })) << "device " << i;
        client = std::make_unique<WsTestClient>(port, _patience);
    }

    void TearDown() override
    {
        if (HasFailure())
            PrintFailureContext(host.get(), {});
        client.reset();
        host.reset();
        cloud.reset();
        ConfigManager::GetInstance()->SetGatewayRegistered(false);
    }

    std::string Guid(int i) const { return nodes[i]->Guid(_first + i); }

    static Json::Value Param(const std::string& value)
    {
        Json::Value p;
        p[".kind"] = "param";
        p[".type"] = "string";
        p[".value"] = value;
        return p;
    }

    unsigned short port = GatewayTestHost::FreePort();
    SignedPackage signer;
    TempFolder data;
    TempFolder packages;
    std::vector<std::unique_ptr<DeviceNode>> nodes;
    std::unique_ptr<GatewayTestHost> host;
    std::unique_ptr<CloudRecorder> cloud;
    std::unique_ptr<WsTestClient> client;

private:
    std::string _name;
    int _first;
    int _patience;
};

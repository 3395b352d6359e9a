// The transfer mark of a connection as the device handle sees it: set by
// the file transfer service while a transfer of this side runs, it keeps
// the handle's other traffic on other connections.

#include "device/DeviceImpl.h"

#include "device/testsupport/DeviceImplTestAccess.h"
#include "device/testsupport/FakeDeviceEngine.h"
#include "messages/PutFile.h"
#include "services/FileTransferService.h"
#include "services/testsupport/FakeServiceEngine.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Quintrel;
using Quintrel::Testing::FakeDeviceEngine;
using Quintrel::testing::FakeServiceEngine;

namespace {

// The file transfer service marks the connection a transfer of this side
// runs on: the handle's requests, a second transfer and discovery go to
// another connection until the transfer has ended.
TEST(DeviceImplTransferMarkTest, RunningTransferKeepsOtherTrafficOffItsConnection)
{
    auto engine = std::make_shared<FakeDeviceEngine>();
    DeviceRecord record(DeviceRecord::Guid{});
    record.ipAddress = boost::asio::ip::make_address("127.0.0.1");
    record.info.name = "dev";
    record.info.ipAddress = "127.0.0.1";
    record.info.port = 4197;
    auto device = std::make_shared<DeviceImpl>(engine, record, 0);
    device->SetState(DeviceNetState::Connected);
    auto first = engine->OpenConnection();
    auto second = engine->OpenConnection();
    device->AddConnection(first);
    device->AddConnection(second);
    const QntlTestSupport::TempFolder folder("qntl_mark");
    const auto local = folder.Path() / "local.bin";
    std::ofstream(local, std::ios::binary) << "abc";

    FakeServiceEngine services;
    services.holdPosts = true;
    FileTransferService transfers(&services, nullptr);
    transfers.SetConnectionResolver(
        [&](const std::string&, MessageForwardInfo&) { return device->GetTransferConnection(false); });
    std::vector<std::string> results;
    transfers.PutFile({"dev"}, {{local.string(), "remote.bin"}}, 512,
                      [&](bool ok, std::string& text) { results.push_back((ok ? "1 " : "0 ") + text); });
    transfers.ActivationTick();
    ASSERT_EQ(services.sent.size(), 1u);
    // Both connections are idle: the transfer takes the first.
    ASSERT_EQ(services.sent[0].socket, static_cast<Socket*>(first.get()));
    EXPECT_TRUE(first->TransferBusy());
    EXPECT_FALSE(second->TransferBusy());
    EXPECT_EQ(DeviceImplTestAccess::SelectConnection(*device, false), second);
    EXPECT_EQ(device->GetConnection(true), second);
    EXPECT_EQ(device->GetTransferConnection(false), second);
    engine->discos.clear();
    device->SendDiscoRequests();
    EXPECT_EQ(engine->discos, std::vector<const TcpSocket*>{second.get()});

    // The device refuses the upload: the transfer ends, the mark goes.
    auto* reply = new Quintrel::PutFile;
    reply->SetIsReply(true);
    std::string error;
    ASSERT_TRUE(reply->FromNetworkFormat(false, R"({"state":"begin","error":"no space"})", error)) << error;
    MessageSignalData data(static_cast<Socket*>(first.get()), first, true, reply);
    transfers.OnMessage(data);
    EXPECT_EQ(results, std::vector<std::string>{"0 no space"});
    EXPECT_FALSE(first->TransferBusy());
    EXPECT_EQ(DeviceImplTestAccess::SelectConnection(*device, false), first);
    engine->discos.clear();
    device->SendDiscoRequests();
    EXPECT_EQ(engine->discos, (std::vector<const TcpSocket*>{first.get(), second.get()}));
}

} // namespace

#include "entry/GatewayEntry.h"

#include "core/testsupport/LogCapture.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "handlers/testsupport/TestEngine.h"

#include <boost/asio/ip/tcp.hpp>

#include "testsupport/BuildPath.h"
#include "testsupport/ReadmeTable.h"

#include <gtest/gtest.h>

#include <map>

#include <string>

namespace {

const std::string kPortPath = "/gateway/connectioninfo/webendpointport";

TEST(GatewayEntry, ListensOnTheConfiguredPortOfLoopback)
{
    for (const char* form : {"%"}) {
        SCOPED_TRACE(form);
        const unsigned short port = GatewayTestHost::FreePort();
        std::string text = form;
        text.replace(text.find('%'), 1, std::to_string(port));
        GatewayTestHost host({{kPortPath, text}});
        ASSERT_TRUE(host.Start());
        EXPECT_EQ(host.log.Count("WebSocket bound at 127.0.0.1:" + std::to_string(port)), 1u);
        EXPECT_EQ(host.log.Count("Gateway Registration Details not found"), 1u) << "an unregistered gateway stays offline";
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket probe(io);
        boost::system::error_code error;
        probe.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
        EXPECT_FALSE(error) << error.message();
    }
}

TEST(GatewayEntry, PortOutsideItsRangeIsRefusedWithACriticalRecord)
{
    for (const char* port : {"0", "65536", "-1", "99999999999", "http", " 8182", "8182x", "8l82", "+8182"}) {
        SCOPED_TRACE(port);
        GatewayTestHost host({{kPortPath, port}});
        EXPECT_FALSE(host.Start());
        bool critical = false;
        for (const LogCapture::Entry& entry : host.log.Entries())
            critical = critical || entry.level == ABS_CRITICAL;
        EXPECT_TRUE(critical);
        EXPECT_EQ(host.log.Count("WebSocket bound at"), 0u);
    }
}

// Number settings that are read only when they are needed are named at
// start when refused, with their range, and the gateway starts with their
// defaults.
TEST(GatewayEntry, RefusedNumberSettingsAreNamedAtStart)
{
    const unsigned short port = GatewayTestHost::FreePort();
    GatewayTestHost host({{kPortPath, std::to_string(port)},
                          {"/gateway/registration/maxresponsesize", "-1"},
                          {"/gateway/script/maxruntime", "-1"},
                          {"/gateway/script/maxheapsize", "0"},
                          {"/gateway/package/maxextractratio", "abc"},
                          {"/gateway/connectioninfo/webendpointmaxclients", "99999999999999999999999"}});
    ASSERT_TRUE(host.Start());
    for (const char* refusal :
         {"Setting /gateway/registration/maxresponsesize '-1' is refused: a whole number from 1 to 1073741824 "
          "bytes; 1048576 serves",
          "Setting /gateway/script/maxruntime '-1' is refused: a duration from 1 to 2592000 seconds (a whole number, "
          "or with s: 60s); 14400 serves",
          "Setting /gateway/script/maxheapsize '0' is refused: a whole number from 1048576 to 68719476736 bytes; "
          "268435456 serves",
          "Setting /gateway/package/maxextractratio 'abc' is refused: a whole number from 1 to 1000000; 1000 serves",
          "Setting /gateway/connectioninfo/webendpointmaxclients '99999999999999999999999' is refused: a whole "
          "number from 1 to 100000; 500 serves"})
        EXPECT_EQ(host.log.Count(refusal), 1u) << refusal;
    EXPECT_EQ(host.log.Count("WebSocket bound at 127.0.0.1:" + std::to_string(port)), 1u);
}

TEST(GatewayEntry, PortInUseIsReportedWithTheEndpoint)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(taken.local_endpoint().port());
    GatewayTestHost host({{kPortPath, port}});
    EXPECT_FALSE(host.Start());
    EXPECT_EQ(host.log.Count("WebSocket couldn't bind 127.0.0.1:" + port), 1u);
}

TEST(GatewayEntry, EngineDumpFollowsTheSetting)
{
    for (const char* dump : {"true", "false"}) {
        SCOPED_TRACE(dump);
        GatewayTestHost host({{kPortPath, std::to_string(GatewayTestHost::FreePort())},
                              {"/gateway/debug/dumptraffic", dump}});
        host.Engine().SetDumpTraffic(std::string(dump) != "true");
        ASSERT_TRUE(host.Start());
        EXPECT_EQ(EngineDumpsTraffic(host.Engine()), std::string(dump) == "true");
    }
}

// The README's table of gateway settings is the readers' table: each
// whole-number setting has its row, with the range it is read against.
TEST(GatewayEntry, TheReadmeTableGivesEachNumberSettingsRange)
{
    std::map<std::string, std::string> ranges;
    // | `/a/b`, `.../c` | <range> | <default> |
    for (const auto& cells : QntlReadme::TableRows(QNTL_README, "| setting | range | default |")) {
        if (cells.size() != 3)
            continue;
        std::string parent;
        for (std::size_t at = cells[0].find('`'); at != std::string::npos;
             at = cells[0].find('`', cells[0].find('`', at + 1) + 1)) {
            std::string path = cells[0].substr(at + 1, cells[0].find('`', at + 1) - at - 1);
            if (path.starts_with(".../"))
                path = parent + path.substr(3);
            parent = path.substr(0, path.rfind('/'));
            ranges[path] = cells[1];
        }
    }
    ASSERT_FALSE(ranges.empty()) << "no table of settings in the README";
    for (const NumberSetting* setting : GatewayNumberSettings()) {
        const char* unit = setting->unit == Quintrel::SettingUnit::Seconds        ? " s"
                           : setting->unit == Quintrel::SettingUnit::Milliseconds ? " ms"
                                                                                   : "";
        ASSERT_TRUE(ranges.count(setting->path)) << "the README has no row for " << setting->path;
        EXPECT_EQ(ranges[setting->path], std::to_string(setting->min) + " to " + std::to_string(setting->max) + unit)
            << setting->path;
    }
}

} // namespace

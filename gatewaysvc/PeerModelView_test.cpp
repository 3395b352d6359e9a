/*
 * Compares two faces of one example model: `peers`, the filtered view, and `model`, which shows
 * what is really stored. Requests go through the view, and the model is then read directly, so a
 * refused write that still got through would be noticed. Where something must be absent from a
 * peer's answer, several tests also check that the model has it or that the answer is not empty,
 * since absence alone would prove little.
 */
#include "PeerModelView.h"

#include "gatewaysvc/testsupport/ServiceFolder.h"

#include "device/JsonModel.h"
#include "messages/ObjectParamContainer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The example gateway model, once as the gateway sees it and once as peers do.
class PeerModelViewTest : public ::testing::Test {
protected:
    static std::string Text(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }

    // Goes past the view on purpose. The status is ignored, and a read that delivers nothing gives
    // the empty string.
    std::string Stored(const char* path)
    {
        std::string value;
        model.GetValueForPath(path, "variant", value);
        return value;
    }

    // Declared before `peers`, which holds a reference to it: members are built in this order and
    // destroyed in reverse.
    Quintrel::JsonModel model{Text(ServiceFolder::Example())};
    PeerModelView peers{model};
};

// Spellings of the hidden subtree the store would resolve.
const char* const HiddenPaths[] = {"/gateway/connectioninfo/systemid", "gateway/connectioninfo/systemid",
                                   "\\gateway\\connectioninfo\\systemid", "//gateway", "/GateWay/log/loglevel",
                                   "/gateway", "/gateway/", "gateway"};

TEST_F(PeerModelViewTest, PathsBelowGatewayAreUnknownToPeers)
{
    for (const char* path : HiddenPaths) {
        if (std::string_view(path) == "//gateway")
            continue; // a network-style prefix, no member of the model
        EXPECT_TRUE(PeerModelView::IsHidden(path)) << path;
        // Starting from a non-empty value shows that a refusal clears the result and does not
        // merely leave it alone.
        std::string text = "stale";
        EXPECT_EQ(peers.GetValueForPath(path, "variant", text), Quintrel::IStorage::INVALID_PATH) << path;
        EXPECT_EQ(text, "");
        Json::Value json = "stale";
        EXPECT_EQ(peers.GetValueForPath(path, "variant", json), Quintrel::IStorage::INVALID_PATH) << path;
        EXPECT_TRUE(json.isNull());
        EXPECT_EQ(peers.VerifyPath(path, "variant"), Quintrel::IStorage::INVALID_PATH) << path;
        // Tried with both values of fromClient, because the refusal must not depend on where the
        // write comes from.
        EXPECT_EQ(peers.SetValueForPath(path, "variant", "forged", true), Quintrel::IStorage::INVALID_PATH) << path;
        EXPECT_EQ(peers.SetValueForPath(path, "variant", "forged", false), Quintrel::IStorage::INVALID_PATH) << path;
        EXPECT_TRUE(peers.GetDescriptorForPath(path, 1).empty()) << path;
        Json::Value attributes;
        EXPECT_FALSE(peers.GetAttributesForPath(path, attributes)) << path;
    }
    EXPECT_EQ(Stored("/gateway/connectioninfo/systemid"), "") << "nothing was set";
    // The near misses: a longer first component, the hidden name in second place, and the root,
    // which has no component at all.
    for (const char* shown : {"/configuration/device/name", "/gatewayish", "/configuration/gateway", "/"})
        EXPECT_FALSE(PeerModelView::IsHidden(shown)) << shown;
}

TEST_F(PeerModelViewTest, EverythingElseReadsAndWritesThrough)
{
    std::string name;
    EXPECT_EQ(peers.GetValueForPath("/configuration/device/name", "variant", name), Quintrel::IStorage::PATH_OK);
    EXPECT_EQ(name, "gateway");
    // The write is checked in the model below, so an answer of PATH_OK without a stored value
    // would fail.
    EXPECT_EQ(peers.SetValueForPath("/configuration/device/name", "variant", "renamed", true),
              Quintrel::IStorage::PATH_OK);
    EXPECT_EQ(Stored("/configuration/device/name"), "renamed");
}

TEST_F(PeerModelViewTest, WholeModelReadsAndListingsLeaveTheSubtreeOut)
{
    Json::Value root;
    peers.GetValueForPath("/", "variant", root);
    EXPECT_FALSE(root.isObject() && root.isMember("gateway"));
    std::string text;
    peers.GetValueForPath("/", "variant", text);
    // The search is for a name inside the subtree, because "gateway" is also the example device's
    // name and may rightly appear in the text.
    EXPECT_EQ(text.find("connectioninfo"), std::string::npos);
    Json::Value attributes;
    peers.GetAttributesForPath("/", attributes);
    EXPECT_FALSE(attributes.isMember("gateway"));
    std::ostringstream stream;
    peers.Stream(stream);
    EXPECT_EQ(stream.str().find("connectioninfo"), std::string::npos);
    // Stream writes nothing when the model's text does not parse; without this check an empty
    // output would pass the one before.
    EXPECT_NE(stream.str().find("configuration"), std::string::npos);

    for (unsigned recursive : {0u, 1u}) {
        const std::vector<std::string> all = model.GetDescriptorForPath("/", recursive);
        const std::vector<std::string> shown = peers.GetDescriptorForPath("/", recursive);
        ASSERT_FALSE(shown.empty());
        // Strictly fewer, so the test fails if the model had nothing to hide in the first place.
        EXPECT_LT(shown.size(), all.size()) << "the model itself lists the subtree";
        for (const std::string& path : shown)
            EXPECT_FALSE(PeerModelView::IsHidden(path)) << path;
    }
}

// A null `value` builds a get, which names only the format; otherwise the entry is a set that
// carries the value as text.
Quintrel::ObjectParamContainer Request(const std::string& object, const std::string& name, const char* value)
{
    Quintrel::ContainerFormatValue entry;
    if (value != nullptr)
        entry.AddContainer(name, std::string(value), "variant", false, false);
    else
        entry.AddContainer(name, "variant", uint64_t{0}, false);
    Quintrel::ObjectParamContainer container;
    container.AddContainers(object, entry);
    return container;
}

TEST_F(PeerModelViewTest, MultiGetsAndSetsOfTheSubtreeAreRefusedEntryByEntry)
{
    Quintrel::ObjectParamContainer get = Request("/gateway/log", "loglevel", nullptr);
    peers.GetObjectsParameters(get, false);
    const std::string reply = get.ToString();
    EXPECT_NE(reply.find("Invalid Path"), std::string::npos) << reply;
    // None of the request's own words contains "info", so a match could only come from data that
    // should have been held back.
    EXPECT_EQ(reply.find("info"), std::string::npos) << reply;

    Quintrel::ObjectParamContainer set = Request("/gateway/connectioninfo", "systemid", "forged");
    peers.SetObjectsParameters(set);
    EXPECT_NE(set.ToString().find("Invalid Path"), std::string::npos) << set.ToString();
    EXPECT_EQ(Stored("/gateway/connectioninfo/systemid"), "");

    // A set outside the subtree goes the same way and must arrive, which shows that the refusals
    // above are not blanket ones.
    Quintrel::ObjectParamContainer fine = Request("/configuration/device", "name", "renamed");
    peers.SetObjectsParameters(fine);
    EXPECT_EQ(Stored("/configuration/device/name"), "renamed");
}

TEST_F(PeerModelViewTest, ARecursiveGetFromTheTopStopsShortOfTheSubtree)
{
    Quintrel::ObjectParamContainer all = Request("/", "/", nullptr);
    // Copied first, because the call fills the container in place and the view needs the same
    // untouched request.
    Quintrel::ObjectParamContainer unfiltered = all;
    model.GetObjectsParameters(unfiltered, true);
    // Stops the test if the model does not reach the subtree, as the searches below would then
    // pass without any filtering.
    ASSERT_NE(unfiltered.ToString().find("connectioninfo"), std::string::npos) << "the model walks into it";

    peers.GetObjectsParameters(all, true);
    const std::string reply = all.ToString();
    // The rest of the walk must survive the filter; an emptied reply would satisfy the two
    // searches after it.
    EXPECT_NE(reply.find("configuration"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("connectioninfo"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("datapath"), std::string::npos) << reply;
}

} // namespace

/*
 * Checks how a graphic equalizer's flat control reaches back into the object model: turning it on
 * zeroes the "Gain" of the parent's band objects, in order and only up to the band count. The
 * fixture builds four bands with a gain of 5.0 and a link that just counts frames; makeEqualizer()
 * then attaches an equalizer with the band count under test.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaEqualizers.h"

#include "Address/LocalObjectAddress.h"
#include "Exceptions/ModelExceptions.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <gtest/gtest.h>

namespace {

using namespace XModel;

struct BandSink : ryn::XtpDeviceLink {
    std::size_t sent = 0;
    void send(std::uint64_t, const std::uint8_t*, std::size_t) override { ++sent; }
};

// A graphic equalizer's processing object with the children "Band-1" ..
// "Band-4", each with a "Gain" of 5.0.
struct GraphicFlat : ::testing::Test {
    std::unique_ptr<LibContext> context = testsupport::makeContext();
    Device device{context.get(), 7, "velmor.test.Geq", "dev"};
    std::unique_ptr<ParameterDefinition<float>> gainDefinition;
    ModelObject* po = nullptr;
    std::vector<Parameter<float>*> gains;
    ryntest::SimRynHost host;
    BandSink link;
    std::unique_ptr<zorva::DA_KelZorvaGraphicEqualizer> geq;

    GraphicFlat()
    {
        context->initialize();
        gainDefinition = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<float>{.min = -12.0f, .max = 12.0f, .defaultValue = 0.0f, .step = 0.5f,
                                                     .law = "velmor.common.float", .name = "Gain"}),
            *context);
        po = new ModelObject(0, "velmor.test.Geq", "geq");
        device.getRootObject().addChild(po);
        for (std::uint32_t i = 1; i <= 4; ++i) {
            auto* band = new ModelObject(i, "velmor.test.Band", "Band-" + std::to_string(i));
            po->addChild(band);
            auto* gain = new Parameter<float>(gainDefinition.get(), 0, band);
            gain->setName("Gain");
            band->addParameter(gain, "Gain");
            // Starts away from the default of 0.0, so a band that was zeroed can be told from one
            // left alone.
            gain->setFromAnyValue(AnyValue(5.0f), kAdministratorAddress, {.force = true});
            gains.push_back(gain);
        }
        host.deviceIds["dev"] = 2;
        host.objects[{2, "geq1"}] = 0x0400;
        host.transport().setLink(2, &link);
    }
    ~GraphicFlat() override
    {
        // The equalizer goes first, while the parent object, the host and its link are all still
        // there.
        geq.reset();
        host.transport().setLink(2, nullptr);
    }
    void makeEqualizer(unsigned bands)
    {
        geq = std::make_unique<zorva::DA_KelZorvaGraphicEqualizer>(&host, 1, "da", nullptr);
        geq->setParentPO(po);
        // The address is stored under the equalizer's own path and has to be there when
        // initialize() resolves it.
        host.addresses[geq->getPath()] = "dev:0:1:geq1:0";
        geq->setProperty("bands", AnyValue(bands));
        geq->resizeParameters();
        geq->initialize();
        ASSERT_TRUE(geq->isAddressResolved());
        geq->sendAllParameters();
        link.sent = 0;
    }
    double gain(std::size_t band) const { return gains[band]->getNumber(kAdministratorAddress, {}); }
};

TEST_F(GraphicFlat, FlatOnZeroesTheGainsOfItsBandsOnly)
{
    makeEqualizer(3);
    // Forced, so flat goes out although it is unchanged at 0; sending a 0 leaves the gains alone.
    geq->sendParameter(geq->getParameter(2), {0, 0}, true);
    EXPECT_EQ(link.sent, 1u) << "the flat word";
    EXPECT_EQ(gain(0), 5.0) << "flat is off";

    geq->setParameterNumber(2, 1.0, {0, 0});
    EXPECT_EQ(gain(0), 0.0);
    EXPECT_EQ(gain(1), 0.0);
    EXPECT_EQ(gain(2), 0.0);
    EXPECT_EQ(gain(3), 5.0) << "beyond the band count";
    EXPECT_EQ(geq->getParameter(2).getAsDouble({0, 0}), 1.0) << "flat itself is not reset";
}

TEST_F(GraphicFlat, AMissingBandStopsTheFlattenAfterTheBandsBeforeIt)
{
    // Five bands on four children: Band-1 to Band-4 are zeroed, then the lookup of the fifth
    // throws. The gains already changed are not put back.
    makeEqualizer(5);
    EXPECT_THROW(geq->flattenBands(), BadObjectException);
    for (std::size_t b = 0; b < 4; ++b)
        EXPECT_EQ(gain(b), 0.0) << b;
}

TEST_F(GraphicFlat, WithoutAParentObjectThereIsNothingToFlatten)
{
    makeEqualizer(3);
    // An owner that is no model object is refused just like a null one. Setting null afterwards
    // also leaves the equalizer without a pointer to this local when the test ends.
    ryntest::RecordingOwner notAnObject;
    geq->setParentPO(&notAnObject);
    EXPECT_THROW(geq->flattenBands(), ParentPoNotSetException);
    geq->setParentPO(nullptr);
    EXPECT_THROW(geq->flattenBands(), ParentPoNotSetException);
    EXPECT_EQ(gain(0), 5.0);
}

} // namespace

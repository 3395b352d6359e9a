#include "Host/ZorvaInterComAccess.h"

#include "Stream/MemoryStream.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::AccessDevice;
using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::objectRecord;
using testsupport::takeBytes;
using testsupport::takeText;

using Bytes = std::vector<unsigned char>;

// The values of a value list.
std::vector<AnyValue> valueList(const Bytes& bytes)
{
    MemoryStream stream;
    stream.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::vector<AnyValue> values(stream.readUInt32());
    for (AnyValue& value : values)
        value.read(stream);
    EXPECT_EQ(stream.readPosition(), stream.size());
    return values;
}

float valueOf(Parameter<float>* p) { return p->getValue(kAdministratorAddress, {}); }

TEST(LiveValueExports, PreviewsChangeNothing)
{
    AccessDevice d;
    d.gain->setValue(3.0f, kAdministratorAddress, {});
    struct Case {
        const char* name;
        XData* (*peek)(std::int32_t);
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"normalized 1", [](std::int32_t h) { return libRouterPeekSetValueFromNormalized(h, "/Mixer/Gain", 1.0); },
         {"true", "10"}},
        {"normalized 0", [](std::int32_t h) { return libRouterPeekSetValueFromNormalized(h, "/Mixer/Gain", 0.0); },
         {"true", "0"}},
        {"number 7", [](std::int32_t h) { return libRouterPeekSetValueFromNumber(h, "/Mixer/Gain", 7.0); },
         {"true", "7"}},
        {"text 4", [](std::int32_t h) { return libRouterPeekSetValueFromString(h, "/Mixer/Gain", "4"); },
         {"true", "4"}},
        {"enumerated text", [](std::int32_t h) { return libRouterPeekSetValueFromString(h, "/Mixer/Mode", "High"); },
         {"true", "2"}},
        {"unknown enumerated text",
         [](std::int32_t h) { return libRouterPeekSetValueFromString(h, "/Mixer/Mode", "Loud"); }, {"false"}},
        {"variant from a number",
         [](std::int32_t h) { return libRouterPeekSetValueFromVariant(h, "/Mixer/Gain", nullptr, 5.0); },
         {"true", "5", "5", "0.5"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const AnyValue& v : valueList(takeBytes(c.peek(d.handle))))
            texts.push_back(v.toString());
        // The variant's display text carries the law's units; only the
        // figures are compared.
        if (texts.size() == 4)
            texts[1] = texts[1].substr(0, texts[1].find(' '));
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_FLOAT_EQ(valueOf(d.gain), 3.0f) << c.name;
    }
}

TEST(LiveValueExports, ARefusedPreviewIsSixBytesAndAPathWithoutParameterIsEmpty)
{
    AccessDevice d;
    EXPECT_EQ(takeBytes(libRouterPeekSetValueFromString(d.handle, "/Mixer/Mode", "Loud")), Bytes({0, 0, 0, 1, 12, 0}));
    ApiLogScope log(0);
    EXPECT_TRUE(takeBytes(libRouterPeekSetValueFromNumber(d.handle, "/Mixer", 1.0)).empty());
    EXPECT_TRUE(takeBytes(libRouterPeekSetValueFromNumber(d.handle, "/Nowhere/Gain", 1.0)).empty());
    EXPECT_EQ(log.lines().find("Error"), std::string::npos) << log.lines();
    takeBytes(libRouterPeekSetValueFromVariant(d.handle, "/Mixer/Gain", nullptr, 2.0));
    EXPECT_NE(log.lines().find("libRouterPeekSetValueFromVariant: handle: " + std::to_string(d.handle) +
                               ", path: /Mixer/Gain, svalue: , value: 2\n"),
              std::string::npos)
        << log.lines();
}

TEST(LiveValueExports, DebugReadAndWrite)
{
    AccessDevice d;
    libRouterPresetDebugSetParameter(d.handle, "/Mixer/Gain", "4.5");
    EXPECT_FLOAT_EQ(valueOf(d.gain), 4.5f);
    EXPECT_EQ(takeText(libRouterPresetDebugGetParameter(d.handle, "/Mixer/Gain")).substr(0, 3), "4.5");
    libRouterPresetDebugSetParameter(d.handle, "/Mixer/Mode", "Mid");
    EXPECT_FLOAT_EQ(valueOf(d.mode), 1.0f);
    libRouterPresetDebugSetParameter(d.handle, "/Mixer/Mode", "Loud");
    EXPECT_FLOAT_EQ(valueOf(d.mode), 1.0f);
    ApiLogScope log(0);
    libRouterPresetDebugSetParameter(d.handle, "/Mixer", "1");
    libRouterPresetDebugSetParameter(4242, "/Mixer/Gain", "1");
    EXPECT_NE(log.lines().find("Error: libRouterPresetDebugSetParameter: handle: 4242, error: invalid handle"),
              std::string::npos)
        << log.lines();
}

TEST(LiveValueExports, ChecksumTextsAndAlgorithms)
{
    AccessDevice d;
    HostRecord top = objectRecord(1);
    struct Case {
        const char* algorithm;
        std::size_t length;
    };
    const Case cases[] = {{"fnv1a", 8}, {"FNV1A", 24}, {"fnv1a ", 24}, {"", 24}, {"md5", 24}};
    for (const Case& c : cases)
        EXPECT_EQ(takeText(libRouterGetChecksum(d.handle, &top, c.algorithm)).size(), c.length) << c.algorithm;

    const std::string before = takeText(libRouterGetChecksum(d.handle, &top, "md5"));
    HostRecord mixer = objectRecord(d.mixer->getObjectId());
    const std::string ofMixer = takeText(libRouterGetChecksum(d.handle, &mixer, "md5"));
    EXPECT_NE(ofMixer, before) << "the top object's own value is left out below it";
    d.trim->setValue(8.0f, kAdministratorAddress, {});
    EXPECT_NE(takeText(libRouterGetChecksum(d.handle, &top, "md5")), before);

    ApiLogScope log(0);
    HostRecord unknown = objectRecord(4711);
    EXPECT_TRUE(takeBytes(libRouterGetChecksum(d.handle, &unknown, "md5")).empty());
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Info: libRouterGetChecksum: handle: " + std::to_string(d.handle) + ", alg: md5\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Error: libRouterGetChecksum: handle: " + std::to_string(d.handle) + ", exception: "),
              std::string::npos)
        << lines;
}

} // namespace
} // namespace XModel

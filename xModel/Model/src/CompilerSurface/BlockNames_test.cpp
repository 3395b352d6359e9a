/*
 * Checks the spelling of the block names and that each listed accessor keeps returning one string
 * object of its own.
 */
#include "CompilerSurface/BlockNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace XModel {
namespace {

TEST(BlockNamesTest, EachNameIsOneConstant)
{
    using Accessor = const std::string& (*)();
    // The table repeats the names as literals, so a changed spelling in the library fails here. An
    // accessor without a row is not tested.
    const std::pair<Accessor, const char*> names[] = {
        {dataBlockKeyDesignFile, "/DesignFile"},
        {dataBlockKeyPlatformFile, "/PlatformFile"},
        {dataBlockKeySampleRate, "/Config/SampleRate"},
        {dataBlockKeyExpandedDesignGraph, "/ExpandedDesignGraph"},
        {dataBlockKeyInitialPresetFile, "/InitialPresetFile"},
        {dataBlockKeyLatency, "/Latency"},
        {dataBlockKeyCompilerVersion, "/CompilerVersion"},
        {dataBlockKeySrt, "/srt"},
        {dataBlockKeyOutputGraph, "/outputGraph"},
        {dataBlockKeyDeviceIdMap, "/deviceIdMap"},
        {dataBlockKeyFeedbackPorts, "/feedbackPorts"},
        {dataBlockKeyRouter, "/Router"},
        {dataBlockKeyMeteringPoints, "/meteringPoints"},
        {dataBlockKeyDeviceTypes, "/deviceTypes"},
        {dataBlockKeyCompilerStatistics, "/CompilerStatistics"},
        {dataBlockKeyCompilerResources, "/CompilerResources"},
        {dataBlockKeyCompilerLogs, "/CompilerLogs"},
        {dataBlockKeyLinking, "/Linking"},
        {dataBlockKeyPresets, "/Presets"},
    };
    std::set<const std::string*> seen;
    for (const auto& [accessor, name] : names) {
        EXPECT_EQ(accessor(), name);
        // Comparing addresses, not text, catches an accessor that builds a new string on each
        // call.
        EXPECT_EQ(&accessor(), &accessor()) << name;
        seen.insert(&accessor());
    }
    // The set drops repeated addresses: if two of the 19 rows shared one string, it would hold 18.
    EXPECT_EQ(seen.size(), std::size(names));
}

} // namespace
} // namespace XModel

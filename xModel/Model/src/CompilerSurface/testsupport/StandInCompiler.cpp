/*
 * Plays a compile from the blocks in the store, steered by a platform text in JSON. After the
 * inputs are loaded, stages run in order through the base class's pipeline: they count the
 * design's nodes, wait or fail on request, and write result blocks. Statistics and resources are
 * then published from the same platform values.
 */
#include "CompilerSurface/testsupport/StandInCompiler.h"

#include "CompilerSurface/BlockNames.h"
#include "Log/Log.h"
#include "Storage/DataBlockProvider.h"

#include <json/json.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace XModel::testsupport {

namespace {

// The root must be an object because the callers look up members by name. The parser's own error
// text is dropped; the exception names only which input was bad.
Json::Value parseJson(const std::string& text, const char* what)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject())
        throw std::runtime_error(std::string(what) + " is not a JSON object");
    return root;
}

} // namespace

bool StandInCompiler::compileExpandedGraph()
{
    std::string design;
    if (!blocks().readBlockToString(dataBlockKeyExpandedDesignGraph(), design))
        return false;
    std::string platformText;
    // The result is not checked here: a text that is not a JSON object, an empty one included, is
    // reported by the parse below.
    blocks().readBlockToString(dataBlockKeyPlatformFile(), platformText);
    std::string rateText = "48000";
    blocks().readBlockToString(dataBlockKeySampleRate(), rateText);
    Json::Value platform;
    try {
        platform = parseJson(platformText, "platform");
    } catch (const std::exception& e) {
        log(Log::Error, e.what());
        log(Log::Error, "Failed to load platform");
        return false;
    }

    // Each stage pairs its failure text with its work. The lambdas hold the local variables by
    // reference, so they must not outlive this call.
    const std::vector<Stage> stages = {
        {"Failed compilePrepare stage: ",
         [&] {
             // Takes a copy, because the parsed root is a temporary that is gone after this
             // statement. A design without "graph" counts as 0 nodes.
             const Json::Value graph = parseJson(design, "design graph")["graph"];
             designNodes_ = graph["nodes"].size();
             log(Log::Info, "Compiling " + std::to_string(designNodes_) + " nodes at " + rateText + " Hz");
         }},
        {"Failed compileBinPack stage: ",
         [&] {
             if (platform.isMember("fail"))
                 throw std::runtime_error(platform["fail"].asString());
             const auto until = std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(platform.get("slowMs", 0).asInt());
             // Sleeps in steps of a millisecond so that a stop request ends the wait early. With
             // slowMs at 0 the deadline has already passed.
             while (!stopRequested() && std::chrono::steady_clock::now() < until)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }},
        {"Failed compileBuildTarget stage: ",
         [&] {
             for (const std::string* block :
                  {&dataBlockKeyDeviceTypes(), &dataBlockKeyRouter(), &dataBlockKeySrt(), &dataBlockKeyMeteringPoints(),
                   &dataBlockKeyOutputGraph(), &dataBlockKeyDeviceIdMap(), &dataBlockKeyFeedbackPorts()})
                 blocks().writeBlockFromString(*block, "stand-in " + *block);
             blocks().writeBlockFromString(dataBlockKeyLatency(), std::to_string(platform.get("latency", 0).asInt()));
             blocks().writeBlockFromString(dataBlockKeyCompilerVersion(), kVersion);
         }},
    };
    // No early return on false: a failed or stopped compile still publishes its statistics, with
    // its state and reason.
    const bool completed = runPipeline(stages);

    Json::Value statistics(Json::objectValue);
    Json::Value usage(Json::objectValue);
    double all = 0;
    // With usage [0.425, 0.1] and names ["A"], this gives A 0.425, DSP1 0.1 and a sum of 0.525.
    // Without "usage" the loop does not run and the sum stays 0.
    for (Json::ArrayIndex i = 0; i < platform["usage"].size(); ++i) {
        const Json::Value& names = platform["names"];
        const std::string name = i < names.size() ? names[i].asString() : "DSP" + std::to_string(i);
        usage[name] = platform["usage"][i].asDouble();
        all += platform["usage"][i].asDouble();
    }
    usage["All"] = all;
    statistics["DSP resource usage"] = usage;
    statistics["Latency"] = platform.get("latency", 0).asInt();
    statistics["Sample rate"] = std::stoi(rateText);
    statistics["Block size"] = blockSize();
    statistics["Compile status"] = state();
    statistics["Compile reason"] = reason();
    publishStatistics(Json::StyledWriter().write(statistics));
    Json::Value resources(Json::objectValue);
    resources["DSP count"] = platform["usage"].size();
    publishResources(Json::StyledWriter().write(resources));
    // "succeed": false changes only this result; the stages have run and the statistics are
    // already out.
    return completed && platform.get("succeed", true).asBool();
}

} // namespace XModel::testsupport

// Cost of the multi get and set lines next to plain jsoncpp on the same
// bodies, and of a log call below the level. Run by hand in a Release
// build; the summary at the end prints ours/bare for each line.
#include "messages/JsonFormat.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiPublishValue.h"
#include "messages/MultiSetValue.h"
#include "messages/QuintrelLoggable.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace Quintrel;

namespace {

const std::string GetBody = R"({"path":"/configuration/device/name"})";
const std::string SetBody = R"({"format":"norm","path":"/configuration/device/gain","value":0.5})";
// Same bytes as the set body, so the set and publish lines differ only in the message class. It is
// a copy made at static initialization, so SetBody has to stay above it.
const std::string PublishBody = SetBody;

// Concatenates a JSON array of 100 objects. For i = 12 the element is
// {"format":"norm","path":"/zone12/gain","value":0.25}: the index goes into the path and its last
// digit becomes the first decimal.
std::string MultiGetReplyBody()
{
    std::string body = "[";
    for (int i = 0; i < 100; ++i) {
        // The comma goes before each element but the first, since JSON allows none after the last.
        if (i > 0)
            body += ',';
        body += R"({"format":"norm","path":"/zone)" + std::to_string(i) + R"(/gain","value":0.)" +
                std::to_string(i % 10) + "5}";
    }
    return body + "]";
}
const std::string MultiBody = MultiGetReplyBody();

// Any word other than get and set gives a publish message, so a new kind needs its own branch
// here.
std::unique_ptr<MultiSetGetWorker> Make(const std::string& word)
{
    if (word == "get")
        return std::make_unique<MultiGetValue>(true);
    if (word == "set")
        return std::make_unique<MultiSetValue>(true);
    return std::make_unique<MultiPublishValue>(true);
}

// The receiver makes a fresh message per line, so that is part of a parse.
void Parse(benchmark::State& state, const std::string& word, const std::string& body, bool isRequest)
{
    for (auto _ : state) {
        auto m = Make(word);
        std::string error;
        // The result is kept from being optimised away but not checked. The Build line on the same
        // body reports one that does not parse.
        bool ok = m->FromNetworkFormat(isRequest, body, error);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m.get());
    }
}

// Plain jsoncpp: a reader per line (readers are not shared between lines)
// and the parse into a value tree.
void BareParse(benchmark::State& state, const std::string& body)
{
    // The builder and its settings are made once outside the timing; only the reader is made per
    // line.
    Json::CharReaderBuilder builder;
    for (auto _ : state) {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        bool ok = reader->parse(body.data(), body.data() + body.size(), &root, &errors);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(root);
    }
}

// Parses the body once before the loop, so that only turning the filled message back into text is
// timed.
void Build(benchmark::State& state, const std::string& word, const std::string& body, bool isRequest)
{
    auto m = Make(word);
    std::string error;
    if (!m->FromNetworkFormat(isRequest, body, error)) {
        // A body the message refuses ends this line with the parser's error. The reporter then
        // skips the run, and no ratio is printed for it.
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::string line = m->Build(isRequest);
        benchmark::DoNotOptimize(line);
    }
}

// Plain jsoncpp: the already parsed tree written with the wire writer.
void BareWrite(benchmark::State& state, const std::string& body)
{
    Json::Value root;
    std::string error;
    JsonFormat::Read(body, root, error);
    for (auto _ : state) {
        Json::FastWriter writer;
        // FastWriter would otherwise end the text with a line feed.
        writer.omitEndingLineFeed();
        std::string text = writer.write(root);
        benchmark::DoNotOptimize(text);
    }
}

// The names carry meaning: RatioReporter pairs a line with the one called the same plus _Bare and
// cuts the three characters BM_ for display. Both of a pair must use the same body, or the ratio
// compares different work.
void BM_Parse_Get(benchmark::State& s) { Parse(s, "get", GetBody, true); }
void BM_Parse_Get_Bare(benchmark::State& s) { BareParse(s, GetBody); }
void BM_Parse_Set(benchmark::State& s) { Parse(s, "set", SetBody, true); }
void BM_Parse_Set_Bare(benchmark::State& s) { BareParse(s, SetBody); }
void BM_Parse_Publish(benchmark::State& s) { Parse(s, "publish", PublishBody, true); }
void BM_Parse_Publish_Bare(benchmark::State& s) { BareParse(s, PublishBody); }
// The array is the reply form of the get line, hence isRequest is false here and in the matching
// Build line.
void BM_Parse_MultiGetReply100(benchmark::State& s) { Parse(s, "get", MultiBody, false); }
void BM_Parse_MultiGetReply100_Bare(benchmark::State& s) { BareParse(s, MultiBody); }
void BM_Build_Get(benchmark::State& s) { Build(s, "get", GetBody, true); }
void BM_Build_Get_Bare(benchmark::State& s) { BareWrite(s, GetBody); }
void BM_Build_Set(benchmark::State& s) { Build(s, "set", SetBody, true); }
void BM_Build_Set_Bare(benchmark::State& s) { BareWrite(s, SetBody); }
void BM_Build_Publish(benchmark::State& s) { Build(s, "publish", PublishBody, true); }
void BM_Build_Publish_Bare(benchmark::State& s) { BareWrite(s, PublishBody); }
void BM_Build_MultiGetReply100(benchmark::State& s) { Build(s, "get", MultiBody, false); }
void BM_Build_MultiGetReply100_Bare(benchmark::State& s) { BareWrite(s, MultiBody); }

void BM_SuppressedLogDebug(benchmark::State& state)
{
    QuintrelLoggable target("BNCH");
    // The level belongs to the one log instance of the process, so it is put back after the loop
    // for whatever runs next.
    const uint64_t before = QuintrelLog::Instance().GetLevel();
    QuintrelLog::Instance().SetLevel(3);
    int n = 0;
    for (auto _ : state) {
        LogDebug(target, "QN9999I Suppressed line", n);
        // n changes on each pass and is handed to DoNotOptimize, so the argument cannot be folded
        // into a constant.
        benchmark::DoNotOptimize(n);
        ++n;
    }
    QuintrelLog::Instance().SetLevel(before);
}

BENCHMARK(BM_Parse_Get);
BENCHMARK(BM_Parse_Get_Bare);
BENCHMARK(BM_Parse_Set);
BENCHMARK(BM_Parse_Set_Bare);
BENCHMARK(BM_Parse_Publish);
BENCHMARK(BM_Parse_Publish_Bare);
BENCHMARK(BM_Parse_MultiGetReply100);
BENCHMARK(BM_Parse_MultiGetReply100_Bare);
BENCHMARK(BM_Build_Get);
BENCHMARK(BM_Build_Get_Bare);
BENCHMARK(BM_Build_Set);
BENCHMARK(BM_Build_Set_Bare);
BENCHMARK(BM_Build_Publish);
BENCHMARK(BM_Build_Publish_Bare);
BENCHMARK(BM_Build_MultiGetReply100);
BENCHMARK(BM_Build_MultiGetReply100_Bare);
BENCHMARK(BM_SuppressedLogDebug);

// Console output as usual, plus the ratio of each line to its bare twin.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the line (the
        // machine is shared); a single run stands for itself.
        for (const Run& run : runs) {
            // A run that failed has no usable time and must not enter the table.
            if (run.error_occurred)
                continue;
            // Repetitions overwrite each other until a median is known; after that a single run no
            // longer replaces it. function_name leaves out suffixes such as the repetition count,
            // so runs and their median share one key. The time is in nanoseconds because no line
            // here sets another unit.
            if (run.run_type == Run::RT_Iteration && _median.count(run.run_name.function_name) == 0)
                _ns[run.run_name.function_name] = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                _median.insert(run.run_name.function_name);
                _ns[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }

    // Runs after the last benchmark, when both halves of each pair are in the map whatever their
    // order.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %12s %8s %s\n", "line", "ours ns", "bare ns", "ratio", "target");
        for (const auto& [name, ns] : _ns) {
            auto bare = _ns.find(name + "_Bare");
            // Leaves out the bare lines themselves, the log line, and a line whose twin was
            // filtered out or failed.
            if (bare == _ns.end())
                continue;
            // With 3000 ns against a bare 2000 ns the ratio is 1.50, which still counts as ok.
            const double ratio = ns / bare->second;
            std::printf("%-28s %12.1f %12.1f %8.2f %s\n", name.substr(3).c_str(), ns, bare->second, ratio,
                        ratio <= 1.5 ? "<= 1.5 ok" : "> 1.5 MISSED");
        }
        // The log call has no bare twin and is held against a fixed 5 ns; exactly 5.0 counts as
        // missed.
        auto log = _ns.find("BM_SuppressedLogDebug");
        if (log != _ns.end())
            std::printf("%-28s %12.2f %12s %8s %s\n", "SuppressedLogDebug", log->second, "-", "-",
                        log->second < 5.0 ? "< 5 ns ok" : ">= 5 ns MISSED");
    }

private:
    // CPU time per iteration by function name; being ordered, it prints the table alphabetically.
    std::map<std::string, double> _ns;
    // Names whose entry in _ns is already a median.
    std::set<std::string> _median;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // BENCHMARK_MAIN cannot pass a reporter of our own, hence this main.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

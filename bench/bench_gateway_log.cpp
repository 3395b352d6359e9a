// The gateway log from four threads: records at a level that is written (a
// file line, flushed, and a console line) and at one that is filtered,
// beside the baseline of fwrite plus fflush of the same lines to a file in
// the same folder. Run pinned, e.g.
//   taskset -c 2-5 build-bench/bench/bench_gateway_log
// The log's standard output goes to /dev/null (as for a service whose output
// is discarded); the figures go to standard error. The files are written in
// QCVGTWY_BENCH_DIR, by default a folder in the working directory, and
// removed at the end.
#include "core/ABSLoggable.h"
#include "core/WriteToAbsLog.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path Folder()
{
    const char* dir = std::getenv("QCVGTWY_BENCH_DIR");
    return fs::absolute(dir ? fs::path(dir) : fs::path("bench_gateway_log.files"));
}

// The text of one record, as a handler writes it.
constexpr const char* Command = "Processing Command: ";

// The whole line the log writes for that record.
std::string LineOf(int64_t i)
{
    return "2026-03-04 05:06:07:089     INFO " + std::string(Command) + "subscribe request " + std::to_string(i) +
           " for device 6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5\n";
}

std::FILE* g_baseline = nullptr;

void BM_FwriteFflush(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_baseline = std::fopen((Folder() / "baseline.log").c_str(), "a");
    // Formatted as the log formats it, so both sides pay for the text.
    int64_t i = 0;
    for (auto _ : state) {
        const std::string line = LineOf(i++);
        std::fwrite(line.data(), 1, line.size(), g_baseline);
        std::fflush(g_baseline);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::fclose(g_baseline);
        g_baseline = nullptr;
    }
}

void StartLog()
{
    // Large files: the run measures writing, not rotation.
    WriteToAbsLog::GetInstance()->Init(LogConfig{3, 1 << 30, "info", false}, Folder());
}

// The log starts at INFO: ABS_INFO records are written, ABS_DEBUG ones
// filtered.
template <_AbsLogTypes Level>
void BM_Log(benchmark::State& state)
{
    if (state.thread_index() == 0)
        StartLog();
    int64_t i = 0;
    for (auto _ : state)
        ABSLoggable::GetInstance(Level) << Command << "subscribe request " << i++
                                        << " for device 6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5" << "endabsl";
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FwriteFflush)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Log, ABS_INFO)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Log, ABS_DEBUG)->Threads(4)->UseRealTime();

int main(int argc, char** argv)
{
    const fs::path folder = Folder();
    fs::create_directories(folder);
    // The figures on standard error; the log's console lines to /dev/null.
    std::cout.flush();
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull < 0 || ::dup2(devnull, STDOUT_FILENO) < 0) {
        std::perror("/dev/null");
        return 1;
    }
    ::close(devnull);

    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    WriteToAbsLog::GetInstance()->Release();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

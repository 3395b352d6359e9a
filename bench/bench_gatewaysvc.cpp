// The gateway service's persisted model and event log, each beside its
// baseline measured in the same run:
//   - 1,000 sets into a 200 KB descriptor, each saved whole (temporary file,
//     fsync, rename, folder fsync), p50 per set, beside writing the same
//     document with jsoncpp plus write and fsync;
//   - storing event lines, beside fwrite plus fflush of the same lines;
//   - retrieving 10 files of 1 MB, beside cat of the same files to /dev/null;
//     two more figures tell where cat's time goes on the machine at hand:
//     cat of /dev/null (starting the process and nothing else) and reading
//     the same files in this process into one buffer (the reads alone).
// Run pinned, e.g.
//   taskset -c 2 build-bench/bench/bench_gatewaysvc
// The files go to QCVGTWYSVC_BENCH_DIR, by default a folder in the working
// directory (put it on the disk the service would use: fsync on tmpfs costs
// nothing), and are removed at the end.
#include "DeviceModel.h"

#include "core/WriteToAbsLog.h"

#include "device/JsonModel.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int Sets = 1000;
constexpr size_t DescriptorBytes = 200 * 1024;

fs::path Folder()
{
    const char* dir = std::getenv("QCVGTWYSVC_BENCH_DIR");
    return fs::absolute(dir ? fs::path(dir) : fs::path("bench_gatewaysvc.files"));
}

Json::Value Param(const std::string& value)
{
    Json::Value p;
    p[".kind"] = "param";
    p[".type"] = "string";
    p[".access"] = "rw";
    p[".value"] = value;
    return p;
}

// A gateway model of about 200 KB: the settings the service needs and
// enough device parameters to reach the size.
Json::Value Descriptor()
{
    Json::Value root;
    root[".kind"] = "obj";
    auto object = [](Json::Value& parent, const char* name) -> Json::Value& {
        Json::Value& node = parent[name];
        node[".kind"] = "obj";
        return node;
    };
    Json::Value& device = object(object(root, "configuration"), "device");
    device["guid"] = Param("6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b");
    device["version"] = Param("");
    device["name"] = Param("gateway");
    Json::Value& gateway = object(root, "gateway");
    gateway["datapath"] = Param("");
    Json::Value& log = object(gateway, "log");
    log["maxlogfiles"] = Param("10");
    log["maxlogfilesize"] = Param("1048576");
    Json::Value& channels = object(root, "Audio");
    // Measured as the model writes it: indented by four blanks.
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "    ";
    for (int i = 0; i % 16 != 0 || Json::writeString(writer, root).size() < DescriptorBytes; ++i) {
        Json::Value& channel = object(channels, ("Channel" + std::to_string(i)).c_str());
        for (const char* name : {"Gain", "Delay", "Mute", "Label", "Polarity", "Eq1", "Eq2", "Eq3"})
            channel[name] = Param("0.000000");
    }
    return root;
}

int64_t P50(std::vector<int64_t>& ns)
{
    std::nth_element(ns.begin(), ns.begin() + static_cast<ptrdiff_t>(ns.size() / 2), ns.end());
    return ns[ns.size() / 2];
}

using Clock = std::chrono::steady_clock;

int64_t Since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

void WriteDescriptor(const fs::path& folder)
{
    fs::create_directories(folder);
    std::ofstream(folder / DeviceModel::DescriptorName) << Json::writeString(Json::StreamWriterBuilder(), Descriptor());
}

struct Model {
    explicit Model(const fs::path& folder)
    {
        WriteDescriptor(folder);
        if (!model.InitJSONModel(
                [this](std::istream& in) {
                    store = std::make_unique<Quintrel::JsonModel>(in);
                    return store.get();
                },
                folder))
            std::abort();
    }
    std::unique_ptr<Quintrel::JsonModel> store;
    DeviceModel model;
};

void BM_SetWithAtomicSave(benchmark::State& state)
{
    const fs::path folder = Folder() / "set";
    Model m(folder);
    std::vector<int64_t> ns;
    for (auto _ : state) {
        ns.clear();
        for (int i = 0; i < Sets; ++i) {
            const std::string value = std::to_string(i % 7) + ".500000";
            const auto start = Clock::now();
            m.model.SetValueForPath("/Audio/Channel3/Gain", "variant", value.c_str(), false);
            ns.push_back(Since(start));
        }
    }
    state.counters["descriptor_bytes"] = static_cast<double>(fs::file_size(folder / DeviceModel::DescriptorName));
    state.counters["p50_us"] = static_cast<double>(P50(ns)) / 1000.0;
}

void BM_JsoncppWriteFsync(benchmark::State& state)
{
    const fs::path folder = Folder() / "baseline";
    fs::create_directories(folder);
    Json::Value document = Descriptor();
    const std::string file = (folder / "Descriptor.json").string();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "    ";
    std::vector<int64_t> ns;
    for (auto _ : state) {
        ns.clear();
        for (int i = 0; i < Sets; ++i) {
            const auto start = Clock::now();
            document["Audio"]["Channel3"]["Gain"][".value"] = std::to_string(i % 7) + ".500000";
            const std::string text = Json::writeString(writer, document);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
                ::fsync(fd) != 0)
                std::abort();
            ::close(fd);
            ns.push_back(Since(start));
        }
    }
    state.counters["p50_us"] = static_cast<double>(P50(ns)) / 1000.0;
}

std::string EventLine(int64_t seqno)
{
    return R"({"seqno":)" + std::to_string(seqno) +
           R"(,"time":1765843200,"priority":2,"category":"audio","event":"Channel 3 limiter engaged at -3.5 dB"})";
}

void BM_StoreEvent(benchmark::State& state)
{
    const fs::path folder = Folder() / "store";
    Model m(folder);
    int64_t seqno = 0;
    for (auto _ : state)
        if (!m.model.StoreEvent(EventLine(++seqno)))
            std::abort();
    state.SetItemsProcessed(state.iterations());
}

void BM_FwriteFflushLine(benchmark::State& state)
{
    const fs::path folder = Folder() / "fwrite";
    fs::create_directories(folder);
    std::FILE* file = std::fopen((folder / "baseline.log").c_str(), "a");
    int64_t seqno = 0;
    for (auto _ : state) {
        const std::string line = EventLine(++seqno) + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

constexpr int RetrievalFiles = 10;
constexpr size_t RetrievalFileBytes = 1 << 20;

fs::path RetrievalFolder()
{
    const fs::path folder = Folder() / "retrieve";
    if (fs::exists(folder / "gtwy_event_1.log"))
        return folder;
    WriteDescriptor(folder);
    int64_t seqno = 0;
    for (int f = 0; f < RetrievalFiles; ++f) {
        std::ofstream out(folder / ("gtwy_event_" + std::to_string(seqno + 1) + ".log"), std::ios::binary);
        for (size_t bytes = 0; bytes < RetrievalFileBytes;) {
            const std::string line = EventLine(++seqno) + "\n";
            out << line;
            bytes += line.size();
        }
    }
    return folder;
}

void BM_RetrieveEvents(benchmark::State& state)
{
    const fs::path folder = RetrievalFolder();
    Model m(folder);
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<std::string> lines;
        if (!m.model.RetrieveEvents(0, 0, lines))
            std::abort();
        rows = lines.size();
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RetrievalFiles * RetrievalFileBytes));
}

std::vector<std::string> RetrievalPaths()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(RetrievalFolder()))
        if (entry.path().filename().string().rfind("gtwy_event_", 0) == 0)
            files.push_back(entry.path().string());
    return files;
}

// cat with the arguments, its output to /dev/null, once per iteration.
void RunCat(benchmark::State& state, std::vector<std::string> args)
{
    args.insert(args.begin(), "cat");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0)
            std::abort();
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_CatToDevNull(benchmark::State& state)
{
    RunCat(state, RetrievalPaths());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RetrievalFiles * RetrievalFileBytes));
}

// The process start alone: cat of an empty input.
void BM_CatNothing(benchmark::State& state) { RunCat(state, {"/dev/null"}); }

// The reads alone: the same files through one 128 KB buffer, no lines.
void BM_ReadFilesOnly(benchmark::State& state)
{
    const std::vector<std::string> files = RetrievalPaths();
    std::vector<char> buffer(128 * 1024);
    for (auto _ : state) {
        for (const std::string& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                std::abort();
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            ::close(fd);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RetrievalFiles * RetrievalFileBytes));
}

BENCHMARK(BM_SetWithAtomicSave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncppWriteFsync)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreEvent);
BENCHMARK(BM_FwriteFflushLine);
// cat runs in a child process: only the wall clock sees its time.
BENCHMARK(BM_RetrieveEvents)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatToDevNull)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatNothing)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The model's records are not what is measured.
    WriteToAbsLog::GetInstance()->SetLevel(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Folder());
}

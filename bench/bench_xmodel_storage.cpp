// The model library's stores and event log, each beside a floor measured in
// the same run. Run by hand, pinned: taskset -c 2-6 build-bench/bench/bench_xmodel_storage
#include "Percentiles.h"
#include "Storage/EventLog.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/PresetStorage.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Stream/MemoryStream.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <list>
#include <mutex>
#include <sqlite3.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace XModel;
using Clock = std::chrono::steady_clock;

// A fresh folder, removed with everything in it.
struct Folder {
    // Declared before path, which is initialised from it. The folder lives as long as this object,
    // so anything holding files in it has to be declared after the Folder.
    const QntlTestSupport::TempFolder made{"bench-store"};
    const std::string path = made.Path().string();
};

// 4 producers, 100k log() calls in all; a refused call (full queue) counts
// like any other, since the producer's cost is what is measured.
void BM_LogCallProducers(benchmark::State& state)
{
    Folder folder;
    SqlEventLog log(64, 256, folder.path, "");
    constexpr int kProducers = 4;
    // 100,000 / 4 gives 25,000 calls for each producer.
    constexpr int kCalls = 100000 / kProducers;
    std::vector<double> p99s;
    std::atomic<long> accepted{0};
    for (auto _ : state) {
        // Sized for all producers before any thread starts, so the outer vector never moves and
        // each thread appends only to its own times[p] without a lock. Reserving keeps
        // reallocations out of the producers' loops.
        std::vector<std::vector<double>> times(kProducers);
        std::vector<std::thread> threads;
        for (int p = 0; p < kProducers; ++p)
            threads.emplace_back([&, p] {
                times[p].reserve(kCalls);
                for (int i = 0; i < kCalls; ++i) {
                    const auto t0 = Clock::now();
                    const bool ok = log.log(1, "bench", "producer record");
                    // The second clock reading is taken before push_back and the atomic add run,
                    // so neither is part of the sample.
                    times[p].push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
                    accepted += ok;
                }
            });
        for (auto& t : threads)
            t.join();
        std::vector<double> all;
        for (auto& t : times)
            all.insert(all.end(), t.begin(), t.end());
        // The percentile is taken over the pooled 100,000 samples of one iteration, after every
        // thread has been joined. The reported p99_ns is the median of these per-iteration values,
        // so one disturbed iteration does not decide it.
        p99s.push_back(benchfig::Percentile(all, 0.99));
    }
    state.counters["p99_ns"] = benchfig::Percentile(p99s, 0.5);
    state.counters["accepted"] = static_cast<double>(accepted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LogCallProducers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor: what a producer cannot avoid, the record's JSON and one slot copy.
void BM_FloorBuildAndCopy(benchmark::State& state)
{
    Folder folder;
    SqlEventLog log(64, 256, folder.path, "");
    // The loop calls buildRecord directly and never log(), so it times only the building of the
    // text and the copy.
    log.setEnabled(false);
    std::vector<double> times;
    times.reserve(100000);
    char slot[256];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::string record = log.buildRecord(1, "bench", "producer record");
        // The copy is capped at the slot's 256 bytes; a longer record is cut rather than written
        // past the end.
        std::memcpy(slot, record.data(), std::min<std::size_t>(record.size(), sizeof slot));
        benchmark::DoNotOptimize(slot);
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    state.counters["p99_ns"] = benchfig::Percentile(times, 0.99);
}
// Equals the number reserved for times, so the vector does not grow during the loop, and gives as
// many samples as one iteration of the producers' benchmark.
BENCHMARK(BM_FloorBuildAndCopy)->Iterations(100000);

constexpr int kStoredRecords = 2000;

void BM_RecordsStored(benchmark::State& state)
{
    // Manual timing leaves out creating the folder and the log as well as tearing them down; the
    // clock runs from the first log() call until the last record has been counted.
    for (auto _ : state) {
        Folder folder;
        SqlEventLog log(64, 256, folder.path, "");
        std::mutex m;
        std::condition_variable cv;
        int stored = 0;
        // The callback refers to m, cv and stored, which are declared after log and so destroyed
        // before it. That is why it is unsubscribed at the end of each iteration.
        log.subscribe("count", [&](const std::string&) {
            std::lock_guard<std::mutex> lock(m);
            ++stored;
            cv.notify_one();
        });
        const auto t0 = Clock::now();
        // A refused call is repeated until it is accepted. Dropping it instead would leave stored
        // short of 2,000 and the wait below would never end.
        for (int i = 0; i < kStoredRecords; ++i)
            while (!log.log(1, "bench", "stored record " + std::to_string(i)))
                std::this_thread::yield();
        std::unique_lock<std::mutex> lock(m);
        // The predicate also covers records counted before this point, whose notifications nobody
        // was waiting for.
        cv.wait(lock, [&] { return stored == kStoredRecords; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        // Released before unsubscribing, so that a callback still waiting for m can finish.
        lock.unlock();
        log.unsubscribe("count");
    }
    state.SetItemsProcessed(state.iterations() * kStoredRecords);
}
BENCHMARK(BM_RecordsStored)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Floor: the same rows and numbers inserted by sqlite3 in one transaction.
void BM_FloorSqliteOneTransaction(benchmark::State& state)
{
    for (auto _ : state) {
        Folder folder;
        sqlite3* db = nullptr;
        sqlite3_open((folder.path + "/EventLog.db").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Blocks (Name, Data) VALUES (?, ?)", -1, &insert, nullptr);
        const std::string record(120, 'r');
        for (int i = 1; i <= kStoredRecords; ++i) {
            // Two rows are written per record: record 7 inserts "Event.7" and replaces "LastSeqNo"
            // with "7". After 2,000 records the table holds 2,001 rows.
            for (const std::string& name : {"Event." + std::to_string(i), std::string("LastSeqNo")}) {
                // Both branches yield a temporary string whose life is extended by the reference
                // to the end of the loop body, so data stays valid through the bind and the step.
                const std::string& data = name == "LastSeqNo" ? std::to_string(i) : record;
                sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_blob(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                // A stepped statement has to be reset before new values can be bound to it for the
                // next row.
                sqlite3_reset(insert);
            }
        }
        // Finalized before the close, because sqlite3_close refuses a connection that still has
        // open statements.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kStoredRecords);
}
BENCHMARK(BM_FloorSqliteOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond);

// Floor: one 256-byte write and fsync per record, what any durable store pays.
void BM_FloorFsyncLoop(benchmark::State& state)
{
    for (auto _ : state) {
        Folder folder;
        // The file system under the temporary folder decides what fsync costs, so this floor
        // compares only with stores kept in the same place.
        const int fd = ::open((folder.path + "/f").c_str(), O_WRONLY | O_CREAT, 0600);
        char record[256] = {};
        for (int i = 0; i < kStoredRecords; ++i) {
            benchmark::DoNotOptimize(::write(fd, record, sizeof record));
            ::fsync(fd);
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kStoredRecords);
}
BENCHMARK(BM_FloorFsyncLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// 64 MiB, 67,108,864 bytes, which is also the 64 blocks of one megabyte that BM_BlockSet64MB
// stores.
constexpr std::size_t kSetBytes = 64u << 20;

void BM_BlockSet64MB(benchmark::State& state)
{
    MemDataBlockProvider store;
    const std::string megabyte(1u << 20, 'b');
    for (int i = 0; i < 64; ++i)
        store.writeBlockFromString("/Block" + std::to_string(i), megabyte);
    std::uint64_t peakExtra = 0;
    for (auto _ : state) {
        // The set's size is known, so the stream is sized once.
        MemoryStream stream(static_cast<std::uint32_t>(kSetBytes + 64 * 32));
        // The stream was given 64 * 32 = 2,048 bytes beyond the payload, 32 a block for whatever
        // is written besides the data.
        store.write(stream);
        // Takes the capacity, not the bytes used, so a stream that had to grow shows up in the
        // counter.
        peakExtra = std::max<std::uint64_t>(peakExtra, stream.buffer().capacity());
        benchmark::DoNotOptimize(stream.data());
    }
    // The stored set plus the stream's buffer, relative to the set. A stream with just the
    // requested capacity gives (67,108,864 + 67,110,912) / 67,108,864, about 2.00003; a regrown
    // one gives more.
    state.counters["peak_over_payload"] = static_cast<double>(kSetBytes + peakExtra) / static_cast<double>(kSetBytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSetBytes));
}
BENCHMARK(BM_BlockSet64MB)->Unit(benchmark::kMillisecond);

void BM_FloorMemcpy64MB(benchmark::State& state)
{
    std::vector<char> from(kSetBytes, 'b');
    for (auto _ : state) {
        // Allocated and zero-filled inside the loop, so the floor includes a fresh destination in
        // each iteration, as the block set has a fresh stream.
        std::vector<char> to(kSetBytes);
        std::memcpy(to.data(), from.data(), kSetBytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSetBytes));
}
BENCHMARK(BM_FloorMemcpy64MB)->Unit(benchmark::kMillisecond);

// The store is constructed before the body runs, and the body depends on that: it creates no table
// itself and inserts into the Blocks table through a second connection to the same file. Folder
// comes before store so that the path exists first and is removed last.
struct ThousandBlocks {
    ThousandBlocks() : store(folder.path + "/blocks.db")
    {
        sqlite3* db = nullptr;
        sqlite3_open((folder.path + "/blocks.db").c_str(), &db);
        // One transaction for all 1,000 rows; otherwise each INSERT would commit on its own and
        // make the setup slow.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 1000; ++i) {
            const std::string sql = "INSERT INTO Blocks VALUES ('/Block" + std::to_string(i) + "', zeroblob(100))";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    Folder folder;
    SQLiteDataBlockProvider store;
};

void BM_ListBlocks1000(benchmark::State& state)
{
    ThousandBlocks blocks;
    // The same list is passed to every call, and the counter shows its size after the last one:
    // more than 1,000 would mean that calls add to the list instead of refilling it.
    std::list<DataBlockEntry> entries;
    for (auto _ : state) {
        blocks.store.listBlocks(entries, "");
        benchmark::DoNotOptimize(entries.size());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_ListBlocks1000)->Unit(benchmark::kMicrosecond);

void BM_FloorSelectName1000(benchmark::State& state)
{
    ThousandBlocks blocks;
    sqlite3* db = nullptr;
    sqlite3_open((blocks.folder.path + "/blocks.db").c_str(), &db);
    // Each iteration prepares the statement again and fills a new list, so the floor covers
    // parsing the SQL, the scan and one string per row. The text is copied at once, as SQLite
    // keeps the column pointer valid only until the next step.
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT Name FROM Blocks", -1, &s, nullptr);
        std::list<std::string> names;
        while (sqlite3_step(s) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(names.size());
    }
    sqlite3_close(db);
}
BENCHMARK(BM_FloorSelectName1000)->Unit(benchmark::kMicrosecond);

} // namespace

// Twenty writers killed by SIGKILL at a random moment while they store a
// preset of 256 KiB over and over, two texts in turn; counts the trials after
// which the preset's file held one of the texts whole ("whole") or was cut
// or empty ("torn").
void BM_PresetWritesKilled(benchmark::State& state)
{
    // Both texts have the same length but differ in every payload character, so a file mixing the
    // two equals neither and is counted as torn.
    const std::string a = "{\"parameters\":[\"" + std::string(256 << 10, 'a') + "\"]}";
    const std::string b = "{\"parameters\":[\"" + std::string(256 << 10, 'b') + "\"]}";
    std::mt19937 random(12345);
    // Microseconds: the child is left running for between 0.2 and 20 ms. The fixed seed repeats
    // the sequence of delays, though not the exact point in a write at which the kill arrives.
    std::uniform_int_distribution<int> wait(200, 20000);
    std::int64_t whole = 0;
    std::int64_t torn = 0;
    for (auto _ : state) {
        Folder folder;
        // One complete write before the fork, so a child killed before its first write leaves text
        // a behind and the trial counts as whole.
        PresetStorageFile(folder.path, "").write("Local", "", "Preset 1", a);
        const pid_t child = ::fork();
        // The child's loop has no exit, so it never gets back to the benchmark's code or to the
        // destructor of its copy of Folder, which would delete the folder. It starts with b,
        // because the file already holds a.
        if (child == 0) {
            PresetStorageFile storage(folder.path, "");
            for (unsigned i = 0;; ++i)
                storage.write("Local", "", "Preset 1", (i & 1) != 0 ? a : b);
        }
        ::usleep(static_cast<useconds_t>(wait(random)));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it is gone before the file is read and the folder
        // removed, and leaves no zombie process.
        int status = 0;
        ::waitpid(child, &status, 0);
        // A file that cannot be opened reads as empty and so counts as torn. Data the child had
        // already handed to the kernel survives SIGKILL, so this shows the effect of a dying
        // process, not of a power failure.
        std::ifstream in(folder.path + "/Presets/Local/Preset 1", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        (text == a || text == b ? whole : torn) += 1;
    }
    state.counters["whole"] = static_cast<double>(whole);
    state.counters["torn"] = static_cast<double>(torn);
}
BENCHMARK(BM_PresetWritesKilled)->Iterations(20)->Unit(benchmark::kMillisecond);

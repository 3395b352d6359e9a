#pragma once

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Small functions the gateway's parts share. They keep no state; failures
// go to the gateway log and come back as false.

// A one-shot timer on the gateway io_context: `callback` runs once on the
// context's thread after `milliseconds` (a time past the clock's range
// saturates), unless the timer is cancelled first. The wait holds the
// timer, so dropping the returned pointer does not cancel it. An exception
// from the callback is logged and goes no further. Any thread may call.
std::shared_ptr<boost::asio::steady_timer> StartTimer(std::int64_t milliseconds, std::function<void()> callback);

// A random (version 4) UUID as 36 lower-case characters, 8-4-4-4-12, from
// the system's cryptographic generator. Throws std::runtime_error when the
// generator fails.
std::string GenerateUuid();

// Appends the bytes of the file at `path` to `out`. False, logged, when the
// file cannot be opened, is not a regular file, is empty or cannot be read;
// `out` is then as it was.
bool ReadFileToString(const std::string& path, std::string& out);

// Extracts every entry of the zip file `archive` below the folder `target`.
// An entry that would land outside the target is refused: an absolute name,
// a ".." part, a link entry, or an existing link on the way. Folders are
// created one level at a time, as their entries come; a file's missing
// parent folder is created when its own parent exists. A file already
// there is replaced by a new one, so a hard link is never written through.
// Each entry's CRC is checked. Stops at the first failing entry (logged) and returns false;
// what was extracted before stays on disk.
bool ExtractZipArchive(const std::string& archive, const std::string& target);

// What the extractions of one package may write, shared by its passes. A
// small zip can unpack to any size, so both the bytes and their ratio to the
// zip file's size are bounded; an entry that would pass either bound is
// refused before a byte of it is written.
struct ZipBudget {
    std::uint64_t maxBytes = 0; // 0: no bound
    std::uint64_t maxRatio = 0; // extracted bytes per byte of the zip file; 0: no bound
    std::uint64_t written = 0;  // by the passes so far
};

// As above, for the entries whose name `take` accepts (all when it is
// empty), within the budget.
bool ExtractZipArchive(const std::string& archive, const std::string& target, ZipBudget& budget,
                       const std::function<bool(const std::string& name)>& take = {});

// Appends to `out` the zlib stream of `input` compressed at `level`
// (0 to 9, or -1 for zlib's default). False, logged, when zlib refuses;
// `out` is then as it was.
bool CompressString(int level, const std::string& input, std::string& out);

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Helpers for the extracted folder of a package, shared by the upgrade and
// deployment script runtimes.

// True when `inner` names `folder` itself or something below it, after
// links are followed as far as the path exists.
bool InsideFolder(const std::filesystem::path& folder, const std::filesystem::path& inner);

// A name that can stand as one folder below another: not empty, no "/",
// not "." or "..".
bool IsPlainName(const std::string& name);

// The copy a script keeps for a later resumption: `source` goes to data
// path/app name/gateway GUID/`deviceId`, replacing an earlier copy. Refused
// (logged) when the data path is not set or the GUID or device id is no
// plain folder name, so that the root of all copies is never removed.
// Log lines start with `prefix`.
void CopyForResume(const std::string& prefix, const std::filesystem::path& source, const std::string& deviceId);

// The work folders that jobs of an earlier run left behind (a kill ends no
// job): every folder below data path/app name but the resumption copies of
// the gateway GUID. Meant for the library's start, before any job runs.
// Gives the number of folders removed.
std::size_t RemoveStaleWorkFolders();

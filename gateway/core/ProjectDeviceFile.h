#pragma once

#include "core/GatewayExport.h"

#include "messages/AtomicFile.h"

#include <json/value.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

// One project device as read from the project document.
struct ProjectDeviceInfo {
    std::string name;
    std::string classname;
    // Empty while the project device is not matched.
    std::string discoveredDeviceId;
    std::string ip;
    bool matchFlag = false;
};

// The devices a cloud project expects and the discovered devices matched to
// them, kept in one JSON document that lives in "projectdevice.json" in the
// gateway's data folder ("/gateway/datapath").
//
// A member named by a project device id holds an object ({"name",
// "classname", and while matched "discovereddeviceid" and "ip"}); a member
// named by a discovered device id holds the text of the project device id it
// is matched to, and exists only while that match does.
//
// Changes live in memory and reach the file only through Save (directly or
// by the `save` flag, whose result is then Save's). Save replaces the file
// as a whole, so a crash never leaves half a project behind; a save or a
// removal of the file that answered true is on the disk (the folder
// synced), and the opening removes the temporary copies of saves a kill cut
// short. A file that does not parse is left on disk untouched and copied to
// "projectdevice.json.unreadable" before anything could replace it; the
// document then starts empty. When that copy cannot be made, the file is
// neither written over nor removed (saves answer false) but by Clear.
//
// Thread contract: every operation takes the document's mutex, so the
// request threads and the engine's thread may call in any order. The
// callback of ForEachDevice runs after the lock is released and may call
// back into the document.
class QCVGTWY_API ProjectDeviceFile {
public:
    using DeviceVisitor = std::function<void(const std::string& projectDeviceId, const ProjectDeviceInfo& info)>;

    // The process-wide document, read from the data folder on first use
    // (thread-safe) and never read again.
    static ProjectDeviceFile& Instance();

    // A document of its own over the given file, read at once; its writes
    // take the steps given (a test's steps stop where it chooses).
    explicit ProjectDeviceFile(std::filesystem::path file,
                               Quintrel::FileSteps& steps = Quintrel::FileSteps::Standard());

    ProjectDeviceFile(const ProjectDeviceFile&) = delete;
    ProjectDeviceFile& operator=(const ProjectDeviceFile&) = delete;

    const std::filesystem::path& Path() const { return _path; }

    // Reads the file: its document, or an empty object when it is missing,
    // empty, unreadable or no JSON object (each logged).
    Json::Value Load();
    // False for an empty document (nothing is written) or a failed write.
    bool Save();
    // True when the document holds nothing: no file is kept for it.
    bool IsEmpty();
    // Removes the file and empties the document; false (document unchanged)
    // when the file exists and cannot be removed.
    bool Clear();

    // A copy of the member, or null.
    Json::Value GetEntry(const std::string& name);
    // Sets the project device, replacing an existing one whole; false for an
    // empty id or a value that is no object, and for an id that is a
    // discovered device's reverse entry.
    bool AddEntry(const std::string& projectDeviceId, const Json::Value& value, bool save);
    // Only for an existing project device.
    bool ReplaceEntry(const std::string& projectDeviceId, const Json::Value& value, bool save);
    // Drops the project device and its reverse entry. When the document
    // becomes empty the file is deleted, and the result says whether a file
    // was deleted.
    bool Remove(const std::string& projectDeviceId, bool save);

    // The ip is not filled here.
    bool GetProjectDevice(const std::string& projectDeviceId, ProjectDeviceInfo& info);
    bool GetDeviceForDiscovered(const std::string& discoveredDeviceId, ProjectDeviceInfo& info);
    bool HasDiscoveredDevice(const std::string& projectDeviceId);
    // True when the discovered device is matched to an existing project device.
    bool IsMatched(const std::string& discoveredDeviceId);
    // Matches (match true) or unmatches the project device. False for an
    // empty or unknown project id, an empty discovered id, equal ids, and a
    // discovered id that names a project device.
    bool SetMatch(const std::string& projectDeviceId, const std::string& discoveredDeviceId, const std::string& ip,
                  bool match, bool save);
    // Every project device in member order; false (no call) for an empty
    // document.
    bool ForEachDevice(const DeviceVisitor& visitor);

private:
    bool SaveLocked();
    bool RemoveFileLocked(bool logClear);
    bool ProjectDeviceLocked(const std::string& projectDeviceId, ProjectDeviceInfo& info) const;
    void DropReverseEntryLocked(const Json::Value& entry, const std::string& projectDeviceId);

    std::filesystem::path _path;
    Quintrel::FileSteps* _steps;
    std::mutex _lock;
    Json::Value _document;
    // The file did not read and its copy could not be kept: it is never
    // written over nor removed but by a clear.
    bool _unreadableNotKept = false;
};

/*
 * Keeps a project's devices and their matches in one JSON object in memory and writes it to disk
 * as a whole. The constructor clears unfinished saves and loads the file; from then on reads and
 * changes work on the memory copy under one mutex. A match is stored twice, as fields in the
 * project device's object and as a reverse entry from discovered id to project id, and SetMatch
 * and Remove keep the two in step. Helpers whose names end in Locked expect the caller to hold the
 * mutex, which is not recursive.
 */
#include "core/ProjectDeviceFile.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include "messages/AtomicFile.h"
#include "messages/JsonFormat.h"

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

const char* const kFileName = "projectdevice.json";
const char* const kUnreadableSuffix = ".unreadable";

// Gives category and number, for instance "generic:2" for a missing file on Linux.
std::string ErrorText(const std::error_code& ec)
{
    return std::string(ec.category().name()) + ":" + std::to_string(ec.value());
}

// A value that is no object counts as empty too, so callers that test this first go on to look up
// members only in an object.
bool IsEmptyDocument(const Json::Value& document)
{
    return !document.isObject() || document.empty();
}

} // namespace

ProjectDeviceFile& ProjectDeviceFile::Instance()
{
    // The path is fixed at the first call, so the configuration has to know the data folder by
    // then; a later change of it is not followed.
    static ProjectDeviceFile document(ConfigManager::GetInstance()->GetProgramDataLocation() / kFileName);
    return document;
}

ProjectDeviceFile::ProjectDeviceFile(std::filesystem::path file, Quintrel::FileSteps& steps)
    : _path(std::move(file))
    , _steps(&steps)
{
    // A save that a kill cut short leaves its temporary copy beside the file.
    for (const auto& leftover : Quintrel::AtomicFile::RemoveLeftovers(_path.string())) {
        if (leftover.error.empty())
            ABSLoggable::GetInstance(ABS_INFO) << "Removed unfinished project device save " << leftover.path
                                               << "endabsl";
        else
            ABSLoggable::GetInstance(ABS_WARNING) << "Could not remove unfinished project device save "
                                                  << leftover.path << ": " << leftover.error << "endabsl";
    }
    // Done in the body, when all members are initialised: Load may write through _steps and may
    // set _unreadableNotKept, which a later initialiser would otherwise reset.
    _document = Load();
}

// Returns what it read and leaves storing it to the constructor, which calls it before another
// thread can reach the object.
Json::Value ProjectDeviceFile::Load()
{
    Json::Value document(Json::objectValue);
    std::error_code ec;
    const bool exists = std::filesystem::exists(_path, ec);
    if (!exists) {
        // A file that is simply missing sets no error, so one is supplied for the log; a failed
        // check keeps its own code.
        if (!ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        ABSLoggable::GetInstance(ABS_INFO) << "Project device file not found, error: " << ErrorText(ec) << "endabsl";
        return document;
    }
    const auto size = std::filesystem::file_size(_path, ec);
    // Nothing in a file of no bytes is worth keeping, so no copy is made. A failed size query is
    // not handled here: ec stays set and is caught after the open.
    if (!ec && size == 0) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Project device file is empty" << "endabsl";
        return document;
    }
    std::ifstream in(_path, std::ios::binary);
    if (ec || !in) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Unable to open project device file" << "endabsl";
        return document;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // The full text is held in memory, as the same bytes go into the copy when they do not parse.
    const std::string text = content.str();

    // The file is outside input: names and texts that are not UTF-8 would
    // not be written back as they were read, so such a file counts as
    // unreadable, as a damaged one does.
    Json::Value parsed;
    std::string errors;
    const bool ok = Quintrel::JsonFormat::Read(text, parsed, errors);
    if (ok && parsed.isObject())
        return parsed;

    // Valid JSON such as [] parses without an error text, so one is given here. It is then treated
    // as a damaged file is.
    if (ok)
        errors = "the document is not an object";
    ABSLoggable::GetInstance(ABS_WARNING) << "Reading project device file failed:" << errors << "endabsl";
    // The project in it is not lost: a later save replaces the file, so
    // keep its text beside it first.
    std::string copyError;
    // The name is fixed, as in "projectdevice.json.unreadable", so there is one kept copy, not one
    // per start.
    const std::string keep = _path.string() + kUnreadableSuffix;
    if (Quintrel::AtomicFile::Write(keep, text, copyError, *_steps)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Unreadable project device file kept as: " << keep << "endabsl";
    } else {
        // With no copy, a save or a removal of the file would lose it: the
        // file stays as it is until a start can keep it, or a clear.
        _unreadableNotKept = true;
        ABSLoggable::GetInstance(ABS_ERROR) << "Keeping unreadable project device file failed: " << copyError
                                            << "endabsl";
    }
    return document;
}

bool ProjectDeviceFile::Save()
{
    std::lock_guard<std::mutex> guard(_lock);
    // Operations that already hold the mutex call SaveLocked directly; calling Save from them
    // would lock it twice.
    return SaveLocked();
}

bool ProjectDeviceFile::SaveLocked()
{
    // An empty document is never written. Its counterpart on disk is no file at all, which Remove
    // and Clear see to.
    if (IsEmptyDocument(_document))
        return false;
    if (_unreadableNotKept) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Writing project device file refused: it did not read and no copy "
                                                 "of it could be kept, so it is not written over: "
                                              << _path.string() << "endabsl";
        return false;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "\t";
    std::string error;
    // The outcome concerns only the disk: after a failed write the change stays in memory, and a
    // later save writes it along with the rest.
    if (!Quintrel::AtomicFile::Write(_path.string(), Json::writeString(writer, _document), error, *_steps)) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Writing project device file failed: " << error << "endabsl";
        return false;
    }
    return true;
}

bool ProjectDeviceFile::IsEmpty()
{
    std::lock_guard<std::mutex> guard(_lock);
    return IsEmptyDocument(_document);
}

bool ProjectDeviceFile::Clear()
{
    std::lock_guard<std::mutex> guard(_lock);
    ABSLoggable::GetInstance(ABS_INFO) << "clearproject: removing file: " << _path.string() << "endabsl";
    // The file goes first and memory after, so a failure leaves the document usable and the clear
    // can be tried again.
    if (!RemoveFileLocked(true))
        return false;
    _document = Json::Value(Json::objectValue);
    // The file that had to be protected is gone, so saves are allowed again.
    _unreadableNotKept = false;
    return true;
}

// True when the file is gone now; for Clear a missing file counts as gone.
bool ProjectDeviceFile::RemoveFileLocked(bool logClear)
{
    std::error_code ec;
    if (!std::filesystem::exists(_path, ec)) {
        if (!ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (logClear)
            ABSLoggable::GetInstance(ABS_INFO) << "clearproject: file not found, error: " << ErrorText(ec) << "endabsl";
        // Clear gets true, Remove false. A device added with `save` false and then removed as the
        // last one therefore answers false when no file exists, although it has left the document.
        return logClear;
    }
    // Only Clear passes logClear as true, so it alone may discard a file whose content exists
    // nowhere else.
    if (!logClear && _unreadableNotKept) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Project device file not removed: it did not read and no copy of "
                                                 "it could be kept: "
                                              << _path.string() << "endabsl";
        return false;
    }
    if (!std::filesystem::remove(_path, ec) || ec) {
        // remove() answers false without an error when the file vanished after the check above, so
        // the log needs a code of its own.
        if (!ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        ABSLoggable::GetInstance(ABS_INFO) << (logClear ? "clearproject: file removal failed, error: "
                                                        : "Project device file removal failed, error: ")
                                           << ErrorText(ec) << "endabsl";
        return false;
    }
    // Gone only once the folder says so on the disk: else a power cut
    // brings the project back.
    if (!_steps->SyncFolder(_path.has_parent_path() ? _path.parent_path().string() : std::string("."))) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Project device file removal not flushed to the disk, error: "
                                              << std::strerror(errno) << "endabsl";
        // The file has already left the folder at this point, yet the answer is false, so Clear
        // keeps the document in memory.
        return false;
    }
    if (logClear)
        ABSLoggable::GetInstance(ABS_INFO) << "clearproject: file removed: " << _path.string() << "endabsl";
    return true;
}

Json::Value ProjectDeviceFile::GetEntry(const std::string& name)
{
    std::lock_guard<std::mutex> guard(_lock);
    // isMember comes before the index, because indexing a non-const Json::Value with an unknown
    // name would add a null member to the document.
    if (IsEmptyDocument(_document) || name.empty() || !_document.isMember(name))
        return Json::Value();
    return _document[name];
}

bool ProjectDeviceFile::AddEntry(const std::string& projectDeviceId, const Json::Value& value, bool save)
{
    std::lock_guard<std::mutex> guard(_lock);
    // No test for an empty document here, unlike in ReplaceEntry: this is how the first device
    // gets in.
    if (projectDeviceId.empty() || !value.isObject())
        return false;
    // A reverse entry is a match, not a free name.
    if (_document.isMember(projectDeviceId) && _document[projectDeviceId].isString())
        return false;
    _document[projectDeviceId] = value;
    // With `save`, false can also mean that the entry is set in memory but did not reach the disk.
    return save ? SaveLocked() : true;
}

bool ProjectDeviceFile::ReplaceEntry(const std::string& projectDeviceId, const Json::Value& value, bool save)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (IsEmptyDocument(_document) || projectDeviceId.empty() || !_document.isMember(projectDeviceId) ||
        !_document[projectDeviceId].isObject() || !value.isObject())
        return false;
    _document[projectDeviceId] = value;
    return save ? SaveLocked() : true;
}

// Drops the reverse entry of the entry's match, when it names this project
// device.
void ProjectDeviceFile::DropReverseEntryLocked(const Json::Value& entry, const std::string& projectDeviceId)
{
    const Json::Value& discovered = entry["discovereddeviceid"];
    if (!discovered.isString())
        return;
    const std::string id = discovered.asString();
    // With "d1": "p1" in the document, dropping for p1 removes d1. If d1 names p2 by now, it
    // belongs to that device's match and stays.
    if (_document.isMember(id) && _document[id].isString() && _document[id].asString() == projectDeviceId)
        _document.removeMember(id);
}

bool ProjectDeviceFile::Remove(const std::string& projectDeviceId, bool save)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (IsEmptyDocument(_document) || projectDeviceId.empty() || !_document.isMember(projectDeviceId) ||
        !_document[projectDeviceId].isObject())
        return false;
    // A copy, so that it does not depend on the document while members are being removed from it.
    const Json::Value entry = _document[projectDeviceId];
    // Has to come before the test for an empty document: a reverse entry left behind would keep
    // the document from becoming empty, and the file would stay.
    DropReverseEntryLocked(entry, projectDeviceId);
    _document.removeMember(projectDeviceId);
    // Applies whatever `save` says, since SaveLocked refuses an empty document and the old file
    // would otherwise bring the device back at the next start.
    if (_document.empty())
        return RemoveFileLocked(false);
    return save ? SaveLocked() : true;
}

bool ProjectDeviceFile::ProjectDeviceLocked(const std::string& projectDeviceId, ProjectDeviceInfo& info) const
{
    if (IsEmptyDocument(_document) || projectDeviceId.empty() || !_document.isMember(projectDeviceId))
        return false;
    // The document is const in this method, so a missing field reads as null and is not inserted.
    // Fields of the wrong type become empty text instead of failing.
    const Json::Value& entry = _document[projectDeviceId];
    if (!entry.isObject())
        return false;
    info.name = entry["name"].isString() ? entry["name"].asString() : std::string();
    info.classname = entry["classname"].isString() ? entry["classname"].asString() : std::string();
    // Presence alone makes a match, as in HasDiscoveredDevice; the id is filled in only when it is
    // text.
    info.matchFlag = entry.isMember("discovereddeviceid");
    if (info.matchFlag && entry["discovereddeviceid"].isString())
        info.discoveredDeviceId = entry["discovereddeviceid"].asString();
    return true;
}

bool ProjectDeviceFile::GetProjectDevice(const std::string& projectDeviceId, ProjectDeviceInfo& info)
{
    std::lock_guard<std::mutex> guard(_lock);
    return ProjectDeviceLocked(projectDeviceId, info);
}

bool ProjectDeviceFile::GetDeviceForDiscovered(const std::string& discoveredDeviceId, ProjectDeviceInfo& info)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (IsEmptyDocument(_document) || discoveredDeviceId.empty() || !_document.isMember(discoveredDeviceId) ||
        !_document[discoveredDeviceId].isString())
        return false;
    // Two steps: "d1" gives the text "p1", and "p1" has to be an object. A reverse entry that
    // names a missing device, or another reverse entry, gives false.
    return ProjectDeviceLocked(_document[discoveredDeviceId].asString(), info);
}

bool ProjectDeviceFile::HasDiscoveredDevice(const std::string& projectDeviceId)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (IsEmptyDocument(_document) || projectDeviceId.empty() || !_document.isMember(projectDeviceId) ||
        !_document[projectDeviceId].isObject())
        return false;
    return _document[projectDeviceId].isMember("discovereddeviceid");
}

bool ProjectDeviceFile::IsMatched(const std::string& discoveredDeviceId)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (IsEmptyDocument(_document) || discoveredDeviceId.empty() || !_document.isMember(discoveredDeviceId))
        return false;
    const Json::Value& reverse = _document[discoveredDeviceId];
    // Matched to a project device, not to another reverse entry.
    return reverse.isString() && _document.isMember(reverse.asString()) && _document[reverse.asString()].isObject();
}

bool ProjectDeviceFile::SetMatch(const std::string& projectDeviceId, const std::string& discoveredDeviceId,
                                 const std::string& ip, bool match, bool save)
{
    std::lock_guard<std::mutex> guard(_lock);
    // Equal ids are refused because one member cannot be both the device's object and the text of
    // its reverse entry.
    if (IsEmptyDocument(_document) || projectDeviceId.empty() || discoveredDeviceId.empty() ||
        projectDeviceId == discoveredDeviceId || !_document.isMember(projectDeviceId) ||
        !_document[projectDeviceId].isObject())
        return false;
    // A project device's entry is never overwritten by a reverse entry.
    if (_document.isMember(discoveredDeviceId) && _document[discoveredDeviceId].isObject())
        return false;
    // The reference stays valid while other members come and go below, since JsonCpp keeps members
    // in a std::map.
    Json::Value& entry = _document[projectDeviceId];
    if (match) {
        // A project device has one match: an earlier one leaves no reverse
        // entry behind.
        if (entry["discovereddeviceid"].isString() && entry["discovereddeviceid"].asString() != discoveredDeviceId)
            DropReverseEntryLocked(entry, projectDeviceId);
        // If p1 was matched to d1 and now gets d2, "d1" has just been dropped, "d2" becomes "p1",
        // and the device's own fields are set to d2 and the new ip.
        _document[discoveredDeviceId] = projectDeviceId;
        entry["discovereddeviceid"] = discoveredDeviceId;
        entry["ip"] = ip;
    } else {
        // Only this project device's own reverse entries go; another
        // project's match stays.
        const Json::Value reverse = _document.get(discoveredDeviceId, Json::Value());
        if (reverse.isString() && reverse.asString() == projectDeviceId)
            _document.removeMember(discoveredDeviceId);
        // The recorded match may differ from the id passed in: unmatching p1 with d2 while it
        // holds d1 still drops d1's reverse entry. This reads the field that the next line
        // removes, so it has to come first.
        DropReverseEntryLocked(entry, projectDeviceId);
        // Removed, not blanked, because the field's mere presence counts as a match.
        entry.removeMember("discovereddeviceid");
        entry.removeMember("ip");
    }
    return save ? SaveLocked() : true;
}

bool ProjectDeviceFile::ForEachDevice(const DeviceVisitor& visitor)
{
    // A snapshot: changes a callback makes to the document do not alter which devices are visited,
    // nor the values passed.
    std::vector<std::pair<std::string, ProjectDeviceInfo>> devices;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (IsEmptyDocument(_document))
            return false;
        for (const std::string& id : _document.getMemberNames()) {
            // Fresh for each id, as ProjectDeviceLocked never sets the ip and leaves the
            // discovered id alone for an unmatched device; a shared one would carry over the
            // previous device's values.
            ProjectDeviceInfo info;
            // Skips the reverse entries, which are text and not devices.
            if (!ProjectDeviceLocked(id, info))
                continue;
            if (info.matchFlag)
                info.ip = _document[id]["ip"].isString() ? _document[id]["ip"].asString() : std::string();
            devices.emplace_back(id, std::move(info));
        }
    }
    if (visitor)
        for (const auto& [id, info] : devices)
            visitor(id, info);
    // True says only that the document held something: with a null visitor, or with no device
    // objects in it, nothing was called.
    return true;
}

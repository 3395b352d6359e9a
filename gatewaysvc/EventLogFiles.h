#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The gateway's device event log: one event per line in numbered files
// "gtwy_event_<n>.log" of one folder, at most `maxFiles` files that each
// rotate once they reach `maxFileSize` bytes. A new file is numbered with
// the sequence number of its first event, so a reader's mark names the file
// to start from. Files are made readable by their owner only.
//
// Thread contract: none of its own; the owner (DeviceModel) calls it under
// the lock that guards the whole model.
class EventLogFiles {
public:
    // The folder is taken as it is; it is not created.
    EventLogFiles(std::filesystem::path folder, int32_t maxFiles, int32_t maxFileSize);
    ~EventLogFiles();

    EventLogFiles(const EventLogFiles&) = delete;
    EventLogFiles& operator=(const EventLogFiles&) = delete;

    // Appends the event as one line; false when no file could be written.
    bool Store(const std::string& event);
    // Appends to `rows` every line of the file holding `mark` and of all
    // newer files, oldest first. False when there is no file, or one cannot
    // be read (the lines read before it stay).
    bool Retrieve(int64_t mark, std::vector<std::string>& rows);

    // The number a file name carries: "gtwy_event_" + decimal number + ".log"
    // exactly; false for any other name.
    static bool FileNumber(std::string_view name, int64_t& number);
    static std::string FileName(int64_t number);
    // The sequence number in the "seqno" member of an event line; 0 when it
    // has none that reads.
    static int64_t SequenceOf(std::string_view line);

    // The files known, by number, and the one being appended to.
    const std::map<int64_t, std::string>& Files() const { return _files; }
    const std::string& CurrentFile() const { return _current; }

private:
    void SelectCurrentFile();
    void StartFile(int64_t number);
    int64_t NextSequenceNumber();
    bool OpenCurrent();
    void Close();

    std::filesystem::path _folder;
    int32_t _maxFiles;
    int32_t _maxFileSize;
    int64_t _sequence = 0;
    std::map<int64_t, std::string> _files;
    std::string _current;
    int _fd = -1;
    // Bytes in the open file.
    uint64_t _size = 0;
    // The read buffer, kept between retrievals.
    std::string _readBuffer;
};

#pragma once

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

// Writes a real zip file with libzip, entry by entry in the order given, for
// tests of code that reads packages.
class ZipBuilder {
public:
    struct Entry {
        std::string name;
        std::string content;
        // Stored (not deflated), so a test can find and change the bytes.
        bool stored = false;
        // A Unix symbolic link whose target is `content`.
        bool link = false;
        // A folder entry (the name should end with "/").
        bool folder = false;
    };

    ZipBuilder& File(std::string name, std::string content, bool stored = false)
    {
        _entries.push_back({std::move(name), std::move(content), stored, false, false});
        return *this;
    }
    ZipBuilder& Folder(std::string name)
    {
        _entries.push_back({std::move(name), {}, false, false, true});
        return *this;
    }
    ZipBuilder& Link(std::string name, std::string target)
    {
        _entries.push_back({std::move(name), std::move(target), false, true, false});
        return *this;
    }

    void Write(const std::string& path) const
    {
        int error = 0;
        zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (za == nullptr)
            throw std::runtime_error("zip_open " + path + " failed: " + std::to_string(error));
        for (const Entry& entry : _entries) {
            zip_int64_t index = -1;
            if (entry.folder) {
                index = zip_dir_add(za, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                // libzip reads the buffer at zip_close; the entries outlive that.
                zip_source_t* source = zip_source_buffer(za, entry.content.data(), entry.content.size(), 0);
                index = source ? zip_file_add(za, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
                if (index < 0 && source)
                    zip_source_free(source);
            }
            if (index < 0) {
                const std::string why = zip_strerror(za);
                zip_discard(za);
                throw std::runtime_error("zip entry " + entry.name + ": " + why);
            }
            const auto at = static_cast<zip_uint64_t>(index);
            if (entry.stored)
                zip_set_file_compression(za, at, ZIP_CM_STORE, 0);
            if (entry.link)
                zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
        if (zip_close(za) != 0) {
            const std::string why = zip_strerror(za);
            zip_discard(za);
            throw std::runtime_error("zip_close " + path + ": " + why);
        }
    }

private:
    std::vector<Entry> _entries;
};

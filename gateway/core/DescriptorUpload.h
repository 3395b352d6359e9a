#pragma once

#include <cstddef>
#include <string>

// Sends a device's descriptor file to the cloud as "descriptorfiletransfer"
// messages (through SendToCloud): whole, as text, up to DescriptorBlockSize
// bytes; larger ones deflated, Base64-encoded and cut into blocks of
// DescriptorBlockSize characters, each with the MD5 of its data.
constexpr std::size_t DescriptorBlockSize = 1024000;

// Reads, checks and sends the descriptor at `path`; a file that cannot be
// read or parsed, or a descriptor that cannot be compressed, is reported
// with the status-13 "Gateway DB Error" message. Nothing when the gateway
// is not registered.
void UploadDeviceDescriptor(const std::string& deviceId, const std::string& path);

// The two ways of sending a compact descriptor text; false when nothing was
// sent.
bool SendDescriptorWhole(const std::string& deviceId, const std::string& text);
bool SendDescriptorInBlocks(const std::string& deviceId, const std::string& text);

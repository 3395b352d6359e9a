#include "core/DescriptorUpload.h"

#include "core/ABSLoggable.h"
#include "core/CloudSender.h"
#include "core/ConfigManager.h"
#include "core/GatewayUtils.h"

#include "messages/Base64.h"
#include "messages/MD5Digest.h"

#include <json/json.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

const char* const TransferType = "descriptorfiletransfer";

void SendDbError(const std::string& deviceId)
{
    Json::Value message;
    message["type"] = TransferType;
    message["status"] = 13;
    message["message"] = "Gateway DB Error";
    message["data"]["deviceid"] = deviceId;
    SendToCloud(message);
}

std::string Md5Of(const std::string& text)
{
    Quintrel::MD5Digest digest;
    digest.Update(text);
    return digest.GetDigest();
}

Json::Value FileInfo(std::size_t size, const char* encoding, const char* compression, std::size_t blocks)
{
    Json::Value info;
    info["size"] = static_cast<Json::UInt64>(size);
    info["encoding"] = encoding;
    info["checksummethod"] = "md5";
    info["compressionmethod"] = compression;
    info["numberofblocks"] = static_cast<Json::UInt64>(blocks);
    return info;
}

Json::Value Block(std::size_t number, const std::string& data)
{
    Json::Value block;
    block["blocknumber"] = static_cast<Json::UInt64>(number);
    block["checksum"] = Md5Of(data);
    block["data"] = data;
    return block;
}

Json::Value SuccessMessage(const std::string& deviceId)
{
    Json::Value message;
    message["type"] = TransferType;
    message["status"] = 0;
    message["message"] = "Success";
    message["data"]["deviceid"] = deviceId;
    return message;
}

} // namespace

void UploadDeviceDescriptor(const std::string& deviceId, const std::string& path)
{
    if (!ConfigManager::GetInstance()->IsGatewayRegistered()) {
        ABSLoggable::GetInstance(ABS_INFO) << "QuinDDFUploader: GW not registered: ignoring upload " << deviceId
                                           << "endabsl";
        return;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "QuinDDFUploader: preparing upload " << deviceId << "endabsl";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Device descriptor not found : " << path << "endabsl";
        SendDbError(deviceId);
        return;
    }
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.empty()) {
        SendDbError(deviceId);
        return;
    }
    Json::Value parsed;
    {
        Json::CharReaderBuilder reader;
        std::string errors;
        std::istringstream source(raw);
        if (!Json::parseFromStream(reader, source, &parsed, &errors)) {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "Device descriptor could not be parsed : " << deviceId
                                                   << "endabsl";
            SendDbError(deviceId);
            return;
        }
    }
    raw.clear();
    raw.shrink_to_fit();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string text = Json::writeString(writer, parsed);
    parsed = Json::Value();
    ABSLoggable::GetInstance(ABS_INFO) << "DDF size: " << text.size() << " deviceId: " << deviceId << "endabsl";
    if (text.size() <= DescriptorBlockSize)
        SendDescriptorWhole(deviceId, text);
    else
        SendDescriptorInBlocks(deviceId, text);
}

bool SendDescriptorWhole(const std::string& deviceId, const std::string& text)
{
    if (deviceId.empty() || text.empty()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Invalid Inputs guid or data is empty" << "endabsl";
        return false;
    }
    Json::Value message = SuccessMessage(deviceId);
    message["data"]["fileinfo"] = FileInfo(text.size(), "utf8", "none", 1);
    message["data"]["block"] = Block(1, text);
    SendToCloud(message);
    return true;
}

bool SendDescriptorInBlocks(const std::string& deviceId, const std::string& text)
{
    if (deviceId.empty() || text.empty()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Invalid Inputs: guid or data is empty" << "endabsl";
        return false;
    }
    const std::size_t size = text.size();
    std::string compressed;
    const bool compressedOk = CompressString(9, text, compressed);
    ABSLoggable::GetInstance(ABS_DEBUG) << "Compression result: " << (compressedOk ? 1 : 0)
                                        << " actual size: " << size << " compressed size: " << compressed.size()
                                        << "endabsl";
    if (!compressedOk || compressed.empty()) {
        // Blocks of a stream that never formed would inflate to nothing the
        // cloud could use.
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Compression or encoding error!!!" << "endabsl";
        SendDbError(deviceId);
        return false;
    }
    std::string encoded;
    Quintrel::Base64::Encode(compressed, encoded);
    compressed.clear();
    compressed.shrink_to_fit();
    ABSLoggable::GetInstance(ABS_DEBUG) << "Encoded result: " << (compressedOk ? 1 : 0) << " and size "
                                        << encoded.size() << "endabsl";
    const std::size_t blocks = (encoded.size() + DescriptorBlockSize - 1) / DescriptorBlockSize;
    ABSLoggable::GetInstance(ABS_DEBUG) << "Encoded data size: " << encoded.size() << " no of blocks: " << blocks
                                        << "endabsl";
    if (blocks == 0) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Compression or encoding error!!!" << "endabsl";
        SendDbError(deviceId);
        return false;
    }
    Json::Value message = SuccessMessage(deviceId);
    for (std::size_t i = 1; i <= blocks; ++i) {
        message["data"]["block"] = Block(i, encoded.substr((i - 1) * DescriptorBlockSize, DescriptorBlockSize));
        if (i == 1)
            message["data"]["fileinfo"] = FileInfo(size, "base64", "zip", blocks);
        SendToCloud(message);
        message["data"].removeMember("fileinfo");
        message["data"].removeMember("block");
    }
    return true;
}

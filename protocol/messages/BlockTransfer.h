#pragma once

#include "messages/FixedOrderMessage.h"

#include <string_view>

namespace Quintrel {

// "block": One block of a file transfer: "blockno" and the block's Base64 "data".
class QNTL_API BlockTransfer : public FixedOrderMessage {
public:
    BlockTransfer();
    std::string CommandName() const override { return "block"; }
    // Counts go out as JSON numbers, everything else as strings; the
    // answer to a block ({"blockno":N}) without a JSON writer.
    std::string ToNetworkFormat(bool isRequest) const override;
    // The forms this library writes ({"blockno":N,"data":"..."} and the
    // answer {"blockno":N}) are read without a JSON parser, since a block's
    // round trip carries one of each and blocks most of a transfer's bytes;
    // every other body takes the common way.
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    // As FromNetworkFormat, but the "data" of that form stays a view into
    // text (which must outlive the view); it is copied only when read as a
    // parameter. DataText reads it without a copy.
    bool FromNetworkView(bool isRequest, std::string_view text, std::string& error) override;
    Message* Instantiate() const override { return new BlockTransfer; }

    // The "data" text; false when the block has none.
    bool DataText(std::string_view& text) const;

    bool SetParameter(const char* name, const char* value) override;
    void SetParameterDirect(const char* name, const char* value) override;
    const char* GetParameter(const char* name) const override;
    uint64_t ParameterCount() const override;
    void DeleteParameter(const char* name) override;
    std::vector<MessageParameter> GetParameters() const override;
    bool SetJsonParameter(const char* name, const Json::Value& value) override;

    static const char* const* Names();

private:
    // Turns a held view into the stored "data" parameter.
    void Materialize() const;

    mutable std::string_view _dataView;
    mutable bool _viewsData = false;
};

} // namespace Quintrel

#pragma once

#include "Address/LocalObjectAddress.h"
#include "Log/Log.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

// The request that switches a test point of the VoIP engine on.
struct TestPointRequest {
    std::int32_t tp = 0;
    std::int32_t numWords = 0;
};

// {"TP":<tp>,"numWords":<words>} and a line feed, compact.
XMODEL_API std::string testPointText(const TestPointRequest& request);

// The VoIP block's processing object. Its parameters reach the VoIP service
// through the "da_Voip" abstraction; the object adds "EnableTP", which asks
// the service to switch a test point on.
//
// Thread contract: none of its own; the command runs under the device's lock.
class XMODEL_API PO_KelZorvaVoip : public ModelObject {
public:
    static constexpr const char* kTypeId = "adaptive-digital-technology.voip";

    // "EnableTP" (TPNumber: UInt32, numWords: UInt32) -> String.
    class XMODEL_API ExecEnableTestPoint : public ExecCommand {
    public:
        explicit ExecEnableTestPoint(PO_KelZorvaVoip* owner);
        // "ok" once the request went to "da_Voip"; without that abstraction
        // nothing can reach the service, and the command fails with a text
        // saying so instead of pretending it was sent.
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
    };

    explicit PO_KelZorvaVoip(const std::string& className);
    PO_KelZorvaVoip(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaVoip() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;

    const std::shared_ptr<Log::Writer>& logWriter() const { return log_; }

private:
    std::shared_ptr<Log::Writer> log_;
    InternalAddress own_;
    std::unique_ptr<ExecEnableTestPoint> testPoint_;
};

} // namespace XModel

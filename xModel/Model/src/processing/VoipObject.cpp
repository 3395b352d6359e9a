#include "processing/VoipObject.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Values/AnyValue.h"

#include <json/json.h>

namespace XModel {

std::string testPointText(const TestPointRequest& request)
{
    Json::Value v(Json::objectValue);
    v["TP"] = request.tp;
    v["numWords"] = request.numWords;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, v) + "\n";
}

PO_KelZorvaVoip::ExecEnableTestPoint::ExecEnableTestPoint(PO_KelZorvaVoip* owner) : ExecCommand(owner)
{
    setName("EnableTP");
    addArgument("TPNumber", 5);
    addArgument("numWords", 5);
    setResultType(9);
}

bool PO_KelZorvaVoip::ExecEnableTestPoint::execute(const std::vector<AnyValue>& arguments, AnyValue& result,
                                                   const GlobalAddress&)
{
    // Both types are checked before anything goes out.
    const std::uint32_t tp = argument<std::uint32_t>(arguments, "TPNumber");
    const std::uint32_t words = argument<std::uint32_t>(arguments, "numWords");
    auto& owner = static_cast<PO_KelZorvaVoip&>(*getOwner());
    if (!owner.deviceAbstractions().has("da_Voip")) {
        Log::message(owner.logWriter(), Log::Error, owner.getName()).stream()
            << "EnableTP: no da_Voip, the test point request cannot reach the VoIP service";
        result = AnyValue(MString("failed: no da_Voip"));
        return false;
    }
    // The service takes signed numbers: values from 2^31 up wrap negative.
    const TestPointRequest request{static_cast<std::int32_t>(tp), static_cast<std::int32_t>(words)};
    // Fire and forget: the service's answer never reaches the caller.
    owner.deviceAbstractions().named("da_Voip").sendCommand("EnableTestPoint", testPointText(request));
    result = AnyValue(MString("ok"));
    return true;
}

PO_KelZorvaVoip::PO_KelZorvaVoip(const std::string& className)
    : ModelObject(className), log_(Log::writerOrNull(nullptr)), own_(1, this)
{
}

PO_KelZorvaVoip::PO_KelZorvaVoip(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), log_(Log::writerOrNull(nullptr)), own_(1, this)
{
}

PO_KelZorvaVoip::~PO_KelZorvaVoip() = default;

void PO_KelZorvaVoip::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    // Made once: the object's command list keeps pointing at it, so a second
    // initialize must not destroy it.
    if (!testPoint_) {
        testPoint_ = std::make_unique<ExecEnableTestPoint>(this);
        addExecCommand(testPoint_.get());
    }
}

} // namespace XModel

#include "Exports/ObjectContext.h"

#include "Host/ApiLogWriter.h"
#include "DeviceManager/ChangeCallbacks.h"
#include "Attributes/AttributeBase.h"
#include "Exceptions/XModelException.h"
#include "Host/HandleTables.h"
#include "DeviceManager/DeviceManager.h"
#include "Host/ApiStatements.h"
#include "Records/ModelAccessRecords.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"

#include <exception>
#include <limits>
#include <map>
#include <utility>

namespace XModel {

namespace {

// An Error statement on "Api" for a failure inside a notification or an
// override: "what: name: <name>" and the detail.
void notificationFailure(const char* what, const std::string& name, const std::string& detail)
{
    Interop::ExportCall call{what, 0, Log::Error, nullptr};
    Interop::apiStatement(call, Log::Error, [&](std::ostream& out) { out << ": name: " << name << detail; });
}

template <class Fill>
void handOut(std::int32_t handle, HostChangeCallback callback, Fill&& fill)
{
    if (XData* record = Interop::payloadResult(fill))
        callback(handle, record);
}

} // namespace

xDeviceContext::xDeviceContext(LibContext* context, std::int32_t handle, const std::string& name)
    : Device(context, handle, "QuintrelRoot", name), ownOriginator(1, this), handle_(handle)
{
}

xDeviceContext::~xDeviceContext() = default;

void xDeviceContext::deviceParameterChanged(ModelObject&, ParameterBase& parameter, bool, const GlobalAddress&)
{
    if (parameterChange == nullptr)
        return;
    try {
        handOut(handle_, parameterChange,
                [&](MemoryStream& stream) { Interop::writeParameterOf(stream, parameter); });
    } catch (const std::exception& error) {
        notificationFailure("xDeviceContext::onParameterChange", parameter.getName(),
                            std::string(", exception: ") + error.what());
    }
}

void xDeviceContext::deviceAttributeChanged(ModelObject&, AttributeBase& attribute, const GlobalAddress&)
{
    if (attributeChange == nullptr)
        return;
    try {
        handOut(handle_, attributeChange,
                [&](MemoryStream& stream) { Interop::writeAttributeOf(stream, attribute); });
    } catch (const std::exception& error) {
        notificationFailure("xDeviceContext::onAttributeChange", attribute.getName(),
                            std::string(", exception: ") + error.what());
    }
}

void xDeviceContext::deviceParameterAttributeChanged(ModelObject&, ParameterBase& parameter, std::uint16_t kind,
                                                     const GlobalAddress&)
{
    if (parameterAttributeChange == nullptr)
        return;
    const char* name = CirrovaneCallback::attributeNameOf(kind);
    if (name == nullptr)
        return;
    try {
        handOut(handle_, parameterAttributeChange,
                [&](MemoryStream& stream) { Interop::writeParameterAttributeOf(stream, parameter, name); });
    } catch (const std::exception& error) {
        notificationFailure("xDeviceContext::onParameterAttributeChange", parameter.getName(),
                            ", id: " + std::to_string(kind) + ", exception: " + error.what());
    }
}

bool xDeviceContext::deviceOverrideParameterSet(ModelObject&, ParameterBase& parameter, AnyValue& value, bool&,
                                                const GlobalAddress& address)
{
    if (overrideSet == nullptr)
        return false;
    if (address.kind() == GlobalAddress::Internal &&
        static_cast<const InternalAddress&>(address).object == ownOriginator.object)
        return false;
    try {
        const std::string text = value.toString(StringFormat{0, 6, StringFormat::StripZeros});
        const std::string path = parameter.getPath();
        return (static_cast<unsigned char>(overrideSet(handle_, path.c_str(), text.c_str())) & 0xFF) != 0;
    } catch (const std::exception& error) {
        notificationFailure("xDeviceContext::overrideParameterSet", parameter.getName(),
                            std::string(", exception: ") + error.what());
        return false;
    }
}

bool xDeviceContext::deviceOverrideParameterGet(ModelObject&, ParameterBase& parameter, AnyValue& value,
                                                const GlobalAddress&)
{
    if (overrideGet == nullptr)
        return false;
    try {
        const std::string path = parameter.getPath();
        const char* answer = overrideGet(handle_, path.c_str());
        if (answer == nullptr)
            return false;
        const std::string text(answer);
        const std::size_t bar = text.find('|');
        if (bar == std::string::npos || text.compare(0, bar, "true") != 0)
            return false;
        AnyValue replaced = value;
        replaced.fromString(text.substr(bar + 1));
        value = replaced;
        return true;
    } catch (const std::exception& error) {
        notificationFailure("xDeviceContext::overrideParameterGet", parameter.getName(),
                            std::string(", exception: ") + error.what());
        return false;
    }
}

xLibContext::xLibContext(std::string name, std::int32_t handle) : name_(std::move(name)), handle_(handle)
{
    context_ = std::make_unique<LibContext>();
    context_->initialize();
    context_->controlLawRegistry().registerBuiltInLaws(context_.get());
    device_ = std::make_unique<xDeviceContext>(context_.get(), handle_, name_);
    Log::addGlobalWriter(apiLogWriter());
    DeviceManager::instance().contextInitializer()(context_.get());
}

xLibContext::~xLibContext()
{
    device_.reset();
    context_->shutdown();
}

namespace {

struct ObjectContextTable {
    std::mutex mutex;
    std::map<std::int32_t, std::shared_ptr<xLibContext>> contexts;
    std::int32_t last = 1;
};

ObjectContextTable& table()
{
    static ObjectContextTable instance;
    return instance;
}

} // namespace

std::int32_t createObjectContext(const std::string& name)
{
    ObjectContextTable& t = table();
    std::int32_t handle = 0;
    {
        std::lock_guard held(t.mutex);
        if (t.last == std::numeric_limits<std::int32_t>::max())
            throw XModelException("No object context handle left");
        handle = ++t.last;
    }
    // Made outside the table's lock: the context's set-up runs the platform's
    // registrations.
    auto made = std::make_shared<xLibContext>(name, handle);
    std::lock_guard held(t.mutex);
    t.contexts[handle] = std::move(made);
    return handle;
}

int removeObjectContext(std::int32_t handle)
{
    ObjectContextTable& t = table();
    std::shared_ptr<xLibContext> gone = Interop::takeEntry(t.mutex, t.contexts, handle);
    if (!gone)
        return 0;
    // Waits for an export still inside the context; the last holder of the
    // context destroys it.
    { std::lock_guard inside(gone->mutex()); }
    return 1;
}

std::shared_ptr<xLibContext> findObjectContext(std::int32_t handle)
{
    ObjectContextTable& t = table();
    return Interop::findEntry(t.mutex, t.contexts, handle);
}

} // namespace XModel

#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"

#include "CompilerSurface/testsupport/StandInCompiler.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceManager/DeviceManager.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterFlags.h"
#include "Structure/testsupport/Definitions.h"
#include "Storage/MemDataBlockProvider.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Host/ZorvaInterCom.h"

namespace XModel::testsupport {

namespace {

class StandInCompileJob : public XModelInterCom::CompileJob {
public:
    using CompileJob::CompileJob;
    void createCompiler() override
    {
        compiler = std::make_shared<StandInCompiler>(log, blocks);
        compiler->setBlockSize(32);
    }
};

} // namespace

std::shared_ptr<XModelInterCom::CompileJob> StandInCompileJobFactory::create(ICDevice& device,
                                                                            std::int32_t deviceHandle)
{
    return std::make_shared<StandInCompileJob>(device, deviceHandle);
}

StandInCompilerScope::StandInCompilerScope() { XModelInterCom::setCompileJobFactory(&factory_); }

StandInCompilerScope::~StandInCompilerScope() { XModelInterCom::setCompileJobFactory(nullptr); }

CompileDevice::CompileDevice(const std::string& name, const char* sampleRate) : context_(libContextCreate(0))
{
    build(name, sampleRate);
}

CompileDevice::CompileDevice(std::int32_t context, const std::string& name) : ownsContext_(false), context_(context)
{
    build(name, nullptr);
}

void CompileDevice::build(const std::string& name, const char* sampleRate)
{
    DeviceManager& manager = DeviceManager::instance();
    LibContext* context = manager.getContext(context_).get();
    classRegistryOf(*context).registerClass("velmor.test.Box", ModelObjectStructure(context, "velmor.test.Box"));
    DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                   .law = "velmor.common.float", .name = "Gain", .flags = ParameterFlag::InPreset};
    plain_ = registered(*makeDefinition(fields), *context);
    fields.flags = ParameterFlag::InPreset | ParameterFlag::Sensor;
    sensor_ = registered(*makeDefinition(fields), *context);

    handle_ = manager.nextDeviceHandle();
    auto made = std::make_unique<ICDevice>(context, handle_, "velmor.test.Box", name, handle_);
    ModelObject& top = made->getRootObject();
    // The object manager writes a design from its "Audio" and "Logic"
    // containers.
    auto* audio = new ModelObject(0, "velmor.test.Box", "Audio");
    top.addChild(audio);
    top.addChild(new ModelObject(0, "velmor.test.Box", "Logic"));
    if (sampleRate != nullptr)
        audio->setProperty("XModel.SampleRate", AnyValue(sampleRate));
    auto* g = new ModelObject(0, "velmor.test.Box", "g");
    audio->addChild(g);
    g->addInputPort(ModelObjectPort("In", ModelObjectPort::kAudio | ModelObjectPort::kSignalName));
    g->addOutputPort(ModelObjectPort("Out", ModelObjectPort::kAudio));
    const auto add = [&](const ParameterDefinition<float>* definition, std::uint16_t index, const char* label) {
        auto p = std::make_unique<Parameter<float>>(definition, index, g);
        p->setName(label);
        g->addParameter(p.get(), label);
        return p.release();
    };
    gain_ = add(plain_.get(), 0, "Gain");
    meter_ = add(sensor_.get(), 1, "Meter");
    manager.insertDevice(context_, std::move(made), handle_);
}

CompileDevice::~CompileDevice()
{
    if (ownsContext_)
        libContextDestroy(context_);
}

ICDevice& CompileDevice::device() const { return *DeviceManager::instance().getDevice(handle_); }

void CompileDevice::remove() { DeviceManager::instance().removeDevice(handle_); }

} // namespace XModel::testsupport

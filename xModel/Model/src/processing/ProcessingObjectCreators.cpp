/*
 * Fills the class registry reached through the context with creators, so that processing objects
 * can later be made from their type id. Two types bring their own registration function; the
 * others go through one template that takes the id from the type itself. A new type needs its
 * header and a row here.
 */
#include "processing/ProcessingObjectCreators.h"

#include "Presets/PresetsPO.h"
#include "Structure/Classes/ClassRegistry.h"
#include "linking/LinkingPO.h"
#include "processing/CalendarObject.h"
#include "processing/ClockObject.h"
#include "processing/DspRuleObjects.h"
#include "processing/EthernetTriggerObject.h"
#include "processing/GpioObjects.h"
#include "processing/HealthObjects.h"
#include "processing/PO_SignalNaming.h"
#include "processing/VoipObject.h"

namespace XModel {
namespace {

// The pointer is dropped on purpose: the creator belongs to the registry reached through the
// context, so deleting it here would break later creation. A type without kTypeId does not
// compile.
template <class T> void registerRow(LibContext* context) { new ModelObjectCreator<T>(context, T::kTypeId); }

} // namespace

void registerProcessingObjectCreators(LibContext* context)
{
    // In the order of the type-id table.
    LinkingPO::registerCreator(context);
    PresetsPO::registerCreator(context);
    registerRow<PO_KelZorvaVoip>(context);
    registerRow<PO_LogicEthernetTrigger>(context);
    registerRow<PO_KelZorvaCalender>(context);
    registerRow<PO_KelZorvaLimiter>(context);
    registerRow<PO_SignalNaming>(context);
    registerRow<PO_KelZorvaTime>(context);
    registerRow<PO_KelZorvaSignalGenerator>(context);
    registerRow<PO_KelZorvaPEQ>(context);
    registerRow<PO_KelZorvaMatrix>(context);
    registerRow<PO_KelZorvaHealthBranch>(context);
    registerRow<PO_KelZorvaHealth>(context);
    registerRow<PO_KelZorvaGPO>(context);
    registerRow<PO_KelZorvaGPI>(context);
    registerRow<PO_KelZorvaGain>(context);
    registerRow<PO_KelZorvaExpander>(context);
    registerRow<PO_KelZorvaDelay>(context);
    registerRow<PO_KelZorvaDante>(context);
    registerRow<PO_KelZorvaCompressor>(context);
    registerRow<PO_KelZorvaAudio>(context);
    registerRow<PO_KelZorvaAGC>(context);
}

} // namespace XModel

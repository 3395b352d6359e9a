/*
 * Ties each logic type id string to the C++ class that implements it, so that the class registry
 * can create the object when a definition names the id. Everything goes through one helper
 * template, which makes a creator for the given class. The ids are the lookup keys, so changing
 * one breaks each lookup that still uses the old text.
 */
#include "logic/LogicClasses.h"

#include "Structure/Classes/ClassRegistry.h"
#include "logic/LogicContainer.h"
#include "logic/LogicConverters.h"
#include "logic/LogicCounters.h"
#include "logic/LogicDelays.h"
#include "logic/LogicGates.h"
#include "logic/LogicLinkedParameters.h"
#include "logic/LogicSources.h"
#include "logic/LogicTables.h"

namespace XModel {

namespace {

// The pointer from new is dropped here on purpose: the creator enters the registry reached through
// the context while it is constructed, and is owned there from then on.
template <class T> void add(LibContext* context, const char* typeId) { new ModelObjectCreator<T>(context, typeId); }

} // namespace

void registerLogicClasses(LibContext* context)
{
    add<LogicContainer>(context, "velmor.logic.container");
    add<LogicAndObject>(context, "velmor.logic.and");
    add<LogicOrObject>(context, "velmor.logic.or");
    add<LogicNandObject>(context, "velmor.logic.nand");
    add<LogicNorObject>(context, "velmor.logic.nor");
    add<LogicNotObject>(context, "velmor.logic.not");
    add<LogicXorObject>(context, "velmor.logic.xor");
    add<LogicSrcObject>(context, "velmor.logic.source");
    add<LogicPulseObject>(context, "velmor.logic.pulse");
    add<LogicLocateObject>(context, "velmor.logic.locate");
    add<LogicBinaryObject>(context, "velmor.logic.binary");
    add<LogicContinuousObject>(context, "velmor.logic.continuous");
    add<LogicMultistateObject>(context, "velmor.logic.multistate");
    add<LogicSinglePulseTriggerObject>(context, "velmor.logic.singlepulsetrigger");
    add<LogicCounterShifterObject>(context, "velmor.logic.countershifter");
    add<LogicDelayObject>(context, "velmor.logic.delay");
    add<LogicCounterTriggerObject>(context, "velmor.logic.countertrigger");
    add<LogicTimedDelayObject>(context, "velmor.logic.timeddelay");
    add<LogicTruthTableObject>(context, "velmor.logic.truthtable");
    add<LogicDiscreteConvObject>(context, "velmor.logic.discrete-converter");
    add<LogicPercentageConverterObject>(context, "velmor.logic.percentage-converter");
    add<LogicExpressionObject>(context, "velmor.logic.expression");
    // The destination is the plain base class, which takes values from links and computes nothing.
    add<LogicObject>(context, "velmor.logic.dest");
    add<LogicPresetTriggerObject>(context, "velmor.logic.preset-trigger");
}

} // namespace XModel

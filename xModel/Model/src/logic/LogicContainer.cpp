#include "logic/LogicContainer.h"

#include "Address/LocalObjectAddress.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Wiring/Wire.h"
#include "logic/LogicObject.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

namespace XModel {

LogicContainer::LogicContainer(std::string classId)
    : ModelObject(std::move(classId)), log_(std::make_shared<Log::NullLogWriter>())
{
}

LogicContainer::LogicContainer(std::uint32_t objectId, std::string classId, const std::string& name)
    : ModelObject(objectId, std::move(classId), name), log_(std::make_shared<Log::NullLogWriter>())
{
}

LogicContainer::~LogicContainer()
{
    runOrder_.clear();
    roots_.clear();
    links_.clear();
}

void LogicContainer::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    // Made once: the object's command list keeps pointing at it, so a
    // second initialize must not replace it.
    if (!runCommand_) {
        runCommand_ = std::make_unique<RunExecCommand>(this);
        addExecCommand(runCommand_.get());
    }
}

bool LogicContainer::isRegistered(const LogicObject* object) const
{
    return links_.count(const_cast<LogicObject*>(object)) != 0;
}

void LogicContainer::clearRunOrder()
{
    runOrder_.clear();
    reported_.clear();
}

void LogicContainer::onObjectAdded(ModelObject* object)
{
    ModelObject::onObjectAdded(object);
    tickedStale_ = true;
    auto* logic = dynamic_cast<LogicObject*>(object);
    if (logic == nullptr)
        return;
    roots_.insert(logic);
    clearRunOrder();
    links_.try_emplace(logic);
}

void LogicContainer::onObjectRemoving(ModelObject* object)
{
    ModelObject::onObjectRemoving(object);
    tickedStale_ = true;
    // Any child may have failed a tick; an object made later at its
    // address must still have its failures logged.
    reported_.erase(object);
    auto* logic = dynamic_cast<LogicObject*>(object);
    const auto it = logic ? links_.find(logic) : links_.end();
    if (it == links_.end())
        return;
    for (const auto& [source, set] : it->second.incoming)
        links_[source].outgoing.erase(logic);
    for (const auto& [target, set] : it->second.outgoing) {
        Entry& entry = links_[target];
        entry.incoming.erase(logic);
        if (entry.incoming.empty())
            roots_.insert(target);
    }
    roots_.erase(logic);
    clearRunOrder();
    links_.erase(it);
}

void LogicContainer::onWireChanged(const Wire& wire, bool added)
{
    ModelObject::onWireChanged(wire, added);
    ModelObject* sourceObject = findChild(wire.source.path, true, kAdministratorAddress);
    ModelObject* targetObject = findChild(wire.target.path, true, kAdministratorAddress);
    if (sourceObject == nullptr || targetObject == nullptr)
        return;
    ParameterBase* sourceParameter = sourceObject->findParameter(wire.source.name, true, kAdministratorAddress);
    ParameterBase* targetParameter = targetObject->findParameter(wire.target.name, true, kAdministratorAddress);
    if (sourceParameter == nullptr || targetParameter == nullptr)
        return;
    auto* source = dynamic_cast<LogicObject*>(sourceObject);
    auto* target = dynamic_cast<LogicObject*>(targetObject);
    if (!isRegistered(source) || !isRegistered(target))
        return;
    target->inputLinkChanged(wire.target.name, added);
    const Link link{sourceParameter, targetParameter};
    Entry& from = links_[source];
    Entry& to = links_[target];
    if (added) {
        from.outgoing[target].insert(link);
        to.incoming[source].insert(link);
        roots_.erase(target);
        clearRunOrder();
        return;
    }
    if (auto out = from.outgoing.find(target); out != from.outgoing.end()) {
        out->second.erase(link);
        if (out->second.empty())
            from.outgoing.erase(out);
    }
    if (auto in = to.incoming.find(source); in != to.incoming.end()) {
        in->second.erase(link);
        if (in->second.empty())
            to.incoming.erase(in);
    }
    // The run order stays valid for the links that remain.
    if (to.incoming.empty())
        roots_.insert(target);
}

void LogicContainer::tick(std::uint32_t milliseconds)
{
    if (manualStep_ || ModelObject::getSafeMode() == 1)
        return;
    // Timed ticks have nobody to answer: a child's failure is logged, and
    // the time and the pass go on as after a tick without one.
    std::exception_ptr tickFailure;
    if (ticksChildren_ || tickedStale_)
        tickChildren(milliseconds, tickFailure);
    // Saturates: a quiet container must never wrap to a negative time that
    // would hold a later pass back for weeks.
    const std::int64_t sum = static_cast<std::int64_t>(accumulated_) + milliseconds;
    accumulated_ = static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
    if (accumulated_ >= kPassPeriodMs && pending_) {
        accumulated_ = 0;
        pending_ = false;
        try {
            run();
        } catch (const std::exception&) {
            // Timed passes have nobody to answer: the failing objects
            // were logged, and the device's other objects still tick.
        }
    }
}

void LogicContainer::tickChildren(std::uint32_t milliseconds, std::exception_ptr& failure)
{
    if (tickedStale_) {
        // A removed child is gone by now, so the list is made from the
        // children as they are.
        ticked_.clear();
        for (ModelObject* child : getChildren()) {
            const auto* logic = dynamic_cast<const LogicObject*>(child);
            if (logic == nullptr || logic->needsTicks())
                ticked_.push_back(child);
        }
        tickedStale_ = false;
        ticksChildren_ = !ticked_.empty();
    }
    for (std::size_t i = 0; i < ticked_.size(); ++i) {
        try {
            ticked_[i]->tick(milliseconds);
        } catch (const std::exception& e) {
            reportFailure(*ticked_[i], e.what(), failure);
        }
    }
}

int LogicContainer::setManualStep(bool manual)
{
    manualStep_ = manual;
    accumulated_ = 0;
    return 0;
}

int LogicContainer::reset()
{
    if (manualStep_) {
        accumulated_ = 0;
        pending_ = true;
    }
    return 0;
}

int LogicContainer::step(int milliseconds)
{
    if (!manualStep_ || getSafeMode() == 1)
        return 0;
    std::exception_ptr failure;
    tickChildren(static_cast<std::uint32_t>(milliseconds), failure);
    const int count = runPass(failure);
    if (failure)
        std::rethrow_exception(failure);
    return count;
}

std::int64_t LogicContainer::steadyNanoseconds() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LogicContainer::reportFailure(const ModelObject& object, const char* what, std::exception_ptr& failure)
{
    // The pass answers with the first failure once it is over.
    if (!failure)
        failure = std::current_exception();
    // Logged once per object until the run order is built again, so a
    // broken object does not fill the log ten times a second.
    if (!reported_.insert(&object).second)
        return;
    Log::message(log_, Log::Error, "LogicContainer").stream()
        << "Logic object " << object.getName() << " failed: " << what;
}

void LogicContainer::executeAndPush(LogicObject& object, const Entry& entry, std::exception_ptr& failure)
{
    // One object's failure is its own: the pass goes on with the others,
    // and what the object wrote before it failed still travels.
    try {
        object.execute();
    } catch (const std::exception& e) {
        reportFailure(object, e.what(), failure);
    }
    for (const auto& [target, set] : entry.outgoing)
        for (const Link& link : set) {
            try {
                const double x = link.first->getNumber(kAdministratorAddress, {.notifyRead = true});
                link.second->setFromNumber(x, kAdministratorAddress, {.notify = true});
            } catch (const std::exception& e) {
                reportFailure(object, e.what(), failure);
            }
        }
}

void LogicContainer::rebuildWhileRunning(std::exception_ptr& failure)
{
    runOrder_.assign(roots_.begin(), roots_.end());
    std::map<LogicObject*, LinkSets> waiting;
    for (std::size_t i = 0; i < runOrder_.size(); ++i) {
        LogicObject* current = runOrder_[i];
        const Entry& entry = links_[current];
        executeAndPush(*current, entry, failure);
        for (const auto& [target, set] : entry.outgoing) {
            auto it = waiting.find(target);
            if (it == waiting.end())
                it = waiting.emplace(target, links_[target].incoming).first;
            it->second.erase(current);
            if (it->second.empty()) {
                runOrder_.push_back(target);
                waiting.erase(it);
            }
        }
    }
    for (const auto& [object, sources] : waiting)
        Log::message(log_, Log::Error, "LogicContainer").stream()
            << "Cycles detected in logic system graph for node: " << object->getName();
}

int LogicContainer::runPass(std::exception_ptr& failure)
{
    if (!runOrder_.empty()) {
        for (LogicObject* object : runOrder_)
            executeAndPush(*object, links_[object], failure);
    } else {
        try {
            rebuildWhileRunning(failure);
        } catch (...) {
            // A part of an order is no order: the next pass builds it again.
            clearRunOrder();
            throw;
        }
    }
    return static_cast<int>(runOrder_.size());
}

int LogicContainer::run()
{
    std::exception_ptr failure;
    const int count = runPass(failure);
    // The whole pass ran; its caller learns that a part of it failed.
    if (failure)
        std::rethrow_exception(failure);
    return count;
}

LogicContainer::RunExecCommand::RunExecCommand(LogicContainer* container) : ExecCommand(container), container_(container)
{
    setName("Run");
    setResultType(9);
}

bool LogicContainer::RunExecCommand::execute(const std::vector<AnyValue>&, AnyValue& result, const GlobalAddress&)
{
    container_->run();
    Json::Value names(Json::arrayValue);
    for (const LogicObject* object : container_->runOrder())
        names.append(object->getName());
    result = AnyValue(MString(Json::StyledWriter().write(names)));
    return true;
}

} // namespace XModel

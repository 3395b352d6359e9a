#pragma once

#include "Log/Log.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace XModel {

class LogicObject;
class ParameterBase;

// Holds logic objects as children, turns the wires between their ports
// into links and runs the objects in dependency order, pushing each one's
// outputs along its links after it ran. A pass runs at a tick once one was
// asked for and at least 100 ms of tick time went by since the last; in
// manual-step mode only the host's steps advance time and run passes.
//
// Thread contract: none of its own; ticks, steps and "Run" come under the
// device's lock.
class XMODEL_API LogicContainer : public ModelObject {
public:
    static constexpr std::int32_t kPassPeriodMs = 100;
    using Clock = std::function<std::int64_t()>;

    explicit LogicContainer(std::string classId = {});
    LogicContainer(std::uint32_t objectId, std::string classId, const std::string& name);
    ~LogicContainer() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onObjectAdded(ModelObject* object) override;
    void onObjectRemoving(ModelObject* object) override;
    void onWireChanged(const Wire& wire, bool added) override;
    void tick(std::uint32_t milliseconds) override;

    virtual int setManualStep(bool manual);
    virtual int reset();
    // In manual-step mode, ticks the children and runs one pass, as run
    // does; 0 outside it. A child whose tick failed counts as a failed
    // object of the pass: the other children are still ticked and the pass
    // still runs, then the step throws the first failure.
    virtual int step(int milliseconds);
    virtual void setPending(bool pending) { pending_ = pending; }

    // One pass; the number of objects in the run order after it. A pass
    // in which objects failed still runs every object of the order, then
    // throws the first failure.
    int run();

    bool isPending() const { return pending_; }
    bool isManualStep() const { return manualStep_; }
    std::int32_t accumulatedTime() const { return accumulated_; }
    const std::vector<LogicObject*>& runOrder() const { return runOrder_; }
    const std::set<LogicObject*>& roots() const { return roots_; }
    bool isRegistered(const LogicObject* object) const;

    // The steady clock the timed objects read, in nanoseconds; the
    // process's monotonic clock unless one is set.
    std::int64_t steadyNanoseconds() const;
    void setSteadyClock(Clock clock) { clock_ = std::move(clock); }

    // "Run": one pass, answered with the run order's names as a JSON array.
    class XMODEL_API RunExecCommand : public ExecCommand {
    public:
        explicit RunExecCommand(LogicContainer* container);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;

    private:
        LogicContainer* container_;
    };

private:
    using Link = std::pair<ParameterBase*, ParameterBase*>;
    using LinkSets = std::map<LogicObject*, std::set<Link>>;
    struct Entry {
        LinkSets outgoing;
        LinkSets incoming;
    };

    // An object's failure is logged and kept in `failure` when it is the
    // pass's first; the pass goes on.
    void executeAndPush(LogicObject& object, const Entry& entry, std::exception_ptr& failure);
    void rebuildWhileRunning(std::exception_ptr& failure);
    void reportFailure(const ModelObject& object, const char* what, std::exception_ptr& failure);
    void clearRunOrder();
    // Ticks every child that uses ticks; one child's failure is reported
    // as a pass's is, and the children after it are still ticked.
    void tickChildren(std::uint32_t milliseconds, std::exception_ptr& failure);
    // One pass whose failures are kept in `failure`, not thrown.
    int runPass(std::exception_ptr& failure);

    // What an idle tick reads sits together, beside the base's flags.
    bool pending_ = true;
    bool manualStep_ = false;
    // The list below is to be made again, or holds a child to tick.
    bool tickedStale_ = true;
    bool ticksChildren_ = false;
    std::int32_t accumulated_ = 0;
    std::shared_ptr<Log::Writer> log_;
    std::unordered_map<LogicObject*, Entry> links_;
    std::set<LogicObject*> roots_;
    std::vector<LogicObject*> runOrder_;
    // Objects whose failure was logged since the run order was last built.
    std::unordered_set<const ModelObject*> reported_;
    // The children that do something with ticks; made again at the first
    // tick after the tree below changed.
    std::vector<ModelObject*> ticked_;
    std::unique_ptr<RunExecCommand> runCommand_;
    Clock clock_;
};

} // namespace XModel

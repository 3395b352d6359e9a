#pragma once

#include "Address/LocalObjectAddress.h"
#include "Link/IClientEventHandler.h"
#include "Log/Log.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"
#include "processing/NamePropagationStack.h"
#include "processing/SetEnumLabels.h"
#include "processing/SignalNameRemoteLinks.h"

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace XModel {

class IClientAdapter;
class ListenerRegistry;
class ModelObjectPort;
class ModelRoot;
class ParameterBase;
class QuintrelPathUtils;

// Gives every audio and signal-name port below one container object a
// readable signal name and keeps the names consistent while names, wiring,
// selector positions and overrides change. The container's ports and wires
// are mirrored as a graph of small nodes, each keyed by one naming
// parameter that a class declares inside a port; the graph is rebuilt on
// each creation-complete pass and kept current by listeners on the
// container. Every name this object writes raises a parameter change that
// brings the next step here again, until the names settle; those steps are
// worked from a heap-kept stack, so a long chain of objects never deepens
// the thread's stack.
//
// Thread contract: none of its own; every entry point runs inside a model
// operation of its device, under the device's lock.
class XMODEL_API PO_SignalNaming : public ModelObject, public IClientEventHandler {
public:
    static constexpr const char* kTypeId = "velmor.common.signal-naming";

    explicit PO_SignalNaming(const std::string& className);
    PO_SignalNaming(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_SignalNaming() override;

    // The nodes of the graph. A node never owns what it points to.
    class XMODEL_API Wire {
    public:
        explicit Wire(std::int32_t index) : index_(index) {}
        Wire(const Wire&) = delete;
        Wire& operator=(const Wire&) = delete;
        virtual ~Wire() = default;

        virtual bool isLink() const { return false; }
        virtual bool isLinkPath() const { return false; }
        virtual bool isOverride() const { return false; }
        virtual bool isSelector() const { return false; }
        virtual bool isSink() const { return false; }
        virtual bool isSource() const { return false; }
        virtual bool isControlInput() const { return false; }
        virtual bool isMixerInput() const { return false; }
        virtual bool hasNameInOverride() const { return false; }
        virtual bool isLinkInput() const { return false; }
        virtual std::int32_t getRunOrder() const { return 0; }
        virtual std::set<ParameterBase*>* getSinks() { return nullptr; }
        virtual ParameterBase* getSource() const { return nullptr; }
        virtual ParameterBase* getSelectorParameter() const { return nullptr; }
        virtual ParameterBase* getLinkParameter() const { return nullptr; }
        virtual ParameterBase* getUpstreamSink() const { return nullptr; }
        virtual ModelObject* getObject() const { return nullptr; }
        std::int32_t getIndex() const { return index_; }
        virtual std::int32_t getSlots() const { return 1; }
        void setIndex(std::int32_t index) { index_ = index; }
        virtual void setRunOrder(std::int32_t) {}
        virtual void setSource(ParameterBase*) {}
        virtual void setSelectorParameter(ParameterBase*) {}
        virtual void setLinkParameter(ParameterBase*) {}
        virtual void setUpstreamSink(ParameterBase*) {}

    private:
        std::int32_t index_;
    };

    // An output's name-out parameter.
    class XMODEL_API Source final : public Wire {
    public:
        using Wire::Wire;
        bool isSource() const override { return true; }
        std::int32_t getRunOrder() const override { return runOrder_; }
        std::set<ParameterBase*>* getSinks() override { return &sinks_; }
        ParameterBase* getSelectorParameter() const override { return selector_; }
        ParameterBase* getLinkParameter() const override { return link_; }
        ParameterBase* getUpstreamSink() const override { return upstream_; }
        void setRunOrder(std::int32_t order) override { runOrder_ = order; }
        void setSelectorParameter(ParameterBase* p) override { selector_ = p; }
        void setLinkParameter(ParameterBase* p) override { link_ = p; }
        void setUpstreamSink(ParameterBase* p) override { upstream_ = p; }

    private:
        std::int32_t runOrder_ = 0;
        ParameterBase* link_ = nullptr;
        ParameterBase* selector_ = nullptr;
        ParameterBase* upstream_ = nullptr;
        std::set<ParameterBase*> sinks_;
    };

    // An input's name-in parameter. Besides its flags it keeps what its
    // port says about the outputs it feeds, read and checked once when the
    // node is made: a crossover fan-out (0: none) and the selector flag.
    class XMODEL_API Sink final : public Wire {
    public:
        Sink(std::int32_t index, bool controlIn, bool mixerIn, bool nameInOverride, bool linkIn)
            : Wire(index), controlIn_(controlIn), mixerIn_(mixerIn), nameInOverride_(nameInOverride), linkIn_(linkIn)
        {
        }
        bool isSink() const override { return true; }
        bool isControlInput() const override { return controlIn_; }
        bool isMixerInput() const override { return mixerIn_; }
        bool hasNameInOverride() const override { return nameInOverride_; }
        bool isLinkInput() const override { return linkIn_; }
        ParameterBase* getSource() const override { return source_; }
        void setSource(ParameterBase* p) override { source_ = p; }

        std::int32_t crossover = 0;
        bool selectorIn = false;

    private:
        bool controlIn_;
        bool mixerIn_;
        bool nameInOverride_;
        bool linkIn_;
        ParameterBase* source_ = nullptr;
    };

    class XMODEL_API Link final : public Wire {
    public:
        using Wire::Wire;
        bool isLink() const override { return true; }
    };

    class XMODEL_API LinkPath final : public Wire {
    public:
        LinkPath(std::int32_t index, ParameterBase* link) : Wire(index), link_(link) {}
        bool isLinkPath() const override { return true; }
        ParameterBase* getLinkParameter() const override { return link_; }

    private:
        ParameterBase* link_;
    };

    class XMODEL_API Override final : public Wire {
    public:
        using Wire::Wire;
        bool isOverride() const override { return true; }
    };

    class XMODEL_API Selector final : public Wire {
    public:
        Selector(std::int32_t index, std::int32_t slots, ModelObject* object)
            : Wire(index), slots_(slots), object_(object)
        {
        }
        bool isSelector() const override { return true; }
        std::int32_t getSlots() const override { return slots_; }
        ModelObject* getObject() const override { return object_; }

    private:
        std::int32_t slots_;
        ModelObject* object_;
    };

    // "trace" (path, port): the route of names that reaches one port.
    class XMODEL_API ExecTrace : public ExecCommand {
    public:
        explicit ExecTrace(PO_SignalNaming* owner);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
    };
    // "print" ([path]): the naming graph of the container or of one object.
    class XMODEL_API ExecPrint : public ExecCommand {
    public:
        explicit ExecPrint(PO_SignalNaming* owner);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
    };

    using Roots = std::map<std::string, ParameterBase*>;

    void onModelPruningBegin() override;
    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void setBusinessLogicEnabled(bool on) override;
    void setSafeMode(std::uint32_t mode) override;
    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;
    bool onModelCreationComplete(unsigned pass) override;

    // The graph.
    bool isGraphBuilt() const { return graphBuilt_; }
    ModelObject* getContainer() const { return container_; }
    // The node of a parameter, or null.
    Wire* nodeOf(const ParameterBase* parameter) const;
    std::size_t nodeCount() const { return nodes_.size(); }
    IClientAdapter* getClientAdapter() const { return clientAdapter_; }
    // The names that come from other devices' parameters; null before the
    // first initialize.
    const SignalNameRemoteLinks* remoteLinks() const { return remote_.get(); }

    // The message link's events, handed to the remote links.
    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnClose(const std::string& device) override;
    void OnConnection(const std::string& device) override;
    void OnDeviceDiscovery(const std::string& device, bool added) override;
    void OnDeviceDiscoveryService(bool available) override;

    // Port parameters by their key, null without one.
    static ParameterBase* findNameParameter(ModelObject& object, const ModelObjectPort& port);
    static ParameterBase* findLinkParameter(ModelObject& object, const ModelObjectPort& port);
    static ParameterBase* findPathParameter(ModelObject& object, const ModelObjectPort& port);
    static ParameterBase* findOverrideParameter(ModelObject& object, const ModelObjectPort& port);

    // Name patterns.
    std::string composeControlInName(ParameterBase& parameter, std::int32_t input, const std::string& incoming) const;
    std::string composeNameInOverride(ParameterBase& parameter, std::int32_t input, const std::string& incoming) const;
    std::string composeLinkInName(ModelObject& object, std::int32_t input, const std::string& incoming) const;
    std::string composeOverrideName(ParameterBase& pattern, std::int32_t output, const std::string& incoming) const;

    // The naming roots by "object/parameter"; sets the run order of the
    // sources on the way.
    Roots collectRoots();
    // Sets every name from the roots on.
    void propagateAll();

    // Reports.
    void printAll(Json::Value& out);
    void printObject(Json::Value& out, ModelObject& object);
    // The route JSON text to the port, or the empty text.
    std::string traceRoute(const std::string& path, const std::string& port);

private:
    using NodeMap = std::unordered_map<const ParameterBase*, std::unique_ptr<Wire>>;

    void info(const std::string& text) const;
    void warning(const std::string& text) const;
    void error(const std::string& text) const;
    // Lookups that need the device: a resolver made once on its root.
    QuintrelPathUtils& paths();
    ModelObject& objectAt(const std::string& path);
    bool resolveContainer();
    ParameterBase* findParameterByPath(ModelObject& object, const std::string& text);

    // Nodes.
    // The node under the key and whether it is the one given: the first
    // node made for a parameter stays.
    std::pair<Wire*, bool> insert(const ParameterBase* key, std::unique_ptr<Wire> node);
    void addObjectNodes(ModelObject& object);
    void removeObjectNodes(ModelObject& object);
    void addInputPortNodes(ModelObject& object, const ModelObjectPort& port, std::int32_t index);
    void addOutputPortNodes(ModelObject& object, const ModelObjectPort& port, std::int32_t index);
    void removeInputPortNodes(ModelObject& object, const ModelObjectPort& port);
    void removeOutputPortNodes(ModelObject& object, const ModelObjectPort& port);
    void readSinkPorts(Sink& sink, ModelObject& object, std::int32_t index);
    std::pair<ParameterBase*, ParameterBase*> resolveWire(ModelObject& holder, const XModel::Wire& wire);
    void onWireConnected(ModelObject& holder, const XModel::Wire& wire);
    void onWireDisconnected(ModelObject& holder, const XModel::Wire& wire);
    void connectExistingWires(ModelObject& object);
    void registerListeners();
    void watchNewObject(ModelObject& object);
    void forgetGraph(const char* why);
    // The name an input holds with nothing wired to it.
    std::string unwiredInputName(ParameterBase& input, const Wire& sink) const;

    // Propagation.
    void setText(ParameterBase& parameter, const std::string& text);
    void handleNameChange(ParameterBase& parameter, bool changed);
    void dispatch(ParameterBase& parameter, bool changed);
    void relabel(ParameterBase& parameter, bool input, std::int32_t index, const std::string& text);
    // `name` is the key's text, read once by the caller.
    void propagateSource(ParameterBase& key, Wire& node, const std::string& name);
    void propagateSink(ParameterBase& key, Wire& node);
    void propagateSink(ParameterBase& key, Wire& node, const std::string& name);
    void propagateToOutput(ParameterBase& sinkKey, std::int32_t output, const std::string& name);
    void clearOutput(ParameterBase& sinkKey, std::int32_t output);
    void applyOverride(ParameterBase& key, Wire& node);
    void applyOverrideInactive(ParameterBase& key, Wire& node);
    void applySelector(ParameterBase& key, Wire& node);
    void applyLink(ParameterBase& key, Wire& node);
    void parseSetEnum(const std::string& text, ParameterBase& parameter);
    void applySetEnumTexts(ParameterBase& parameter);
    void refreshObjectNames(ModelObject& object);
    void refreshInputPortNames(ModelObject& object, const ModelObjectPort& port, std::int32_t index);
    // The outputs of its object an input feeds: by its crossover, by the
    // selectors (an output whose selector stands below 1 is listed as
    // cleared) or one to one; a missing one-to-one output is reported
    // with `missingWarning`, once for each input of an object (a report
    // asked for again and again would say it every time). Control and
    // mixer inputs feed none.
    struct Fed {
        std::int32_t output;
        bool cleared;
    };
    std::vector<Fed> outputsFedBy(const Wire& sink, ModelObject& object, const char* missingWarning);
    // Hands a link-path node to the links with other devices; nothing
    // happens without a client adapter.
    void linkRemotePath(ParameterBase& key, Wire& node);

    // Reports: each stops where the path it follows comes back to a
    // parameter already on it.
    void printLink(Json::Value& out, ParameterBase& key);
    void printSink(Json::Value& out, ParameterBase& key, Wire& node);
    void printSource(Json::Value& out, ParameterBase& key, Wire& node);
    Json::Value& entryFor(Json::Value& out, ParameterBase& key);
    void traceFrom(ParameterBase& key, Wire& node, std::vector<std::string>& route);
    bool isMuted(ModelObject& object, bool input, std::int32_t index);
    static std::string routeToJson(const std::vector<std::string>& route);

    NodeMap nodes_;
    signalnaming::SetEnumLabels setEnum_;
    signalnaming::NamePropagationStack propagation_;
    InternalAddress ownAddress_;
    ModelObject* container_ = nullptr;
    IClientAdapter* clientAdapter_ = nullptr;
    // The device whose client adapter heard of this object: a device lets
    // its client side go before its model tree, so the handler is taken
    // back only while the device still answers the same adapter.
    Device* device_ = nullptr;
    bool handlerAdded_ = false;
    std::unique_ptr<SignalNameRemoteLinks> remote_;
    std::shared_ptr<Log::Writer> log_;
    bool graphBuilt_ = false;
    std::unique_ptr<ExecTrace> traceCommand_;
    std::unique_ptr<ExecPrint> printCommand_;
    // The registry the listeners stand in, for taking them back.
    ListenerRegistry* registry_ = nullptr;
    std::unique_ptr<QuintrelPathUtils> paths_;
    // The parameters on the path a report is following.
    std::unordered_set<const ParameterBase*> printPath_;
    // The inputs (object path and index) whose missing one-to-one output
    // has been reported, with the report's text.
    std::set<std::pair<std::string, const char*>> missingWarned_;
};

} // namespace XModel

/*
 * Maps type names to a declaration and a function that builds the matching platform class. A test
 * fills the map through add; a factory can then ask hasInterface or canCreate, read the
 * declaration and build through create. The objects built share the one host pointer given to the
 * constructor.
 */
#pragma once

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Ryn/RynDACommon/DA_ryn.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ryntest {

// A creator that makes the platform classes it was given, with a host, for
// a running device's factory.
class HostCreator : public XModel::DeviceAbstractionCreator {
public:
    using Make = std::function<std::unique_ptr<ryn::DA_ryn>(ryn::RynHost*, std::int32_t, const std::string&,
                                                       const XModel::DeviceAbstractionContext*)>;

    explicit HostCreator(ryn::RynHost* host) : host_(host) {}

    // DA must be constructible from host, id, name and context, and Declaration without arguments.
    // Adding a type name again replaces its entry and destroys the earlier declaration, which ends
    // any reference getInterface gave to it.
    template <class DA, class Declaration>
    void add()
    {
        auto declaration = std::make_unique<Declaration>();
        // Taken before the declaration moves into the map entry, since the local pointer is null
        // afterwards.
        const std::string type = declaration->getName();
        kinds_[type] = {std::move(declaration), [](ryn::RynHost* host, std::int32_t id, const std::string& name,
                                                  const XModel::DeviceAbstractionContext* context) {
                            return std::make_unique<DA>(host, id, name, context);
                        }};
    }

    const XModel::DeviceAbstractionInterface& getInterface(const std::string& type) const override
    {
        // A type that was not added makes at throw std::out_of_range, here and in create;
        // hasInterface answers without throwing.
        return *kinds_.at(type).declaration;
    }
    bool hasInterface(const std::string& type) const override { return kinds_.count(type) != 0; }
    bool canCreate(const std::string& type, std::int32_t, const std::string&, const XModel::DeviceAbstractionContext*,
                   XModel::DeviceAbstractionOwner*, const XModel::ValueMap&) const override
    {
        return hasInterface(type);
    }
    std::unique_ptr<XModel::DeviceAbstraction> create(const std::string& type, std::int32_t id,
                                                      const std::string& name,
                                                      const XModel::DeviceAbstractionContext* context,
                                                      XModel::DeviceAbstractionOwner*,
                                                      const XModel::ValueMap&) const override
    {
        return kinds_.at(type).make(host_, id, name, context);
    }

private:
    struct Kind {
        std::unique_ptr<XModel::DeviceAbstractionInterface> declaration;
        Make make;
    };
    // Not owned; the creator only passes it on.
    ryn::RynHost* host_;
    std::map<std::string, Kind> kinds_;
};

} // namespace ryntest

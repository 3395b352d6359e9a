#pragma once

#include "Address/LocalObjectAddress.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterOwner.h"
#include "Structure/testsupport/HookLog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A model object as far as parameters see one, for benchmarks that measure
// a parameter's own cost without a tree around it and for owners that
// declare they have no hooks, which model objects never do (the other tests
// use a real tree, Object/testsupport/ObservedOwner.h): it grants rights by session
// number, holds an active flag and a safe mode, and records each hook a
// parameter calls, in order. Hooks can rewrite values, take sets over or
// adjust flags. Children make a tree for the active-state guard.
class RecordingOwner : public ParameterOwner, public HookLog {
public:
    explicit RecordingOwner(std::int32_t objectId = 5) : address_(objectId) {}

    // Rights (1 read, 2 write, 3 both) of a session below kSessions; the
    // administrator has every right, later sessions none.
    static constexpr std::uint16_t kSessions = 16;
    void grant(std::uint16_t session, int rights) { rights_.at(session) = rights; }

    // Declares hooks this owner has not; the parameters then skip them, and
    // the counts show which calls still came.
    void declareMissing(std::uint8_t hooks) { declareMissingHooks(hooks); }

    void addChild(RecordingOwner& child)
    {
        children_.push_back(&child);
        child.parent_ = this;
    }

    bool hasAccess(const GlobalAddress& address, int level) const override
    {
        const std::uint16_t s = address.session.number;
        if (address.session.isAdministrator() || (s < rights_.size() && (rights_[s] & level) == level))
            return true;
        return address == address_;
    }
    bool isActive() const override { return active; }
    void setActive(bool state) override
    {
        active = state;
        for (RecordingOwner* c : children_)
            c->setActive(state);
    }
    void setOwnActive(bool state) override { active = state; }
    void saveActiveStates(ActiveStateSnapshot& states) override
    {
        states.push_back({this, active});
        for (RecordingOwner* c : children_)
            c->saveActiveStates(states);
    }
    int getSafeMode() const override { return safeMode; }

    void parameterAboutToChange(ParameterBase&, AnyValue& value, const GlobalAddress& address) override
    {
        note(Hook::AboutToChange, false, 0, address.session.number);
        if (rewrite)
            rewrite(value);
    }
    bool overrideParameterSet(ParameterBase&, AnyValue&, bool& changed, const GlobalAddress& address) override
    {
        note(Hook::OverrideSet, changed, 0, address.session.number);
        return takeOverSets;
    }
    void overrideParameterGet(ParameterBase&, AnyValue& value, const GlobalAddress& address) override
    {
        note(Hook::OverrideGet, false, 0, address.session.number);
        if (replaceOnGet)
            replaceOnGet(value);
    }
    void onParameterChanged(ParameterBase&, bool changed, const GlobalAddress& address) override
    {
        note(Hook::Changed, changed, 0, address.session.number);
    }
    void parameterAttributeChanged(ParameterBase&, std::uint16_t id, const GlobalAddress& address) override
    {
        note(Hook::AttributeChanged, false, id, address.session.number);
    }
    void parameterRead(std::uint16_t id, ParameterBase&) override { note(Hook::Read, false, id, 0); }
    void adjustParameterFlags(ParameterBase&, std::uint32_t& flags) override
    {
        note(Hook::AdjustFlags, false, 0, 0);
        flags |= flagsAdded;
    }
    bool requestSensorUpdate(ParameterBase&) override
    {
        note(Hook::Sensor, false, 0, 0);
        return false;
    }

    LocalObjectAddress getLocalAddress() const override { return address_; }
    std::string getPath() const override { return path; }
    void getProperties(ValueMap& out) const override
    {
        for (const auto& [name, value] : properties)
            out.emplace(name, value);
    }
    ParameterOwner* getParentOwner() const override { return parent_; }
    LibContext* getLibContext() const override { return context; }

    bool active = true;
    int safeMode = kSafeModeOff;
    std::string path = "/";
    ValueMap properties;
    LibContext* context = nullptr;

private:
    LocalObjectAddress address_;
    std::array<int, kSessions> rights_{};
    std::vector<RecordingOwner*> children_;
    RecordingOwner* parent_ = nullptr;
};

} // namespace XModel::testsupport

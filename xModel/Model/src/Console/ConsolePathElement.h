/*
 * Declares the steps that a console path is made of: a base element holding parent, console,
 * device and object address, and subclasses for the root, objects, folders, parameters, their
 * views and attributes. findChild appends the next step to the path it is given, and list reports
 * what lies below. Reads, writes and subscriptions are virtual hooks that the value-bearing
 * elements override, passing their address to the model interface. An element is created blank and
 * is usable only after it has been initialised with its console, because the accessors dereference
 * that pointer unchecked.
 */
#pragma once

#include "Address/LocalObjectAddress.h"
#include "Console/ConsoleCallbackAddress.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class Console;
class ConsolePath;
class ModelInterface;

// Value view codes of a parameter-value element. 12 to 17 stand for every
// parameter of an object at once (the element's parameter index is 0).
enum ConsoleView : std::uint32_t {
    // Codes 1 to 4 are also the view numbers that consoletext::readOne takes, and
    // ParameterValuePathElement::getValueText compares the two directly, so these four cannot be
    // renumbered on their own. The codes are part of the subscription key as well.
    kViewNone = 0, kViewString = 1, kViewNumber = 2, kViewNorm = 3, kViewVariant = 4, kViewAll = 5, kViewMin = 6,
    kViewMax = 7, kViewEnabled = 8, kViewStepSize = 9, kViewType = 10, kViewSensor = 11, kViewEveryAll = 12,
    kViewEveryString = 13, kViewEveryNumber = 14, kViewEveryNorm = 15, kViewEveryVariant = 16,
    kViewEveryAllValues = 17, kViewDeveloper = 18, kViewReadonly = 19,
};

// The name of a view ("String", "Min", ...); the empty text for 0 and 12.
XMODEL_API const char* consoleViewName(std::uint32_t view);

// One step of a resolved console path. It holds addresses only, never a
// model object: every operation looks its member up again through the
// console's interface for the element's device. Elements are owned by
// their ConsolePath and re-initialised each time they are appended.
class XMODEL_API ConsolePathElement {
public:
    ConsolePathElement() = default;
    // Not copyable, since children point at their parent by address. copyTo duplicates an element
    // by appending a new one to the target path, where it gets its own place in the chain.
    ConsolePathElement(const ConsolePathElement&) = delete;
    ConsolePathElement& operator=(const ConsolePathElement&) = delete;
    virtual ~ConsolePathElement();

    virtual void attach(ConsolePathElement* parent, Console* console, std::uint32_t device);
    // Appends an element of the same kind with the same data to the path.
    virtual void copyTo(ConsolePath& path) const = 0;
    // Returns a reference into the element, so a caller that keeps it sees the name change when
    // the element is reused for another path.
    virtual const std::string& getName() const { return name_; }
    // Appends the value (or, asynchronously, arms a one-shot read).
    virtual void getValueText(const std::string& reference, bool async, std::string& out, const std::string& view);
    // The default refuses the text, so elements without a writable value need no override. For
    // object and parameter attributes a true result means that the text was handed to the model,
    // not that the value changed.
    virtual bool setFromText(const std::string& text, const std::string& view) { return false; }
    virtual void flushSubscription() {}
    // True means that the step changed the value: a bump by "0" returns false, as does a text that
    // is no number.
    virtual bool bumpFromText(const std::string& text) { return false; }
    // Does nothing by default, so subscribing to a folder or an object leaves no entry behind.
    virtual void subscribe(const std::string& reference, bool throttled, const std::string& format) {}
    virtual void unsubscribe() {}
    // Appends the element that the name names below this one.
    virtual void findChild(const std::string& name, ConsolePath& path);
    // Appends name/value pairs of what lies below, ".." first where there
    // is a parent.
    virtual void list(std::vector<std::string>& names, std::vector<std::string>& values);

    // Null where the element has no parent; the parent belongs to the path, not to this element.
    ConsolePathElement* getParent() const { return parent_; }
    Console& getConsole() const { return *console_; }
    std::uint32_t getDevice() const { return device_; }
    const LocalObjectAddress& getAddress() const { return address_; }
    // The low 16 bits of the member are the index: a member of 0x00020005 gives 5. For an object
    // attribute the same bits hold the attribute id instead.
    std::uint16_t getParameterIndex() const { return static_cast<std::uint16_t>(address_.member & 0xFFFF); }
    const std::string& getRequestedName() const { return requested_; }

protected:
    void initCommon(const LocalObjectAddress& address, ConsolePathElement* parent, Console* console,
                    std::uint32_t device);
    // The value methods call this anew for each operation and keep the reference no longer than
    // that call.
    ModelInterface& interface() const;
    void listBase(std::vector<std::string>& names, std::vector<std::string>& values) const;

    ConsolePathElement* parent_ = nullptr;
    Console* console_ = nullptr;
    // Part of the subscription key, so objects with equal ids on two devices keep separate
    // subscriptions.
    std::uint32_t device_ = 0;
    std::string name_;
    std::string requested_;
    // objectId names the object; the low half of member names the parameter or attribute within
    // it.
    LocalObjectAddress address_;
};

// Has children but no value of its own: the write, bump and subscribe hooks stay the refusing or
// empty ones of the base.
class XMODEL_API ObjectPathElement : public ConsolePathElement {
public:
    void init(const LocalObjectAddress& object, const std::string& name, ConsolePathElement* parent,
              Console* console, std::uint32_t device);
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// Overrides copyTo alone, so that a copied root is a root again; lookup and listing are those of
// an ordinary object.
class XMODEL_API RootPathElement : public ObjectPathElement {
public:
    void copyTo(ConsolePath& path) const override;
};

// First element of a chain when the device list option is on, named "OB". Its child "this" is the
// console's own device, represented by a RootPathElement.
class XMODEL_API DevicesPathElement : public ConsolePathElement {
public:
    void attach(ConsolePathElement* parent, Console* console, std::uint32_t device) override;
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// The folder elements of an object: name fixed, address the object's.
class XMODEL_API FolderPathElement : public ConsolePathElement {
public:
    // Takes no name because the subclass supplies it through folderName().
    void init(const LocalObjectAddress& object, ConsolePathElement* parent, Console* console, std::uint32_t device);
    // The folder's pairs without its ".." pair.
    virtual void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) {}
    // The folders below override listMembers and leave this method alone, which keeps the ".."
    // pair in one place.
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;

protected:
    // Need not be unique: the attribute folders of an object and of a parameter are both "AT" and
    // differ by the element they hang below.
    virtual const char* folderName() const = 0;
};

// With member folders on, a parameter is reached through this step, as in Mixer\PA\Gain, and
// Mixer\Gain fails. With the option off, Mixer\Gain resolves directly.
class XMODEL_API ParametersPathElement : public FolderPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) override;

protected:
    const char* folderName() const override { return "PA"; }
};

// Stands for the parameters of one object together, as in Mixer\PA\*. It registers a single
// callback under parameter index 0 and view kViewEveryAll instead of one per parameter.
class XMODEL_API AllParametersPathElement : public FolderPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) override;
    void subscribe(const std::string& reference, bool throttled, const std::string& format) override;
    void unsubscribe() override;

protected:
    const char* folderName() const override { return "*"; }

private:
    ConsoleCallbackAddress key() const;
};

// Attributes of the object itself; those of a parameter are under ParameterAttribsPathElement.
class XMODEL_API AtsPathElement : public FolderPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) override;

protected:
    const char* folderName() const override { return "AT"; }
};

class XMODEL_API CommandsPathElement : public FolderPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) override;

protected:
    const char* folderName() const override { return "EX"; }
};

class XMODEL_API DasPathElement : public FolderPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) override;

protected:
    const char* folderName() const override { return "DA"; }
};

// An attribute of an object. Its id is in the low 16 bits of the address member, and key() moves
// it into the attribute field of the subscription key.
class XMODEL_API AtPathElement : public ConsolePathElement {
public:
    // The name is the attribute's own, read through the interface.
    void init(const LocalObjectAddress& attribute, ConsolePathElement* parent, Console* console,
              std::uint32_t device);
    void copyTo(ConsolePath& path) const override;
    void getValueText(const std::string& reference, bool async, std::string& out, const std::string& view) override;
    bool setFromText(const std::string& text, const std::string& view) override;
    void subscribe(const std::string& reference, bool throttled, const std::string& format) override;
    void unsubscribe() override;

private:
    ConsoleCallbackAddress key() const;
};

// An element named by the path, below an object: a command, a device
// abstraction, a parameter or one of a parameter's attributes.
class XMODEL_API NamedPathElement : public ConsolePathElement {
public:
    void init(const LocalObjectAddress& address, const std::string& name, ConsolePathElement* parent,
              Console* console, std::uint32_t device);
};

// A leaf without a value: only copying is specific to it.
class XMODEL_API CommandPathElement : public NamedPathElement {
public:
    void copyTo(ConsolePath& path) const override;
};

class XMODEL_API DaPathElement : public NamedPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// The address is that of the device abstraction, so the parameter inside it is told apart by id_
// and index_. These and mode_ come in through init in addition to the address, and a copy has to
// carry all three.
class XMODEL_API DAParamPathElement : public ConsolePathElement {
public:
    void init(const LocalObjectAddress& da, std::uint32_t id, const DAParameterIndex& index, const std::string& name,
              std::int32_t mode, ConsolePathElement* parent, Console* console, std::uint32_t device);
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;

    std::uint32_t getParameterId() const { return id_; }
    const DAParameterIndex& getIndex() const { return index_; }
    std::int32_t getMode() const { return mode_; }

private:
    std::uint32_t id_ = 0;
    DAParameterIndex index_;
    std::int32_t mode_ = 0;
};

// Both a value and a parent: it can be read, written, bumped and subscribed, and views, attributes
// and enums lie below it. Its subscription key uses view 0, so it does not clash with a
// subscription to one of its views.
class XMODEL_API ParameterPathElement : public NamedPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void getValueText(const std::string& reference, bool async, std::string& out, const std::string& view) override;
    bool setFromText(const std::string& text, const std::string& view) override;
    void flushSubscription() override;
    bool bumpFromText(const std::string& text) override;
    void subscribe(const std::string& reference, bool throttled, const std::string& format) override;
    void unsubscribe() override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;

private:
    ConsoleCallbackAddress key() const;
};

// A leaf that shares the address of its parameter and adds only the view code. That code decides
// what a read returns and what a write means: writing to kViewStepSize, for example, steps the
// parameter.
class XMODEL_API ParameterValuePathElement : public ConsolePathElement {
public:
    void init(const LocalObjectAddress& parameter, std::uint32_t view, ConsolePathElement* parent, Console* console,
              std::uint32_t device);
    // The view has to go along with the address, since the address alone describes just the
    // parameter.
    void copyTo(ConsolePath& path) const override;
    void getValueText(const std::string& reference, bool async, std::string& out, const std::string& view) override;
    bool setFromText(const std::string& text, const std::string& view) override;
    void flushSubscription() override;
    bool bumpFromText(const std::string& text) override;
    void subscribe(const std::string& reference, bool throttled, const std::string& format) override;
    void unsubscribe() override;

    std::uint32_t getView() const { return view_; }

private:
    ConsoleCallbackAddress key() const;
    // At 0, kViewNone, a direct read appends nothing and a write returns false.
    std::uint32_t view_ = 0;
};

// The address stays that of the parameter, so getParameterIndex() still answers for it at this
// level and below.
class XMODEL_API ParameterAttribsPathElement : public FolderPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) override;

protected:
    const char* folderName() const override { return "AT"; }
};

// Finds its attribute by name_ at the address of the parameter, not by an id. It has no subscribe
// override, so subscribing to it does nothing.
class XMODEL_API ParameterAttribValuePathElement : public NamedPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void getValueText(const std::string& reference, bool async, std::string& out, const std::string& view) override;
    bool setFromText(const std::string& text, const std::string& view) override;
};

// Looks up the enum entries of a parameter; an unknown name is reported as "Enum not found".
class XMODEL_API ParameterEnumsPathElement : public FolderPathElement {
public:
    void copyTo(ConsolePath& path) const override;
    void findChild(const std::string& name, ConsolePath& path) override;
    void listMembers(std::vector<std::string>& names, std::vector<std::string>& values) override;

protected:
    const char* folderName() const override { return "EN"; }
};

} // namespace XModel

#pragma once

#include "Stream/ModelStream.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class DAParameterBase;

// Follows the writes of one device-abstraction parameter (a parameter
// binding). Told synchronously inside each set, and told when the parameter
// goes, after which it must not use the parameter again.
class XMODEL_API DAParameterListener {
public:
    virtual ~DAParameterListener() = default;
    virtual void parameterWritten(DAParameterBase& parameter, const DAParameterIndex& index, bool changed) = 0;
    virtual void parameterDestroyed(DAParameterBase& parameter) = 0;
};

// The untyped part of a device-abstraction parameter: a width x height
// array of elements, each with a pending mark (written since it was last
// sent), the flags, the names of the properties that size it and the wire
// value its ports hand on. Element (x, y) is number width * y + x, computed
// in wrapping unsigned 32-bit arithmetic; only that number is checked
// against the element count.
//
// The pending count always equals the number of set marks.
//
// Thread contract: one thread at a time (the device's); nothing is locked.
// Listeners run on the writing thread.
class XMODEL_API DAParameterBase {
public:
    static constexpr std::uint32_t kReadOnly = 0x1;
    static constexpr std::uint32_t kSendOnChange = 0x4;
    static constexpr std::uint32_t kNeverSent = 0x8;
    static constexpr std::uint32_t kInputPort = 0x10;
    static constexpr std::uint32_t kOutputPort = 0x20;

    DAParameterBase();
    // A width or height of 0 becomes 1; every mark starts clear.
    DAParameterBase(std::uint32_t id, std::string name, std::uint32_t flags, std::uint32_t wireValue,
                    std::uint32_t width, std::uint32_t height, std::string widthProperty, std::string heightProperty);
    DAParameterBase(const DAParameterBase&) = delete;
    DAParameterBase& operator=(const DAParameterBase&) = delete;
    // Tells every listener still attached that the parameter goes.
    virtual ~DAParameterBase();

    // Keeps the values at their element numbers; new elements take the
    // default and a clear mark. A 0 becomes 1.
    virtual void setDimensions(std::uint32_t width, std::uint32_t height) = 0;
    virtual bool setFromDouble(double x, const DAParameterIndex& index) = 0;
    virtual double getAsDouble(const DAParameterIndex& index) const = 0;
    virtual bool setFromString(const std::string& text, const DAParameterIndex& index) = 0;
    virtual std::string toString(const DAParameterIndex& index) const = 0;
    virtual AnyValue getAnyValue(const DAParameterIndex& index) const = 0;
    // Only a value of the parameter's type; another throws
    // BadDAParameterTypeException.
    virtual bool setAnyValue(const AnyValue& value, const DAParameterIndex& index) = 0;
    virtual unsigned getType() const = 0;
    virtual void write(ModelStream& stream) const = 0;
    virtual void read(ModelStream& stream) = 0;
    virtual void writeValue(ModelStream& stream, const DAParameterIndex& index) const = 0;
    virtual void readValue(ModelStream& stream, const DAParameterIndex& index) = 0;

    std::uint32_t bitIndex(const DAParameterIndex& index) const
    {
        return width_ * static_cast<std::uint32_t>(index.y) + static_cast<std::uint32_t>(index.x);
    }
    // The most elements one parameter may have: far beyond any device's
    // array, small enough that its values are always made.
    static constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 24;
    // width x height (each 0 counting as 1) when at most kMaxElements, else
    // DASizeException naming the owner and the parameter.
    static std::uint32_t checkedCount(std::uint32_t width, std::uint32_t height, const std::string& owner,
                                      const std::string& parameter);

    std::uint32_t getId() const { return id_; }
    const std::string& getName() const { return name_; }
    std::uint32_t getCount() const { return count_; }
    std::uint32_t getWidth() const { return width_; }
    std::uint32_t getHeight() const { return height_; }
    std::uint32_t getFlags() const { return flags_; }
    std::uint32_t getWireValue() const { return wireValue_; }
    const std::string& getWidthProperty() const { return widthProperty_; }
    const std::string& getHeightProperty() const { return heightProperty_; }
    bool isReadOnly() const { return (flags_ & kReadOnly) != 0; }
    bool sendsOnChange() const { return (flags_ & kSendOnChange) != 0; }
    bool isNeverSent() const { return (flags_ & kNeverSent) != 0; }
    bool isInputPort() const { return (flags_ & kInputPort) != 0; }
    bool isOutputPort() const { return (flags_ & kOutputPort) != 0; }

    // Sets the element's mark and counts it, once; an element number at or
    // beyond the count is ignored.
    void markChanged(const DAParameterIndex& index);
    // Whether the mark is set (false beyond the count); with clear, clears
    // a set mark and uncounts it.
    bool takeChanged(const DAParameterIndex& index, bool clear);
    bool hasChanges() const { return changedCount_ != 0; }
    std::uint32_t changedCount() const { return changedCount_; }

    // A listener already present moves to the end.
    void addBinding(DAParameterListener* listener);
    void removeBinding(DAParameterListener* listener);
    void notifyBindings(const DAParameterIndex& index, bool changed);
    // Whether bindings follow the parameter: they take its changes.
    bool hasBindings() const { return !listeners_.empty(); }

protected:
    // The common part of the record: name, id, count, width, height, the
    // marks (count, one byte each), flags, the two property names and the
    // wire value.
    struct Common {
        std::string name;
        std::uint32_t id = 0;
        std::uint32_t count = 1;
        std::uint32_t width = 1;
        std::uint32_t height = 1;
        std::vector<bool> changed;
        std::uint32_t flags = 0;
        std::string widthProperty;
        std::string heightProperty;
        std::uint32_t wireValue = 0;
    };

    void writeCommon(ModelStream& stream) const;
    // Refuses with ModelStreamReadException a record whose count is not
    // width x height (both at least 1) or whose marks are not one per
    // element; the marks' count is checked against the bytes left before
    // anything is sized for it.
    static Common readCommon(ModelStream& stream);
    // Takes a record read whole; the pending count is recounted.
    void adoptCommon(Common&& common);
    // New size of the array: marks beyond it go, new ones are clear; one
    // over kMaxElements throws DASizeException and changes nothing.
    void resizeMarks(std::uint32_t width, std::uint32_t height);

private:
    std::string name_;
    std::uint32_t id_ = 0;
    std::uint32_t count_ = 1;
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
    std::vector<bool> changed_;
    std::uint32_t changedCount_ = 0;
    std::uint32_t flags_ = 0;
    std::string widthProperty_;
    std::string heightProperty_;
    std::uint32_t wireValue_ = 0;
    std::vector<DAParameterListener*> listeners_;
};

// A device-abstraction parameter of the value type id, owned by the caller:
// one element holding the zero value, its mark clear. An id outside 0 to 14
// throws UnknownTypeException.
XMODEL_API DAParameterBase* createDAParameter(std::uint32_t type);

} // namespace XModel

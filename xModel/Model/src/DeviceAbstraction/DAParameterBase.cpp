/*
 * Keeps the part of a parameter that does not depend on its value type: the element grid, the
 * pending marks, the listeners and the common stream record. A typed set marks its element and
 * then notifies; takeChanged later reports the mark and can clear it. changed_ has one entry per
 * element, and changedCount_ is adjusted or recounted wherever marks change, so hasChanges needs
 * no scan.
 */
#include "DeviceAbstraction/DAParameterBase.h"

#include "Exceptions/ModelExceptions.h"

#include <algorithm>

namespace XModel {

namespace {

std::uint32_t atLeastOne(std::uint32_t n)
{
    return n == 0 ? 1 : n;
}

} // namespace

DAParameterBase::DAParameterBase() : changed_(1, false) {}

DAParameterBase::DAParameterBase(std::uint32_t id, std::string name, std::uint32_t flags, std::uint32_t wireValue,
                                 std::uint32_t width, std::uint32_t height, std::string widthProperty,
                                 std::string heightProperty)
    : name_(std::move(name)), id_(id), width_(atLeastOne(width)), height_(atLeastOne(height)), flags_(flags),
      widthProperty_(std::move(widthProperty)), heightProperty_(std::move(heightProperty)), wireValue_(wireValue)
{
    // Uses name_ because the name argument has already been moved from. The size is checked before
    // any mark is allocated.
    count_ = checkedCount(width_, height_, "", name_);
    changed_.assign(count_, false);
}

std::uint32_t DAParameterBase::checkedCount(std::uint32_t width, std::uint32_t height, const std::string& owner,
                                            const std::string& parameter)
{
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit. 4096 x
    // 4096 is exactly kMaxElements and is accepted.
    const std::uint64_t count = std::uint64_t{atLeastOne(width)} * atLeastOne(height);
    if (count > kMaxElements)
        throw DASizeException(owner, parameter, atLeastOne(width), atLeastOne(height), kMaxElements);
    return static_cast<std::uint32_t>(count);
}

DAParameterBase::~DAParameterBase()
{
    // A binding that outlives its parameter would write through a dangling
    // pointer: each still attached is told, in a copy of the list since it
    // may remove itself.
    const std::vector<DAParameterListener*> listeners = std::move(listeners_);
    // The derived part is already destroyed here, so a listener may use the reference for what the
    // base holds but not to read a value. A removeBinding call from it finds an empty list and
    // does nothing.
    for (DAParameterListener* listener : listeners)
        listener->parameterDestroyed(*this);
}

void DAParameterBase::markChanged(const DAParameterIndex& index)
{
    const std::uint32_t bit = bitIndex(index);
    // Counts only the step from clear to set, so two writes before a take count once.
    if (bit < count_ && !changed_[bit]) {
        changed_[bit] = true;
        ++changedCount_;
    }
}

bool DAParameterBase::takeChanged(const DAParameterIndex& index, bool clear)
{
    const std::uint32_t bit = bitIndex(index);
    if (bit >= count_ || !changed_[bit])
        return false;
    // Without clear this is a mere query and the element stays pending.
    if (clear) {
        changed_[bit] = false;
        --changedCount_;
    }
    return true;
}

void DAParameterBase::addBinding(DAParameterListener* listener)
{
    // Removing first keeps a listener in the list once, so it is told once per write.
    removeBinding(listener);
    listeners_.push_back(listener);
}

void DAParameterBase::removeBinding(DAParameterListener* listener)
{
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
}

void DAParameterBase::notifyBindings(const DAParameterIndex& index, bool changed)
{
    // A listener may add or remove listeners while it is told.
    const std::vector<DAParameterListener*> listeners = listeners_;
    // The round follows the list as it was at the start: a listener added meanwhile waits for the
    // next write, and one removed meanwhile is still told, so it must live until the round ends.
    for (DAParameterListener* listener : listeners)
        listener->parameterWritten(*this, index, changed);
}

void DAParameterBase::resizeMarks(std::uint32_t width, std::uint32_t height)
{
    // Throws before any member is assigned, so a refused size leaves the old one whole.
    count_ = checkedCount(width, height, "", name_);
    width_ = atLeastOne(width);
    height_ = atLeastOne(height);
    changed_.resize(count_, false);
    // Shrinking can drop set marks: with elements 1 and 5 pending, going from 6 elements to 4
    // leaves a count of 1.
    changedCount_ = static_cast<std::uint32_t>(std::count(changed_.begin(), changed_.end(), true));
}

void DAParameterBase::writeCommon(ModelStream& stream) const
{
    stream.writeString(name_);
    stream.writeUInt32(id_);
    stream.writeUInt32(count_);
    stream.writeUInt32(width_);
    stream.writeUInt32(height_);
    stream.writeUInt32(static_cast<std::uint32_t>(changed_.size()));
    // vector<bool> has no byte array to write from, so the marks are spread to one byte each. The
    // bytes start at 0, which is already right when nothing is pending.
    std::vector<unsigned char> marks(changed_.size(), 0);
    if (changedCount_ != 0)
        for (std::size_t i = 0; i < changed_.size(); ++i)
            marks[i] = changed_[i] ? 1 : 0;
    stream.writeRaw(marks.data(), static_cast<std::uint32_t>(marks.size()));
    stream.writeUInt32(flags_);
    stream.writeString(widthProperty_);
    stream.writeString(heightProperty_);
    stream.writeUInt32(wireValue_);
}

DAParameterBase::Common DAParameterBase::readCommon(ModelStream& stream)
{
    Common c;
    stream.readString(c.name);
    c.id = stream.readUInt32();
    c.count = stream.readUInt32();
    c.width = stream.readUInt32();
    c.height = stream.readUInt32();
    // A zero is refused here, not raised to 1 as in the constructor, and the 64-bit product keeps
    // a wrapped one from matching the count.
    if (c.width == 0 || c.height == 0 || std::uint64_t{c.width} * c.height != c.count)
        throw ModelStreamReadException();
    stream.readBoolVector(c.changed);
    if (c.changed.size() != c.count)
        throw ModelStreamReadException();
    c.flags = stream.readUInt32();
    stream.readString(c.widthProperty);
    stream.readString(c.heightProperty);
    c.wireValue = stream.readUInt32();
    return c;
}

void DAParameterBase::adoptCommon(Common&& c)
{
    name_ = std::move(c.name);
    id_ = c.id;
    count_ = c.count;
    width_ = c.width;
    height_ = c.height;
    changed_ = std::move(c.changed);
    // The record carries the marks but not how many are set. listeners_ is left alone, so bindings
    // stay attached across a read.
    changedCount_ = static_cast<std::uint32_t>(std::count(changed_.begin(), changed_.end(), true));
    flags_ = c.flags;
    widthProperty_ = std::move(c.widthProperty);
    heightProperty_ = std::move(c.heightProperty);
    wireValue_ = c.wireValue;
}

} // namespace XModel

#pragma once

#include <cstdint>

namespace XModel {

// The 32-bit parameter flags a definition holds, or a parameter's override
// once it has one. Class files name them as written in the comments.
namespace ParameterFlag {
inline constexpr std::uint32_t Sensor = 0x2;                // "Sensor"
inline constexpr std::uint32_t Modified = 0x8;              // "Modified"
inline constexpr std::uint32_t Event = 0x10;                // "Event"
inline constexpr std::uint32_t ReadOnly = 0x20;             // "ReadOnly", "Readonly"
inline constexpr std::uint32_t WriteOnly = 0x40;            // "WriteOnly"
inline constexpr std::uint32_t Const = 0x80;                // "Const"
inline constexpr std::uint32_t Unique = 0x100;              // "Unique"
inline constexpr std::uint32_t Lock = 0x200;                // "Lock"
inline constexpr std::uint32_t Poll = 0x400;                // "Poll"
inline constexpr std::uint32_t Imperial = 0x800;            // descriptor list only
inline constexpr std::uint32_t Metric = 0x1000;             // descriptor list only
inline constexpr std::uint32_t InPreset = 0x10000;          // "InPreset"
inline constexpr std::uint32_t NoInitialSet = 0x20000;      // "NoInitialSet"
inline constexpr std::uint32_t InCurrent = 0x40000;         // "InCurrent"
inline constexpr std::uint32_t NotSynchronized = 0x80000;   // "NotSynchronized"
inline constexpr std::uint32_t NoValueOptimization = 0x100000; // "NoValueOptimization"
inline constexpr std::uint32_t NoSubscribeAll = 0x200000;   // "NoSubscribeAll"
inline constexpr std::uint32_t IsProvisioning = 0x400000;   // "IsProvisioning"
inline constexpr std::uint32_t IsResettable = 0x800000;     // "IsResettable"
inline constexpr std::uint32_t RequiresMute = 0x1000000;    // "RequiresMute"
} // namespace ParameterFlag

// The 16-bit flags of one parameter instance.
namespace InstanceFlag {
inline constexpr std::uint16_t Enabled = 0x1;   // "Enabled"
inline constexpr std::uint16_t UseMinOut = 0x2; // "UseMinOut"
inline constexpr std::uint16_t UseMaxOut = 0x4; // "UseMaxOut"
} // namespace InstanceFlag

// Attribute ids of a parameter; the same numbers travel in the owner's
// attribute-changed events.
namespace ParameterAttribute {
inline constexpr std::uint16_t Type = 0;
inline constexpr std::uint16_t InstanceName = 1;
inline constexpr std::uint16_t StepSize = 2;
inline constexpr std::uint16_t Min = 3;
inline constexpr std::uint16_t Max = 4;
inline constexpr std::uint16_t ClassName = 5;
inline constexpr std::uint16_t Flags = 6;
inline constexpr std::uint16_t Default = 7;
inline constexpr std::uint16_t InstanceFlags = 0xFFFF;
} // namespace ParameterAttribute

// One row of the descriptor flag list: the bit, in the parameter flags or
// the instance flags, and the names shown when it is set or clear, in the
// long and the short form (null: nothing is shown).
struct FlagNameRow {
    std::uint32_t bit;
    bool instanceFlag;
    const char* longSet;
    const char* longClear;
    const char* shortSet;
    const char* shortClear;
};

// In the order descriptors list them.
inline constexpr FlagNameRow kFlagNameRows[] = {
    {ParameterFlag::Const, false, "const", nullptr, "c", nullptr},
    {ParameterFlag::ReadOnly, false, "readonly", nullptr, "ro", nullptr},
    {ParameterFlag::WriteOnly, false, "writeonly", nullptr, "wo", nullptr},
    {ParameterFlag::Lock, false, "locked", nullptr, "lock", nullptr},
    {ParameterFlag::NoSubscribeAll, false, "nosubscribe", nullptr, "nsub", nullptr},
    {ParameterFlag::NotSynchronized, false, "nosync", nullptr, "nsyn", nullptr},
    {ParameterFlag::NoValueOptimization, false, "novalueopt", nullptr, "nvo", nullptr},
    {ParameterFlag::InCurrent, false, "incurrent", nullptr, nullptr, nullptr},
    {ParameterFlag::Unique, false, "unique", nullptr, "uni", nullptr},
    {ParameterFlag::Sensor, false, "sensor", nullptr, nullptr, nullptr},
    {ParameterFlag::Poll, false, "poll", nullptr, "poll", nullptr},
    {ParameterFlag::Imperial, false, "imperial", nullptr, "std", nullptr},
    {ParameterFlag::Metric, false, "metric", nullptr, "met", nullptr},
    {ParameterFlag::Modified, false, "modified", nullptr, nullptr, nullptr},
    {ParameterFlag::Event, false, "event", nullptr, nullptr, nullptr},
    {ParameterFlag::InPreset, false, "inpresets", nullptr, nullptr, "nsip"},
    {ParameterFlag::NoInitialSet, false, "noinitial", nullptr, nullptr, nullptr},
    {InstanceFlag::Enabled, true, nullptr, "disabled", nullptr, "dis"},
    {InstanceFlag::UseMinOut, true, "use-minout", nullptr, nullptr, nullptr},
    {InstanceFlag::UseMaxOut, true, "use_maxout", nullptr, nullptr, nullptr},
};

// The names class files give the flags, for readers of class files.
struct FlagClassName {
    const char* name;
    std::uint32_t bit;
};

inline constexpr FlagClassName kParameterFlagClassNames[] = {
    {"Sensor", ParameterFlag::Sensor},
    {"Modified", ParameterFlag::Modified},
    {"Event", ParameterFlag::Event},
    {"ReadOnly", ParameterFlag::ReadOnly},
    {"Readonly", ParameterFlag::ReadOnly},
    {"WriteOnly", ParameterFlag::WriteOnly},
    {"Const", ParameterFlag::Const},
    {"Unique", ParameterFlag::Unique},
    {"Lock", ParameterFlag::Lock},
    {"Poll", ParameterFlag::Poll},
    {"InPreset", ParameterFlag::InPreset},
    {"NoInitialSet", ParameterFlag::NoInitialSet},
    {"InCurrent", ParameterFlag::InCurrent},
    {"NotSynchronized", ParameterFlag::NotSynchronized},
    {"NoValueOptimization", ParameterFlag::NoValueOptimization},
    {"NoSubscribeAll", ParameterFlag::NoSubscribeAll},
    {"IsProvisioning", ParameterFlag::IsProvisioning},
    {"IsResettable", ParameterFlag::IsResettable},
    {"RequiresMute", ParameterFlag::RequiresMute},
};

inline constexpr FlagClassName kInstanceFlagClassNames[] = {
    {"Enabled", InstanceFlag::Enabled},
    {"UseMinOut", InstanceFlag::UseMinOut},
    {"UseMaxOut", InstanceFlag::UseMaxOut},
};

// The attribute names the by-name operations know, with their ids.
struct AttributeNameRow {
    const char* name;
    std::uint16_t id;
};

// In the order getAttributeNames lists them.
inline constexpr AttributeNameRow kParameterAttributeNames[] = {
    {"StepSize", ParameterAttribute::StepSize},
    {"Min", ParameterAttribute::Min},
    {"Max", ParameterAttribute::Max},
    {"Instance_Name", ParameterAttribute::InstanceName},
    {"Flags", ParameterAttribute::Flags},
    {"Default", ParameterAttribute::Default},
    {"Instance_Flags", ParameterAttribute::InstanceFlags},
};

} // namespace XModel

/*
 * Keeps what one build changes while it runs: stacks of objects, script scopes and variables, the
 * build state, and the texts that enclosing groups add to member names. Copies of a context share
 * the stacks by pointer, so a push or pop through one is seen by the others, while group values
 * are split off before a write. The group setters fill a level, setGroupIndex turns it into a
 * text, and expandName joins those texts around a name template. Prefix, names and first separator
 * must therefore be set before the index.
 */
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

namespace {

constexpr const char* kSource = "xModel/Model/src/Structure/MemberInfo";

// Does not return, so callers use the stack or pointer right after their check, without an else
// branch.
[[noreturn]] void fail(const char* message, unsigned int line)
{
    XModelException e(message);
    e.appendLocation(kSource, line);
    throw e;
}

// Levels run from 0 to 4. A negative level would become a huge array index in the casts to size_t
// that follow the check.
void checkLevel(int level)
{
    if (level < 0 || level >= MemberInfoCurrentValues::kLevels)
        throw XModelException("Member group level out of range: " + std::to_string(level));
}

// Entry `index` of a comma-separated list, at most 199 characters; empty
// beyond the last entry.
std::string listEntry(const std::string& list, std::int32_t index)
{
    if (index < 0)
        return {};
    std::size_t begin = 0;
    // Moves begin just past the next comma in each round: for "A,B,C" and index 1 it ends at 2, so
    // the entry is "B".
    for (std::int32_t i = 0; i < index; ++i) {
        begin = list.find(',', begin);
        if (begin == std::string::npos)
            return {};
        ++begin;
    }
    std::size_t end = list.find(',', begin);
    // After a trailing comma begin equals the list's size; substr accepts that position and gives
    // an empty entry.
    std::string entry = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (entry.size() > 199)
        entry.resize(199);
    return entry;
}

} // namespace

namespace {

// Read by every context that has written no group value yet; never written.
const std::shared_ptr<MemberInfoCurrentValues>& noGroupValues()
{
    // One set serves all threads. It stays unwritten because a context starts with ownValues_
    // false and so copies the set before its first write.
    static const std::shared_ptr<MemberInfoCurrentValues> none = std::make_shared<MemberInfoCurrentValues>();
    return none;
}

} // namespace

// Most builds enter no group: the group values are made on the first write.
MemberInfo::MemberInfo()
    : values_(noGroupValues()),
      ownValues_(false),
      state_(std::make_shared<ExpandState>()),
      stacks_(std::make_shared<ExpandStacks>())
{
}

// The copy starts as a non-owner and clones the group values before writing. The source keeps its
// own flag: if it owns its values already, its later writes show in the copy until the copy
// writes.
MemberInfo::MemberInfo(const MemberInfo& other)
    : ScriptVariableContext(other),
      values_(other.values_),
      ownValues_(false),
      index_(other.index_),
      state_(other.state_),
      stacks_(other.stacks_)
{
}

MemberInfo::~MemberInfo() = default;

bool MemberInfo::getVariable(const std::string& name, AnyValue& value) const
{
    // From the top of each stack down.
    for (auto scope = stacks_->scripts.rbegin(); scope != stacks_->scripts.rend(); ++scope)
        if (*scope && (*scope)->getVariable(name, value))
            return true;
    // Asked only when no script scope knows the name, so a script scope hides a variable of the
    // same name, however recently that was set.
    for (auto variables = stacks_->variables.rbegin(); variables != stacks_->variables.rend(); ++variables) {
        auto it = variables->find(name);
        if (it != variables->end()) {
            value = it->second;
            return true;
        }
    }
    return false;
}

// Replaces a value of the same name in the top scope. One in a lower scope is hidden until the top
// scope is popped.
void MemberInfo::setVariable(const std::string& name, const AnyValue& value)
{
    if (stacks_->variables.empty())
        fail("Variable scope stack empty", 527);
    stacks_->variables.back()[name] = value;
}

// Null means that nothing is stored, which differs from a stored false. The pointer stays valid
// while other members' results are added, since map entries do not move.
const bool* MemberInfo::conditionResult(const void* member) const
{
    const auto found = stacks_->conditions.find(member);
    return found == stacks_->conditions.end() ? nullptr : &found->second;
}

void MemberInfo::storeConditionResult(const void* member, bool result) const
{
    stacks_->conditions[member] = result;
}

// The stack borrows the object, which must outlive its entry.
void MemberInfo::pushObject(ModelObject* object)
{
    stacks_->objects.push_back(object);
}

void MemberInfo::popObject()
{
    if (stacks_->objects.empty())
        fail("Object stack empty", 504);
    stacks_->objects.pop_back();
}

ModelObject* MemberInfo::currentObject() const
{
    if (stacks_->objects.empty())
        fail("Object stack empty", 495);
    return stacks_->objects.back();
}

void MemberInfo::pushScope(const ScriptVariableContext* scope)
{
    stacks_->scripts.push_back(scope);
}

void MemberInfo::popScope()
{
    if (stacks_->scripts.empty())
        fail("Script stack empty", 516);
    stacks_->scripts.pop_back();
}

void MemberInfo::pushVariableScope()
{
    stacks_->variables.emplace_back();
}

void MemberInfo::popVariableScope()
{
    if (stacks_->variables.empty())
        fail("Variable scope stack empty", 527);
    stacks_->variables.pop_back();
}

const ModelObjectSettings& MemberInfo::settings() const
{
    if (state_->settings == nullptr)
        fail("Settings not set", 23);
    return *state_->settings;
}

// Clones the state instead of changing it, so contexts sharing the old one keep their settings.
// From here on this context's flags are separate from theirs, while the stacks stay shared.
void MemberInfo::setSettings(const ModelObjectSettings* settings)
{
    auto fresh = std::make_shared<ExpandState>(*state_);
    fresh->settings = settings;
    state_ = std::move(fresh);
}

MemberInfoCurrentValues::Level& MemberInfo::writableLevel(int level)
{
    checkLevel(level);
    if (!ownValues_) {
        values_ = std::make_shared<MemberInfoCurrentValues>(*values_);
        ownValues_ = true;
    }
    return values_->levels[static_cast<std::size_t>(level)];
}

// A later write may move this context to a fresh set, so take the reference again after writing.
const MemberInfoCurrentValues::Level& MemberInfo::groupLevel(int level) const
{
    checkLevel(level);
    return values_->levels[static_cast<std::size_t>(level)];
}

void MemberInfo::setGroupPrefix(int level, const std::string& text)
{
    writableLevel(level).prefix = text;
}

void MemberInfo::setGroupNames(int level, const std::string& text)
{
    writableLevel(level).names = text;
}

void MemberInfo::setGroupSeparators(int level, const std::string& first, const std::string& second)
{
    MemberInfoCurrentValues::Level& l = writableLevel(level);
    l.firstSeparator = first;
    l.secondSeparator = second;
}

// With prefix "Ch", first separator " ", index 2 and start 1, level 0 gets the text "Ch 3"; level
// 3 would get just "3". With names "L,R" and index 1 the text is "R", and the prefix is not used.
void MemberInfo::setGroupIndex(int level, std::int32_t index, std::int32_t start)
{
    MemberInfoCurrentValues::Level& l = writableLevel(level);
    l.index = index;
    // Added in 64 bits, so a large index plus start cannot overflow.
    const std::string number = std::to_string(static_cast<std::int64_t>(index) + start);
    if (!l.names.empty())
        l.text = listEntry(l.names, index);
    else if (level == 3)
        l.text = number;
    else
        l.text = l.prefix + l.firstSeparator + number;
}

void MemberInfo::expandName(std::string& out, const std::string& nameTemplate) const
{
    // Outside every group, a plain name stands for itself: no level adds a
    // prefix or a suffix, and there is no scope or closing part to cut.
    const auto& levels = values_->levels;
    if (levels[0].prefix.empty() && levels[1].prefix.empty() && levels[2].prefix.empty() &&
        levels[3].prefix.empty() && levels[4].text.empty() &&
        nameTemplate.find_first_of("(:") == std::string::npos) {
        out = nameTemplate;
        return;
    }
    std::string name = nameTemplate;
    std::string closing;
    // The text in parentheses is set aside and added at the very end without them: "Gain( dB)"
    // under "Ch 3" gives "Ch 3 Gain dB". Without a closing parenthesis the name stays whole.
    if (std::size_t open = name.find('('); open != std::string::npos) {
        if (std::size_t close = name.find(')', open + 1); close != std::string::npos) {
            closing = name.substr(open + 1, close - open - 1);
            name.resize(open);
        }
    }

    constexpr int kLevels = MemberInfoCurrentValues::kLevels;
    std::array<bool, kLevels> on{};
    // Scope words choose the levels themselves, whatever prefixes are set: "channel::slot::Gain"
    // turns on levels 0 and 2 and leaves "Gain". Without a marker, a level takes part when it has
    // a prefix.
    if (std::size_t marker = name.rfind("::"); marker != std::string::npos) {
        on[0] = name.find("channel::") != std::string::npos;
        on[1] = name.find("band::") != std::string::npos;
        on[2] = name.find("slot::") != std::string::npos;
        on[3] = name.find("number::") != std::string::npos;
        name = name.substr(marker + 2);
    } else {
        for (int i = 0; i < 4; ++i)
            on[static_cast<std::size_t>(i)] = !values_->levels[static_cast<std::size_t>(i)].prefix.empty();
    }
    on[4] = true;

    struct Part {
        const std::string* text = nullptr;
        const std::string* separator = nullptr;
        bool present() const { return text && !text->empty(); }
    };
    std::array<Part, kLevels> prefixes{};
    std::array<Part, kLevels> suffixes{};
    for (int i = 0; i < kLevels; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!on[k])
            continue;
        const MemberInfoCurrentValues::Level& l = values_->levels[k];
        // Numbered texts of levels 0 to 2 go before the name and that of level 3 after it; a text
        // from a names list goes after the name at any of these levels.
        if (l.names.empty()) {
            if (i == 3)
                suffixes[k] = {&l.text, &l.firstSeparator};
            else
                prefixes[k] = {&l.text, &l.secondSeparator};
        } else if (!l.text.empty()) {
            suffixes[k] = {&l.text, &l.firstSeparator};
        }
    }

    out.clear();
    // A separator is held back until something follows it, so a prefix with an empty name leaves
    // no trailing separator.
    const std::string* pendingSeparator = nullptr;
    for (int i = 0; i < 3; ++i) {
        const Part& p = prefixes[static_cast<std::size_t>(i)];
        if (!p.present())
            continue;
        if (pendingSeparator)
            out += *pendingSeparator;
        out += *p.text;
        pendingSeparator = p.separator;
    }
    bool anything = !name.empty();
    if (anything) {
        if (pendingSeparator)
            out += *pendingSeparator;
        out += name;
    }
    // Runs from level 3 down, so the loop number stands nearest the name: "2" at level 3 and "L"
    // at level 0 give "Gain 2 L".
    for (int i = 3; i >= 0; --i) {
        const Part& s = suffixes[static_cast<std::size_t>(i)];
        if (!s.present())
            continue;
        if (anything)
            out += *s.separator;
        out += *s.text;
        anything = true;
    }
    out += closing;
}

std::string MemberInfo::expandName(const std::string& nameTemplate) const
{
    std::string out;
    expandName(out, nameTemplate);
    return out;
}

} // namespace XModel

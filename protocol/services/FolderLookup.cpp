#include "services/FolderLookup.h"

#include "messages/ContainerFormatValue.h"
#include "messages/FormatValuePair.h"
#include "messages/ListFolder.h"
#include "messages/ObjectParamContainer.h"
#include "messages/RecurseFolder.h"

#include <array>

namespace Quintrel {

namespace {

// The type a pair that no store has typed (a tree a program built, or a
// request answered without a store) takes from its JSON value, so that a
// number goes out as a number rather than as its text; null for none.
const char* TypeOf(const FormatValuePair& pair)
{
    if (!pair.type.empty())
        return pair.type.c_str();
    if (pair.value.isBool())
        return "boolean";
    if (pair.value.isIntegral())
        return "integer";
    if (pair.value.isDouble())
        return "float";
    return nullptr;
}

const char* NullWhenEmpty(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

template <typename Entry>
Json::Value JsonValueOf(const Entry& entry)
{
    Json::Value value;
    entry.GetJsonParameter(value, "value");
    return value;
}

} // namespace

FolderLookup::FolderLookup() = default;
FolderLookup::FolderLookup(const FolderLookup&) = default;
FolderLookup::FolderLookup(FolderLookup&&) noexcept = default;
FolderLookup& FolderLookup::operator=(const FolderLookup&) = default;
FolderLookup& FolderLookup::operator=(FolderLookup&&) noexcept = default;
FolderLookup::~FolderLookup() = default;

template <typename Entry>
void FolderLookup::BuildFromEntries(const std::string& objectPath, const std::vector<const Entry*>& entries,
                                    ObjectParamContainer& tree, bool withValues, const char* nameKey) const
{
    // A reply's entries come in the order its sender chose: they are added
    // in one sorted pass rather than one at a time.
    std::vector<ContainerFormatValue::NamedPair> named;
    named.reserve(entries.size());
    for (const Entry* entry : entries) {
        if (entry == nullptr)
            continue;
        const char* nameText = entry->GetParameter(nameKey);
        if (nameText == nullptr)
            continue;
        const char* formatText = entry->GetParameter("format");
        const bool noFormat = formatText == nullptr;
        const std::string format = noFormat ? "variant" : formatText;
        FormatValuePair pair = withValues ? FormatValuePair(format, std::string(), JsonValueOf(*entry), false)
                                          : FormatValuePair(format, std::string(), false);
        pair.noFormat = noFormat;
        // The error belongs to this entry's own pair; earlier entries of the
        // same name keep theirs.
        if (const char* error = entry->GetParameter("error"))
            pair.error = error;
        named.emplace_back(nameText, std::move(pair));
    }
    ContainerFormatValue container;
    container.AddAll(std::move(named));
    tree.AddContainers(objectPath, container);
}

void FolderLookup::BuildObjects(const MultiSetGetWorker::Entries& entries, ObjectParamContainer& tree,
                                bool withValues) const
{
    for (const auto& [objectPath, list] : entries) {
        std::vector<const MultiSetGetWorker::Entry*> items;
        items.reserve(list.size());
        for (const auto& entry : list)
            items.push_back(&entry);
        BuildFromEntries(objectPath, items, tree, withValues, "name");
    }
}

void FolderLookup::BuildObjects(const std::map<std::string, std::list<MultiSetGetWorker*>>& entries,
                                ObjectParamContainer& tree, bool withValues) const
{
    for (const auto& [objectPath, list] : entries)
        BuildFromEntries(objectPath, std::vector<const MultiSetGetWorker*>(list.begin(), list.end()), tree,
                         withValues, "name");
}

void FolderLookup::BuildObjects(const std::map<std::string, std::list<ListFolder*>>& entries,
                                ObjectParamContainer& tree, bool withValues) const
{
    for (const auto& [objectPath, list] : entries)
        BuildFromEntries(objectPath, std::vector<const ListFolder*>(list.begin(), list.end()), tree, withValues,
                         "path");
}

void FolderLookup::BuildObjects(const std::map<std::string, std::list<RecurseFolder*>>& entries,
                                ObjectParamContainer& tree, bool withValues) const
{
    for (const auto& [objectPath, list] : entries)
        BuildFromEntries(objectPath, std::vector<const RecurseFolder*>(list.begin(), list.end()), tree, withValues,
                         "path");
}

void FolderLookup::ProcessObjectsIntoWorkerMessage(bool forSet, MultiSetGetWorker& worker,
                                                   ObjectParamContainer& tree) const
{
    // The lists and their names are walked in place: a reply is written
    // from them without copying a name or looking one up again.
    for (auto& [objectPath, containers] : tree.Lists())
        ProcessParamFormatValueSets(forSet, worker, containers, objectPath.c_str());
}

void FolderLookup::ProcessParamFormatValueSets(bool forSet, MultiSetGetWorker& worker,
                                               std::vector<ContainerFormatValue>& containers,
                                               const char* objectPath) const
{
    for (ContainerFormatValue& container : containers)
        for (const auto& [name, pairs] : container.Entries())
            PopulateGetSetValueMessage(forSet, worker, {pairs.data(), pairs.size()}, objectPath, name.c_str());
}

void FolderLookup::PopulateGetSetValueMessage(bool, MultiSetGetWorker& worker, std::span<const FormatValuePair> pairs,
                                              const char* objectPath, const char* name) const
{
    for (const FormatValuePair& pair : pairs)
        worker.AddValue(objectPath, objectPath, name, pair.value, pair.noFormat ? nullptr : pair.format.c_str(),
                        TypeOf(pair), NullWhenEmpty(pair.error), pair.isFlags, pair.hasValue);
}

void FolderLookup::WriteSingleGetReply(std::string& line, const MessageForwardInfo& route,
                                       std::span<const IStorage::SingleGet> gets) const
{
    // Each pair as PopulateGetSetValueMessage makes it an entry of the reply.
    constexpr size_t Inline = 8;
    std::array<MultiSetGetWorker::PathEntry, Inline> inlineEntries;
    std::vector<MultiSetGetWorker::PathEntry> moreEntries;
    std::span<MultiSetGetWorker::PathEntry> entries(inlineEntries.data(), gets.size());
    if (gets.size() > Inline) {
        moreEntries.resize(gets.size());
        entries = moreEntries;
    }
    for (size_t i = 0; i < gets.size(); ++i) {
        const FormatValuePair& pair = *gets[i].pair;
        const char* format = pair.noFormat ? nullptr : pair.format.c_str();
        entries[i] = {gets[i].objectPath,
                      {gets[i].name, &pair.value, format != nullptr && *format != '\0' ? format : nullptr,
                       TypeOf(pair), NullWhenEmpty(pair.error), pair.isFlags, !pair.hasValue}};
    }
    MultiSetGetWorker::WriteReplyLine(line, route, "get", entries);
}

} // namespace Quintrel

#pragma once

#include "discovery/IStorage.h"
#include "messages/MultiSetGetWorker.h"
#include "messages/QntlExport.h"

#include <list>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Quintrel {

class ContainerFormatValue;
class FormatValuePair;
class ListFolder;
class ObjectParamContainer;
class RecurseFolder;

// Converts a multi-value message (get, set, the subscription words, or a
// listing reply) between its entry form (object path to entry messages) and
// the tree the parameter store reads and fills. Keeps no state between
// calls: one instance serves any number of conversions, on any thread.
class QNTL_API FolderLookup {
public:
    FolderLookup();
    FolderLookup(const FolderLookup&);
    FolderLookup(FolderLookup&&) noexcept;
    FolderLookup& operator=(const FolderLookup&);
    FolderLookup& operator=(FolderLookup&&) noexcept;
    ~FolderLookup();

    // Entry form to tree; each entry is named by its "name". Without values
    // every pair holds the empty text (type "string"). Only adds to the tree.
    void BuildObjects(const MultiSetGetWorker::Entries& entries, ObjectParamContainer& tree, bool withValues) const;
    void BuildObjects(const std::map<std::string, std::list<MultiSetGetWorker*>>& entries, ObjectParamContainer& tree,
                      bool withValues) const;
    // Listing entries: each is named by its "path" and has no format.
    void BuildObjects(const std::map<std::string, std::list<ListFolder*>>& entries, ObjectParamContainer& tree,
                      bool withValues) const;
    void BuildObjects(const std::map<std::string, std::list<RecurseFolder*>>& entries, ObjectParamContainer& tree,
                      bool withValues) const;

    // Tree to entry form, appended to the worker: one entry per pair, in
    // the order object path, container, parameter name, pair. The flag says
    // whether a set is being built; the conversion is the same either way.
    void ProcessObjectsIntoWorkerMessage(bool forSet, MultiSetGetWorker& worker, ObjectParamContainer& tree) const;
    // The line of the reply to a get of these single parameters, answered,
    // as that conversion and the reply message would write it (the object
    // paths distinct and ascending, one pair each), without either.
    void WriteSingleGetReply(std::string& line, const MessageForwardInfo& route,
                             std::span<const IStorage::SingleGet> gets) const;

private:
    template <typename Entry>
    void BuildFromEntries(const std::string& objectPath, const std::vector<const Entry*>& entries,
                          ObjectParamContainer& tree, bool withValues, const char* nameKey) const;
    void ProcessParamFormatValueSets(bool forSet, MultiSetGetWorker& worker,
                                     std::vector<ContainerFormatValue>& containers, const char* objectPath) const;
    void PopulateGetSetValueMessage(bool forSet, MultiSetGetWorker& worker, std::span<const FormatValuePair> pairs,
                                    const char* objectPath, const char* name) const;

    // Read by no operation; kept so the class keeps one layout across builds.
    std::string _reserved;
};

} // namespace Quintrel

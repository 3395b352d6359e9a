/*
 * Keeps the parameter and object links in memory, mirrors them in a preset storage and drives the
 * node tree that runs them. Commands check their input, change the in-memory records and then the
 * tree; records marked dirty reach the storage as one batch, at a timed tick or a forced store.
 * Reloading runs the other way, from the storage to the records and from those to the tree. The
 * sync document is written from the stored texts, and applying one replaces the stored texts and
 * then reloads. A failed command returns false and leaves its reason for takeRefusal.
 */
#include "linking/LinkingManager.h"

#include "Log/Log.h"
#include "Storage/PresetStorage.h"
#include "Structure/Object/ModelObject.h"
#include "Xml/XmlElement.h"
#include "linking/LinkNodes.h"
#include "linking/LinkingPO.h"

#include <algorithm>
#include <list>
#include <set>
#include <utility>

namespace XModel {
namespace {

const std::string kParameter = "Parameter";
const std::string kObject = "Object";
// The entry under which a group's own record lies in the group's folder, beside one entry for each
// of its links. Loops over a folder have to tell it apart from the link entries.
const std::string kMetadata = ".metadata";
const std::string kNone = "none";

// The name as a log line can carry it: control bytes, and every byte past
// ASCII of a name that is not UTF-8, as \xHH; a long name is cut after 64
// bytes, with "..." after it.
std::string shownName(const std::string& name)
{
    const bool utf8 = XmlDocument::isValidUtf8(name);
    // The limit counts bytes of the name, not of the result: a name of 64 control bytes comes out
    // as 256 characters, as each one takes four.
    std::size_t end = std::min<std::size_t>(name.size(), 64);
    // A cut must not fall inside a UTF-8 character. If a two-byte character fills bytes 63 and 64,
    // name[64] is a continuation byte, so end steps back to 63; the character goes as a whole and
    // 63 bytes are shown. In a name that is not UTF-8 the bytes are escaped one by one, so any cut
    // will do.
    if (utf8)
        while (end < name.size() && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
    std::string shown;
    static const char* const digits = "0123456789abcdef";
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A line feed, 0x0A, has the high half 0 and the low half 10, and so is shown as \x0a.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8))
            shown += std::string("\\x") + digits[c >> 4] + digits[c & 0xF];
        else
            shown += static_cast<char>(c);
    }
    if (end < name.size())
        shown += "...";
    return shown;
}

// Each folder under "Parameter" with its entries, and each entry under
// "Object": a storage that cannot list the category has none; a folder
// whose entries cannot be listed, or a visit that says no, stops with false.
template <class Visit> bool forEachGroupFolder(IPresetStorage& storage, Visit visit)
{
    std::list<std::string> folders;
    if (!storage.list(kParameter, std::string(), folders, true))
        return true;
    // The folder names are copied out before the first visit, and a folder's entries before its
    // own visit. A visitor may therefore write to the storage, as forEachStoredRecord does,
    // without changing the list being walked.
    for (const std::string& folder : folders) {
        std::list<std::string> entries;
        if (!storage.list(kParameter, folder, entries, false) || !visit(folder, entries))
            return false;
    }
    return true;
}

template <class Visit> bool forEachObjectEntry(IPresetStorage& storage, Visit visit)
{
    std::list<std::string> entries;
    if (!storage.list(kObject, std::string(), entries, false))
        return true;
    for (const std::string& entry : entries)
        if (!visit(entry))
            return false;
    return true;
}

// Stored texts with their places, folder by folder in listing order.
struct StoredEntry {
    // The name is that of the place in the storage, not the one inside the text. The two can
    // differ, which is what misplacedRecord looks for.
    std::string name;
    std::string text;
};
// One group: its .metadata entry holds the group's record, the other entries one link each.
struct StoredFolder {
    std::string name;
    std::vector<StoredEntry> entries;
};
struct StoredRecords {
    std::vector<StoredFolder> groups;
    std::vector<StoredEntry> objects;
};

// Records whose places are in `unread` (they did not load) are left out.
bool readStoredRecords(IPresetStorage& storage, StoredRecords& out, const std::set<std::string>& unread = {})
{
    // Unread places are kept as block names, so the question is asked in the same form. An empty
    // folder means an object link; an empty entry asks about the folder itself, which loadGroup
    // marks when the group as a whole did not load.
    const auto skipped = [&](const std::string& folder, const std::string& entry) {
        return unread.count(IPresetStorage::blockName(folder.empty() ? kObject : kParameter, folder, entry)
                                .value_or(std::string())) != 0;
    };
    const bool groups = forEachGroupFolder(storage, [&](const std::string& folder, const auto& entries) {
        // Returning true here only passes over this folder; false would end the walk and fail the
        // whole reading.
        if (skipped(folder, std::string()))
            return true;
        // The reference stays valid while the folder is filled, because the next group is appended
        // only at the next visit.
        StoredFolder& filed = out.groups.emplace_back(StoredFolder{folder, {}});
        for (const std::string& entry : entries) {
            if (skipped(folder, entry))
                continue;
            std::string text;
            if (!storage.read(kParameter, folder, entry, text))
                return false;
            filed.entries.push_back({entry, std::move(text)});
        }
        return true;
    });
    // After a failure `out` holds just the part read so far, so callers may use it only when the
    // result is true.
    return groups && forEachObjectEntry(storage, [&](const std::string& entry) {
               if (skipped(std::string(), entry))
                   return true;
               std::string text;
               if (!storage.read(kObject, std::string(), entry, text))
                   return false;
               out.objects.push_back({entry, std::move(text)});
               return true;
           });
}

// A text stored under a place its own name does not give (one that did not
// load, so was not stored again under its place): a document holding it
// would be stored under the text's name when given again, and the device
// would then give another document. Empty when every text names its place.
std::string misplacedRecord(const StoredRecords& stored)
{
    const auto check = [](const std::string& category, const std::string& folder, const std::string& entry,
                          const std::string& place, const std::string& text) {
        // A text that yields no name cannot be compared with its place and is let through.
        const std::string name = recordName(text);
        if (name.empty() || name == place)
            return std::string();
        return "\"" + IPresetStorage::blockName(category, folder, entry).value_or(entry) + "\" holds the record of " +
            shownName(name);
    };
    for (const StoredFolder& folder : stored.groups)
        for (const StoredEntry& entry : folder.entries) {
            // A group's record has to name the folder, as .metadata is no group name; a link's
            // record has to name its own entry. A record naming group B in the .metadata of folder
            // A is thus reported, and so is one naming link y under entry x.
            const std::string& place = entry.name == kMetadata ? folder.name : entry.name;
            if (std::string problem = check(kParameter, folder.name, entry.name, place, entry.text); !problem.empty())
                return problem;
        }
    for (const StoredEntry& entry : stored.objects)
        if (std::string problem = check(kObject, std::string(), entry.name, entry.name, entry.text); !problem.empty())
            return problem;
    return std::string();
}

// Every stored record and group folder removed, as one batch.
bool removeStoredRecords(IPresetStorage& storage)
{
    // A change without a text is a removal, and one with an empty entry name means the folder
    // itself. The entries stand before their folder in the batch, so the folder is empty when its
    // turn comes.
    std::vector<IPresetStorage::Change> removals;
    const bool groups = forEachGroupFolder(storage, [&](const std::string& folder, const auto& entries) {
        for (const std::string& entry : entries)
            removals.push_back({kParameter, folder, entry, std::nullopt});
        removals.push_back({kParameter, folder, std::string(), std::nullopt});
        return true;
    });
    const bool objects = forEachObjectEntry(storage, [&](const std::string& entry) {
        removals.push_back({kObject, std::string(), entry, std::nullopt});
        return true;
    });
    // Nothing has been removed up to here: if either listing stopped early, the storage is left
    // untouched.
    return groups && objects && storage.apply(removals);
}

// Everything stored replaced by the given records, as one step where the
// storage can take one; on failure, `failure` says which step failed.
bool replaceStoredRecords(IPresetStorage& storage, const StoredRecords& records, std::string& failure)
{
    // Both steps work on `into`, the storage replaceContent hands them, and not on `storage`. A
    // step that used `storage` directly would go past whatever replaceContent has set up for the
    // exchange.
    const auto empty = [&](IPresetStorage& into) {
        if (removeStoredRecords(into))
            return true;
        failure = "the stored links could not be removed";
        return false;
    };
    const auto fill = [&](IPresetStorage& into) {
        const auto write = [&](const std::string& category, const std::string& folder, const StoredEntry& entry) {
            if (into.write(category, folder, entry.name, entry.text))
                return true;
            failure = "\"" + IPresetStorage::blockName(category, folder, entry.name).value_or(entry.name) +
                "\" could not be written";
            return false;
        };
        for (const StoredFolder& folder : records.groups)
            for (const StoredEntry& entry : folder.entries)
                if (!write(kParameter, folder.name, entry))
                    return false;
        for (const StoredEntry& entry : records.objects)
            if (!write(kObject, std::string(), entry))
                return false;
        return true;
    };
    if (storage.replaceContent(empty, fill))
        return true;
    // Neither step reported a failure of its own, so it was the exchange itself that did not
    // succeed.
    if (failure.empty())
        failure = "the new links could not be stored";
    return false;
}

// A record is the one stored under its name. A text that names another (a
// rename moves the folder or entry at once and the text follows at the next
// store, so a stop in between leaves the new place with the old name; or a
// text put there by hand) is read under the name of its place, and stored
// back so: otherwise its next store would go to a second place, and a
// document of it would be stored under names other than those it came from.
bool nameAsStored(LinkBase& record, const std::string& place)
{
    // Call this after fromJson, which takes the name out of the text: the name set here has to be
    // the last one. On false the caller treats the record as not loaded.
    if (!isStorableLinkName(place))
        return false;
    record.setName(place);
    return true;
}

bool hasMetadata(const std::list<std::string>& entries)
{
    return std::find(entries.begin(), entries.end(), kMetadata) != entries.end();
}

// Reading with true drops the members that no longer exist and marks the record dirty if it lost
// any. The two unused pointers are there because this function and renamePathVisitor share one
// visitor signature.
bool revalidateVisitor(LinkBase& record, bool& changed, const std::string*, const std::string*)
{
    if (!record.fromJson(true))
        return false;
    if (record.isDirty()) {
        // The shortened record is what goes back to the storage, not the
        // text it was read from.
        record.toJson();
        // visitStoredRecord writes back only a dirty record, so the flag is set once more after
        // the text has been rebuilt.
        record.setDirty(true);
        changed = true;
    }
    return true;
}

// The visitor arguments come as new path, then old path, while renamePath takes the old one first.
// Swapping them would look for the new path and find nothing to rename. The text written back
// afterwards is json() as renamePath left it.
bool renamePathVisitor(LinkBase& record, bool& changed, const std::string* newPath, const std::string* oldPath)
{
    if (newPath == nullptr || oldPath == nullptr || !record.renamePath(*oldPath, *newPath))
        return false;
    if (record.isDirty())
        changed = true;
    return true;
}

} // namespace

// The root, tree and storage are kept as plain pointers and are not deleted by the destructor. No
// record is read here; the links appear with the first reload.
LinkingManager::LinkingManager(ModelRoot* root, LinkingPO* tree, IPresetStorage* storage)
    : root_(root), storage_(storage), tree_(tree)
{
}

LinkingManager::~LinkingManager()
{
    // Nothing is stored at this point. Changes that should outlast the manager need a forced tick,
    // or setEnabled(false), before it is destroyed.
    objectLinks_.clear();
    groups_.clear();
}

// The group stays owned by the map. The pointer survives a rename, which moves the map node and
// not the group, but not a deletion or a reload.
LinkGroup* LinkingManager::findGroup(const std::string& name) const
{
    const auto it = groups_.find(name);
    return it == groups_.end() ? nullptr : it->second.get();
}

ParameterLink* LinkingManager::findLink(const std::string& group, const std::string& link) const
{
    // A null result covers both an unknown group and an unknown link; refuseLink finds out which
    // of them it was when a reason is needed.
    LinkGroup* g = findGroup(group);
    return g == nullptr ? nullptr : g->findLink(link);
}

ObjectLink* LinkingManager::findObjectLink(const std::string& name) const
{
    const auto it = objectLinks_.find(name);
    return it == objectLinks_.end() ? nullptr : it->second.get();
}

// ---- storing --------------------------------------------------------------

void LinkingManager::tick(std::uint32_t milliseconds, bool force)
{
    if (!force) {
        // Only tick time counts: a tick of no time stores nothing.
        if (!enabled_ || milliseconds == 0)
            return;
        // The time beyond the interval is carried over. With an interval of 1000, two ticks of 600
        // add up to 1200: one store runs and 200 remain. A single tick of 2500 also stores once
        // and leaves 1500, so the next tick that counts stores again.
        elapsed_ += milliseconds;
        if (elapsed_ < flushInterval_)
            return;
        elapsed_ -= flushInterval_;
    }
    // The result is not passed on. After a refused batch the records are still dirty and the
    // removals still pending, so a later store tries them again.
    storeChanged();
}

bool LinkingManager::storeChanged(std::vector<IPresetStorage::Change> changes)
{
    // Removals a refused batch held go with the next one.
    changes.insert(changes.begin(), pendingRemovals_.begin(), pendingRemovals_.end());
    // Remembers whose text went into the batch, so that only those flags are cleared once the
    // storage has taken it. A record that could not produce its text is in neither list and stays
    // dirty.
    std::vector<LinkBase*> stored;
    const auto take = [&](LinkBase& record, const std::string& category, const std::string& folder,
                          const std::string& name) {
        // The text is rebuilt from the record's present state. Calling this on a clean record
        // costs nothing, which is why the loops below can offer all of them.
        if (!record.isDirty() || !record.toJson())
            return;
        changes.push_back({category, folder, name, record.json()});
        stored.push_back(&record);
    };
    // The removals passed in already stand at the front of the batch. If link x was deleted, the
    // batch refused, and a new x made since, the removal of x comes before the new text of x and
    // does not take it away.
    for (auto& [name, group] : groups_) {
        take(*group, kParameter, name, kMetadata);
        for (auto& [linkName, link] : group->links())
            take(*link, kParameter, name, linkName);
    }
    for (auto& [name, link] : objectLinks_)
        take(*link, kObject, std::string(), name);
    if (changes.empty())
        return true;
    // Of a refused batch only the removals have to be remembered, since no record in memory stands
    // for them any more. The texts are left out: their records keep the dirty flag and are
    // collected again by the next call.
    if (!storage_->apply(changes)) {
        pendingRemovals_.clear();
        for (const IPresetStorage::Change& change : changes)
            if (!change.text)
                pendingRemovals_.push_back(change);
        return false;
    }
    pendingRemovals_.clear();
    for (LinkBase* record : stored)
        record->setDirty(false);
    return true;
}

void LinkingManager::setEnabled(bool enabled)
{
    // Once disabled, unforced ticks return at once, so what is still dirty is stored now. The
    // records and the tree stay as they are; only the commands and the timed storing stop.
    if (!enabled)
        tick(0, true);
    enabled_ = enabled;
}

bool LinkingManager::clearStorage()
{
    // Storing first clears the dirty flags. Records still dirty after the removal would be written
    // back into the emptied storage by the next store, and in factoryReset that is the forced one
    // at the start of reload. The links in memory stay until then.
    tick(0, true);
    return removeStoredRecords(*storage_);
}

// ---- reloading ------------------------------------------------------------

bool LinkingManager::reload()
{
    // The records are about to be thrown away, so changes not stored yet have to reach the storage
    // first, or the reload would bring back the older state.
    tick(0, true);
    groups_.clear();
    objectLinks_.clear();
    // The disk is what holds now: a removal still pending would take a
    // record of a later document.
    pendingRemovals_.clear();
    // What did load runs, though some records did not.
    const bool whole = reloadRecords();
    // buildTree stands on the left so that it runs even when some records failed; the other way
    // round, one bad record would leave the device without a tree. loaded_ is true only if both
    // went well, and deserialize relies on it.
    loaded_ = buildTree() && whole;
    return loaded_;
}

bool LinkingManager::notLoaded(const std::string& block, const std::string& why)
{
    // The place is remembered until the next reload. Meanwhile placeHeld keeps new records off it
    // and serialize leaves it out. The result is false in each case, so a caller can return it or
    // assign it to its own success flag.
    unread_.insert(block);
    Log::globalMessage(Log::Error, "Linking").stream()
        << "Stored link record \"" << shownName(block) << "\" not loaded: " << why << "; it is kept as it is";
    return false;
}

bool LinkingManager::placeHeld(const std::string& category, const std::string& folder, const std::string& name)
{
    // A place is held if it is itself unread or lies in an unread folder. With link x of group A
    // unread, a new x in A is refused while y is accepted. Object links have no folder, so only
    // their own place counts; for a group the name is empty and both places are the same one.
    const auto place = IPresetStorage::blockName(category, folder, name);
    const auto folderPlace = IPresetStorage::blockName(category, folder, std::string());
    if ((!place || unread_.count(*place) == 0) && (folder.empty() || !folderPlace || unread_.count(*folderPlace) == 0))
        return false;
    refuse("the stored record \"" + shownName(place.value_or(name)) +
           "\" did not load and is kept: remove it from the storage, or choose another name");
    return true;
}

bool LinkingManager::loadGroup(const std::string& folder, const std::list<std::string>& entries)
{
    // A fault in the group's own record gives up the whole folder. A fault in one link costs just
    // that link: the group is filed with the others and the result is false. The caller cannot
    // tell the two cases apart from the result.
    const std::string folderPlace = IPresetStorage::blockName(kParameter, folder, std::string()).value_or(folder);
    if (!isStorableLinkName(folder))
        return notLoaded(folderPlace, "the name cannot be stored: " + linkNameProblem(folder));
    std::string text;
    if (!hasMetadata(entries) || !storage_->read(kParameter, folder, kMetadata, text))
        return notLoaded(folderPlace, "its " + kMetadata + " cannot be read");
    auto group = std::make_unique<LinkGroup>(root_, kMetadata, false);
    group->setJson(text);
    if (!group->fromJson(false) || !nameAsStored(*group, folder))
        return notLoaded(folderPlace, "its " + kMetadata + " holds no link group");
    // The links are already in the group, as its record lists them, but still without their own
    // texts. The loop below fills them in one by one.
    LinkGroup& filed = *groups_.emplace(folder, std::move(group)).first->second;
    bool whole = true;
    std::vector<std::string> dropped;
    for (const std::string& entry : entries) {
        if (entry == kMetadata)
            continue;
        const std::string place = IPresetStorage::blockName(kParameter, folder, entry).value_or(entry);
        ParameterLink* link = filed.findLink(entry);
        std::string why;
        // The first reason that applies is the one logged. The order also matters for the code:
        // past the null test, an empty `why` guarantees that `link` can be used.
        if (!isStorableLinkName(entry))
            why = "the name cannot be stored: " + linkNameProblem(entry);
        else if (link == nullptr)
            why = "link group " + shownName(folder) + " does not list it";
        else if (!storage_->read(kParameter, folder, entry, text))
            why = "it cannot be read";
        if (why.empty()) {
            link->setJson(text);
            if (link->fromJson(false) && nameAsStored(*link, entry))
                continue;
            why = "it holds no parameter link";
        }
        // notLoaded returns false, so `whole` can only go from true to false here; a later good
        // link does not set it back.
        whole = notLoaded(place, why);
        // The record stays in the storage as an unread place; only the group in memory loses the
        // link. Names are collected first because taking links out while links() is being walked
        // would upset that walk.
        if (link != nullptr)
            dropped.push_back(entry);
    }
    // A link the group lists without a text of its own is left out, and the
    // group stored without it: stored as it was, it would be no link.
    for (const auto& [name, link] : filed.links())
        if (link->json().empty()) {
            Log::globalMessage(Log::Error, "Linking").stream()
                << "Link group " << shownName(folder) << " lists link " << shownName(name)
                << ", which has no stored record; it is left out";
            dropped.push_back(name);
            whole = false;
        }
    for (const std::string& name : dropped)
        filed.removeLink(name);
    return whole;
}

bool LinkingManager::reloadRecords()
{
    // The list of unread places describes one reload only. A record that was put right or removed
    // in between must not go on blocking its name.
    unread_.clear();
    bool whole = true;
    std::list<std::string> folders;
    if (storage_->list(kParameter, std::string(), folders, true))
        for (const std::string& folder : folders) {
            std::list<std::string> entries;
            // A category that cannot be listed counts as empty, but a folder that was listed and
            // then cannot be opened is a failure. Its folder place is marked, which holds the
            // names of all links under it too.
            if (!storage_->list(kParameter, folder, entries, false))
                whole = notLoaded(IPresetStorage::blockName(kParameter, folder, std::string()).value_or(folder),
                                  "its folder cannot be listed");
            else if (!loadGroup(folder, entries))
                whole = false;
        }
    std::list<std::string> entries;
    if (storage_->list(kObject, std::string(), entries, false))
        for (const std::string& entry : entries) {
            const std::string place = IPresetStorage::blockName(kObject, std::string(), entry).value_or(entry);
            if (!isStorableLinkName(entry)) {
                whole = notLoaded(place, "the name cannot be stored: " + linkNameProblem(entry));
                continue;
            }
            std::string text;
            if (!storage_->read(kObject, std::string(), entry, text)) {
                whole = notLoaded(place, "it cannot be read");
                continue;
            }
            // The map key and the record's name both come from the entry, whatever name the text
            // gives.
            auto link = std::make_unique<ObjectLink>(root_, entry);
            link->setJson(text);
            if (!link->fromJson(false) || !nameAsStored(*link, entry)) {
                whole = notLoaded(place, "it holds no object link");
                continue;
            }
            objectLinks_.emplace(entry, std::move(link));
        }
    return whole;
}

bool LinkingManager::buildTree()
{
    // The order is fixed: nodes first, then the modes, then the members, because the later steps
    // go through link.node() and fail without a node. The first refusal ends the building and
    // leaves the tree as far as it got.
    if (!tree_->clearNodes())
        return false;
    for (auto& [name, group] : groups_)
        if (!tree_->addGroupNode(*group))
            return false;
    for (auto& [name, link] : objectLinks_)
        if (!tree_->addObjectLinkNode(*link))
            return false;
    // This counts on addGroupNode having made the nodes of the group's links as well:
    // applyLinkMode returns false for a link without one.
    for (auto& [name, group] : groups_)
        for (auto& [linkName, link] : group->links())
            if (!applyLinkMode(*link))
                return false;
    for (auto& [name, link] : objectLinks_)
        if (!hasObjectLinkNode(*link))
            return false;
    // A group may hold parameters that are in no link; these have no link node to join and are
    // passed over.
    for (auto& [name, group] : groups_)
        for (auto& [path, parameter] : group->parameters())
            if (parameter->link != nullptr && !addMemberToNode(*parameter->link, *parameter))
                return false;
    for (auto& [name, link] : objectLinks_)
        for (const std::string& path : link->objects())
            if (!addObjectToNode(*link, path))
                return false;
    return true;
}

// ---- visiting the stored records -----------------------------------------

bool LinkingManager::visitStoredRecord(LinkBase& record, const std::string& category, const std::string& folder,
                                       const std::string& name, const RecordVisitor& visitor, bool& changed,
                                       const std::string* first, const std::string* second)
{
    std::string text;
    if (!storage_->read(category, folder, name, text))
        return false;
    // The flag is lowered after the text is set, so a dirty record after the visit means that the
    // visitor changed it. Only then is the storage written. The record is a working copy; the live
    // links are not touched.
    record.setJson(text);
    record.setDirty(false);
    if (!visitor(record, changed, first, second))
        return false;
    if (record.isDirty())
        return storage_->write(category, folder, name, record.json());
    return true;
}

bool LinkingManager::forEachStoredRecord(const RecordVisitor& visitor, bool& changed, const std::string* first,
                                         const std::string* second)
{
    // The walk works on the stored texts, so the latest changes in memory have to be there before
    // it starts. Otherwise the reload that may follow would show a mixture of old and new.
    tick(0, true);
    const bool groups = forEachGroupFolder(*storage_, [&](const std::string& folder, const auto& entries) {
        // The links are visited in their own group, read with what is
        // still there, so their members are found and only the ones
        // that went are dropped.
        LinkGroup group(root_, folder, false);
        if (hasMetadata(entries)) {
            if (!visitStoredRecord(group, kParameter, folder, kMetadata, visitor, changed, first, second))
                return false;
            // The group is read from the text the visitor left, so its links and members are known
            // under their present paths when the link entries are visited.
            group.fromJson(true);
        }
        for (const std::string& entry : entries) {
            if (entry == kMetadata)
                continue;
            // An entry the group does not list is visited all the same, with a link made for this
            // one pass. It belongs to the temporary group only by pointer and must not outlive it.
            std::unique_ptr<ParameterLink> loose;
            ParameterLink* link = group.findLink(entry);
            if (link == nullptr) {
                loose = std::make_unique<ParameterLink>(root_, &group, entry);
                link = loose.get();
            }
            if (!visitStoredRecord(*link, kParameter, folder, entry, visitor, changed, first, second))
                return false;
        }
        return true;
    });
    return groups && forEachObjectEntry(*storage_, [&](const std::string& entry) {
               ObjectLink link(root_, entry);
               return visitStoredRecord(link, kObject, std::string(), entry, visitor, changed, first, second);
           });
}

void LinkingManager::repairWith(const RecordVisitor& visitor, const std::string* first, const std::string* second)
{
    // The running links are replaced only if the walk went through to the end and at least one
    // record changed. When nothing changed, the tree keeps running without an interruption.
    bool changed = false;
    if (forEachStoredRecord(visitor, changed, first, second) && changed)
        reload();
}

void LinkingManager::revalidate() { repairWith(revalidateVisitor, nullptr, nullptr); }

void LinkingManager::objectNameChanged(ModelObject& object, const std::string& oldPath)
{
    // The object must already carry its new name when this is called, since the new path is taken
    // from it; the old one can only come from the caller.
    const std::string newPath = object.getPath();
    repairWith(renamePathVisitor, &newPath, &oldPath);
}

void LinkingManager::renamePaths(const std::string& newPath, const std::string& oldPath)
{
    repairWith(renamePathVisitor, &newPath, &oldPath);
}

bool LinkingManager::factoryReset(const std::string& level)
{
    // Only "system", "config" and an empty level concern the links. Any other level changes
    // nothing here and counts as success.
    if (level != "system" && level != "config" && !level.empty())
        return true;
    return clearStorage() && reload();
}

// ---- the sync document ----------------------------------------------------

bool LinkingManager::serialize(std::string& out)
{
    // The document is put together from the stored texts, not from the records in memory, so these
    // have to be stored first. Places that did not load are left out of it instead of failing it.
    tick(0, true);
    StoredRecords stored;
    if (!readStoredRecords(*storage_, stored, unread_))
        return false;
    if (const std::string misplaced = misplacedRecord(stored); !misplaced.empty()) {
        Log::globalMessage(Log::Error, "Linking").stream() << "Linking document not written: " << misplaced;
        return false;
    }
    std::vector<LinkingSyncGroup> groups;
    for (const StoredFolder& folder : stored.groups) {
        LinkingSyncGroup entry;
        bool metadata = false;
        // The .metadata entry may come anywhere in the storage's listing order, so the whole
        // folder is sorted into group record and links before the result is judged.
        for (const StoredEntry& record : folder.entries) {
            if (record.name != kMetadata)
                entry.links.push_back(record.text);
            else if (!metadata) {
                entry.group = record.text;
                metadata = true;
            }
        }
        // Links without their group's record could not be read by deserialize, so such a folder
        // fails the whole document.
        if (!metadata || entry.group.empty())
            return false;
        groups.push_back(std::move(entry));
    }
    std::vector<std::string> objects;
    for (const StoredEntry& record : stored.objects)
        objects.push_back(record.text);
    LinkingSyncDocument document;
    document.setGroups(groups);
    document.setObjectLinks(objects);
    return document.write(out);
}

namespace {

// Declared ahead because the texts of the refusals are defined together further down, in the same
// unnamed namespace.
std::string unstorableName(const std::string& name);
std::string inGroup(const std::string& what, const std::string& group);

// Why a record's text was not read: the name it gives, when no storage could
// keep it, else that it cannot be read.
std::string unreadRecord(const std::string& text, const std::string& what)
{
    const std::string name = recordName(text);
    if (!name.empty() && !isStorableLinkName(name))
        return unstorableName(name);
    return what + " cannot be read";
}

} // namespace

bool LinkingManager::deserialize(const std::string& text)
{
    // Works in three steps: check the whole document against temporary records, exchange the
    // stored texts, then reload. Up to the exchange a refusal changes no link. After it, the
    // former texts are put back, and how the live links are recovered depends on whether the
    // reload had already replaced them.
    LinkingSyncDocument document;
    if (!document.parse(text))
        return refuse("the text is no linking document");
    // Every text is checked before the storage is touched, so a document
    // with one bad record leaves the links as they were; the first one
    // found is the reason.
    StoredRecords incoming;
    // insert reports whether the name was new, so a second group named A is caught when it is
    // read. The storage could keep only one of them, as the name is also the folder.
    std::set<std::string> groupNames;
    for (const LinkingSyncGroup& entry : document.groups()) {
        LinkGroup group(root_, std::string(), false);
        group.setJson(entry.group);
        if (!group.fromJson(false))
            return refuse(unreadRecord(entry.group, "a link group of the document"));
        if (!groupNames.insert(group.name()).second)
            return refuse("link group " + group.name() + " is in the document twice");
        // The given text itself is stored, not one rebuilt from the record; the temporary group
        // only serves to check it and to supply the name. Its .metadata goes first, before the
        // links.
        StoredFolder& folder = incoming.groups.emplace_back(StoredFolder{group.name(), {{kMetadata, entry.group}}});
        std::set<std::string> linkNames;
        for (const std::string& linkText : entry.links) {
            // The link is read against the group just parsed, which is why the group's text has to
            // be read before those of its links.
            ParameterLink link(root_, &group, std::string());
            link.setJson(linkText);
            if (!link.fromJson(false))
                return refuse(unreadRecord(linkText, "a link in link group " + group.name()));
            // A link its group does not list could not be reloaded.
            if (group.findLink(link.name()) == nullptr)
                return refuse(inGroup("link " + link.name() + " is not listed", group.name()));
            if (!linkNames.insert(link.name()).second)
                return refuse(inGroup("link " + link.name() + " is in the document twice", group.name()));
            folder.entries.push_back({link.name(), linkText});
        }
        // Each link text so far is listed and appears once, so equal counts mean that none is
        // missing. If the group lists a, b and c and the document brings a and b, 2 against 3
        // refuses it.
        if (linkNames.size() != group.links().size())
            return refuse(inGroup("a listed link is missing from the document", group.name()));
    }
    std::set<std::string> objectNames;
    for (const std::string& objectText : document.objectLinks()) {
        ObjectLink link(root_, std::string());
        link.setJson(objectText);
        if (!link.fromJson(false))
            return refuse(unreadRecord(objectText, "an object link of the document"));
        if (!objectNames.insert(link.name()).second)
            return refuse("object link " + link.name() + " is in the document twice");
        incoming.objects.push_back({link.name(), objectText});
    }

    // A storage that fails part-way through gets the former texts back, so
    // it never holds a mixture of two documents; the live links are only
    // replaced by a reload of a complete new set.
    tick(0, true);
    // Unlike serialize, this reads without leaving out the unread places: the copy has to hold
    // everything stored, or putting it back would lose the records that are being kept.
    StoredRecords former;
    const bool formerRead = readStoredRecords(*storage_, former);
    // While the running links came from a complete load, the document is applied only with a full
    // copy at hand to return to.
    if (!formerRead && loaded_) {
        Log::globalMessage(Log::Error, "Linking", "Linking document not applied: the stored links could not be read");
        return refuse("the stored links could not be read");
    }
    // Stored links that did not load are none the device runs, and a record
    // of them that cannot be read would otherwise refuse every document
    // after them: the new document replaces them without a copy to restore.
    std::string failure;
    // Tells the recovery below what memory holds. Until reload runs, the former links are still
    // live; afterwards they are gone, and only the storage can bring them back.
    bool replacedInMemory = false;
    if (replaceStoredRecords(*storage_, incoming, failure)) {
        if (reload())
            return true;
        failure = "the new links could not be loaded";
        replacedInMemory = true;
    }
    if (!formerRead) {
        Log::globalMessage(Log::Error, "Linking").stream()
            << "Linking document not applied: " << failure << "; the former links did not load and are not restored";
        return refuse(failure + "; the former links did not load and are not restored");
    }
    // If just the storage was changed, putting the texts back is enough and the running tree is
    // not disturbed. If the new links had reached memory, a reload has to follow as well.
    std::string restoreFailure;
    bool restored = replaceStoredRecords(*storage_, former, restoreFailure);
    if (restored && replacedInMemory && !reload()) {
        restoreFailure = "they could not be loaded again";
        restored = false;
    }
    // Marking records dirty helps only while memory holds the former links. After a reload the
    // same step would store the new or partly loaded ones in their place, so that case is left
    // out.
    if (!restored && !replacedInMemory) {
        // Memory still holds them: the next store writes them all back.
        restoreFailure += ", they are stored again at the next store";
        for (auto& [name, group] : groups_) {
            group->setDirty(true);
            for (auto& [linkName, link] : group->links())
                link->setDirty(true);
        }
        for (auto& [name, link] : objectLinks_)
            link->setDirty(true);
    }
    const std::string outcome =
        failure + (restored ? "; the former links are kept" : "; restoring the former links failed: " + restoreFailure);
    Log::globalMessage(Log::Error, "Linking").stream() << "Linking document not applied: " << outcome;
    return refuse(outcome);
}

// ---- records and nodes ----------------------------------------------------

bool LinkingManager::addMemberToNode(ParameterLink& link, LinkGroupParameter& parameter)
{
    // The group's direction decides both the class of the node and which settings go with a
    // member: readOnly for a one-way link, the stored value for a two-way one. A link without a
    // node, or with one of another class, gives false and changes nothing.
    ModelObject* node = link.node();
    if (node == nullptr)
        return false;
    if (link.group()->isUnidirectional()) {
        auto* oneWay = dynamic_cast<POLinkUnidirectional*>(node);
        return oneWay != nullptr && oneWay->addMember(parameter.path, parameter.enableParameter, parameter.readOnly);
    }
    auto* linkNode = dynamic_cast<POLinkParameter*>(node);
    return linkNode != nullptr &&
        linkNode->addMember(parameter.path, parameter.enableParameter, parameter.storedValueParameter);
}

bool LinkingManager::removeMemberFromNode(ParameterLink& link, LinkGroupParameter& parameter)
{
    // The node finds the member by its path alone, so the parameter must still exist, with its
    // path unchanged, when this is called.
    ModelObject* node = link.node();
    if (node == nullptr)
        return false;
    if (link.group()->isUnidirectional()) {
        auto* oneWay = dynamic_cast<POLinkUnidirectional*>(node);
        return oneWay != nullptr && oneWay->removeMember(parameter.path);
    }
    auto* linkNode = dynamic_cast<POLinkParameter*>(node);
    return linkNode != nullptr && linkNode->removeMember(parameter.path);
}

bool LinkingManager::applyLinkMode(ParameterLink& link)
{
    // The mode is taken from the record, so changeType has to come before this call; otherwise the
    // node would get the former mode again.
    ModelObject* node = link.node();
    if (node == nullptr)
        return false;
    if (link.group()->isUnidirectional()) {
        auto* oneWay = dynamic_cast<POLinkUnidirectional*>(node);
        return oneWay != nullptr && oneWay->setMode(link.type());
    }
    auto* linkNode = dynamic_cast<POLinkParameter*>(node);
    return linkNode != nullptr && linkNode->setMode(link.type());
}

bool LinkingManager::addObjectToNode(ObjectLink& link, const std::string& path)
{
    auto* node = dynamic_cast<POLinkObject*>(link.node());
    return node != nullptr && node->addMember(path, nullptr);
}

bool LinkingManager::hasObjectLinkNode(ObjectLink& link) const
{
    return dynamic_cast<POLinkObject*>(link.node()) != nullptr;
}

bool LinkingManager::setStoredValue(const std::string& group, const std::string& link, const std::string& path,
                                    float value)
{
    // The parameter is looked up in the group, since parameters belong to the group and links only
    // refer to them. This call does not ask whether linking is enabled and leaves no reason behind
    // when it fails.
    LinkGroup* g = findGroup(group);
    ParameterLink* l = g == nullptr ? nullptr : g->findLink(link);
    LinkGroupParameter* p = g == nullptr ? nullptr : g->findParameter(path);
    return l != nullptr && p != nullptr && l->setParameterOffset(p, value);
}

// Out of its link's record and node; true when it was in none.
bool LinkingManager::releaseFromLink(LinkGroupParameter& parameter)
{
    // The link is kept in a local because taking the parameter out of the record may clear
    // parameter.link, while the node still has to be found through it. The parameter's own tree
    // node is left to the caller.
    ParameterLink* former = parameter.link;
    if (former == nullptr)
        return true;
    return former->removeParameter(&parameter) && removeMemberFromNode(*former, parameter);
}

// ---- refusals -------------------------------------------------------------

namespace {

const std::string kTreeRefused = "the link tree refused the change";
const std::string kStorageRefused = "the linking storage refused the change";

std::string unstorableName(const std::string& name)
{
    return "the name " + shownName(name) + " cannot be stored: " + linkNameProblem(name);
}

std::string inGroup(const std::string& what, const std::string& group) { return what + " in link group " + group; }

// Why a group refused a path: it names no parameter, or the group has it.
std::string refusedParameter(const LinkGroup& group, const std::string& path)
{
    // Called after the refusal, it finds the cause by looking again. When createGroup gets the
    // same path twice, the first one is in the group by then, so the answer for the second is that
    // it exists.
    if (group.findParameter(path) != nullptr)
        return inGroup("parameter " + path + " exists", group.name());
    return "no parameter " + path;
}

} // namespace

bool LinkingManager::refuse(const std::string& reason)
{
    // The first reason wins, because it is the one closest to the cause; callers further out may
    // add theirs without covering it. A reason that is not taken would also hide that of the next
    // command, so takeRefusal empties it.
    if (refusal_.empty())
        refusal_ = reason;
    return false;
}

std::string LinkingManager::takeRefusal() { return std::exchange(refusal_, std::string()); }

bool LinkingManager::refuseGroup(const std::string& group)
{
    return refuse(enabled_ ? "no link group " + group : kNotActive);
}

bool LinkingManager::refuseLink(const std::string& group, const std::string& link)
{
    // The nearest missing thing is named: linking not active, then no such group, then no such
    // link. Commands can therefore look everything up at once and leave it to this function to
    // sort out what failed.
    if (!enabled_ || findGroup(group) == nullptr)
        return refuseGroup(group);
    return refuse(inGroup("no link " + link, group));
}

bool LinkingManager::refuseObjectLink(const std::string& link)
{
    return refuse(enabled_ ? "no object link " + link : kNotActive);
}

// ---- group commands -------------------------------------------------------

bool LinkingManager::createGroup(const std::string& group, bool unidirectional, const std::vector<std::string>& paths)
{
    if (!enabled_)
        return refuse(kNotActive);
    if (groups_.count(group) != 0)
        return refuse("link group " + group + " exists");
    if (!isStorableLinkName(group))
        return refuse(unstorableName(group));
    if (placeHeld(kParameter, group, std::string()))
        return false;
    // A refused group is not kept, not even the part of it made before the
    // refusal.
    LinkGroup& made = *groups_.emplace(group, std::make_unique<LinkGroup>(root_, group, unidirectional)).first->second;
    for (const std::string& path : paths)
        if (!made.addParameter(path)) {
            // The reason has to be made before the erase, since it reads the group that the erase
            // destroys.
            refuse(refusedParameter(made, path));
            groups_.erase(group);
            return false;
        }
    // Nothing is stored here; the group's record goes out with the next store.
    if (tree_->addGroupNode(made))
        return true;
    groups_.erase(group);
    return refuse(kTreeRefused);
}

bool LinkingManager::deleteGroup(const std::string& group)
{
    if (!enabled_ || groups_.count(group) == 0)
        return refuseGroup(group);
    groups_.erase(group);
    if (!tree_->removeGroupNode(group))
        return refuse(kTreeRefused);
    // A group not stored yet has no folder to remove.
    std::list<std::string> folders;
    std::list<std::string> entries;
    // If the folders cannot be listed, the group is taken as stored, so the next listing decides:
    // a failure there is reported instead of leaving a folder behind unnoticed.
    const bool stored = !storage_->list(kParameter, std::string(), folders, true) ||
        std::find(folders.begin(), folders.end(), group) != folders.end();
    if (stored && !storage_->list(kParameter, group, entries, false))
        return refuse(kStorageRefused);
    std::vector<IPresetStorage::Change> removals;
    // The entries come from the storage and not from the group in memory, so the folder is emptied
    // of whatever it holds before it is removed itself.
    for (const std::string& entry : entries)
        removals.push_back({kParameter, group, entry, std::nullopt});
    if (stored)
        removals.push_back({kParameter, group, std::string(), std::nullopt});
    return storeChanged(std::move(removals)) || refuse(kStorageRefused);
}

bool LinkingManager::renameGroup(const std::string& group, const std::string& newName)
{
    if (!enabled_ || groups_.count(group) == 0)
        return refuseGroup(group);
    if (groups_.count(newName) != 0)
        return refuse("link group " + newName + " exists");
    if (!isStorableLinkName(newName))
        return refuse(unstorableName(newName));
    if (placeHeld(kParameter, newName, std::string()))
        return false;
    // Stored before the folder moves, so the folder holds every link's
    // text; a stop after the move leaves the group's record naming the
    // former name, which is read as the new one (a record is the one of
    // its place).
    if (!storeChanged())
        return refuse(kStorageRefused);
    // Extracting the map node changes the key without moving the group, so pointers to it, such as
    // those its links return from group(), stay valid. The key and the group's name have to be
    // changed together, as storeChanged files records under the key.
    auto node = groups_.extract(group);
    node.mapped()->setName(newName);
    node.key() = newName;
    groups_.insert(std::move(node));
    if (!storage_->renameGroupFolder(kParameter, group, newName))
        return refuse(kStorageRefused);
    // Records of the folder that did not load moved with it.
    const std::string from = kParameter + "/" + group;
    const std::string to = kParameter + "/" + newName;
    std::set<std::string> moved;
    // For a rename from A to B, "Parameter/A/x" begins with "Parameter/A/", and its rest from
    // position 11, "/x", is put behind "Parameter/B". The slash in the comparison keeps
    // "Parameter/AB/x" out. Without this step, placeHeld would look for the moved records at their
    // former place.
    for (const std::string& place : unread_)
        moved.insert(place.compare(0, from.size() + 1, from + "/") == 0 ? to + place.substr(from.size()) : place);
    unread_ = std::move(moved);
    if (!storeChanged())
        return refuse(kStorageRefused);
    return tree_->renameGroupNode(group, newName) || refuse(kTreeRefused);
}

bool LinkingManager::addGroupParameter(const std::string& group, const std::string& path)
{
    LinkGroup* g = enabled_ ? findGroup(group) : nullptr;
    if (g == nullptr)
        return refuseGroup(group);
    // The test for an existing path comes first, so that a path the group has is refused whatever
    // addParameter would make of it.
    if (g->findParameter(path) != nullptr || !g->addParameter(path))
        return refuse(refusedParameter(*g, path));
    return tree_->addParameterNode(*g, *g->findParameter(path)) || refuse(kTreeRefused);
}

bool LinkingManager::removeGroupParameter(const std::string& group, const std::string& path)
{
    LinkGroup* g = enabled_ ? findGroup(group) : nullptr;
    if (g == nullptr)
        return refuseGroup(group);
    LinkGroupParameter* p = g->findParameter(path);
    if (p == nullptr)
        return refuse(inGroup("no parameter " + path, group));
    // The node has to let go of the member first: once removeParameter has run, `p` and the link
    // it refers to must not be used through this pointer.
    if (p->link != nullptr && !removeMemberFromNode(*p->link, *p))
        return refuse(kTreeRefused);
    if (!g->removeParameter(path))
        return refuse(kTreeRefused);
    return tree_->removeParameterNode(group, path) || refuse(kTreeRefused);
}

// ---- parameter link commands ----------------------------------------------

bool LinkingManager::createParameterLink(const std::string& group, const std::string& link, std::uint32_t mode,
                                         const std::vector<std::string>& paths)
{
    LinkGroup* g = enabled_ ? findGroup(group) : nullptr;
    if (g == nullptr)
        return refuseGroup(group);
    if (g->findLink(link) != nullptr)
        return refuse(inGroup("link " + link + " exists", group));
    if (!isStorableLinkName(link))
        return refuse(unstorableName(link));
    if (placeHeld(kParameter, group, link))
        return false;
    // A throwaway link answers for the group's kind which modes it takes, so a wrong mode is
    // refused before the group is touched.
    if (!ParameterLink(root_, g, std::string()).validMode(mode))
        return refuse(inGroup("link mode " + std::to_string(mode) + " not allowed", group));
    // Every member is checked before anything changes: a refused link
    // leaves the group, its other links and the storage as they were.
    std::set<LinkGroupParameter*> members;
    for (const std::string& path : paths) {
        LinkGroupParameter* p = g->findParameter(path);
        if (p == nullptr)
            return refuse(inGroup("no parameter " + path, group));
        // Two equal paths lead to the same parameter object, so the set of pointers catches the
        // second one.
        if (!members.insert(p).second)
            return refuse("parameter " + path + " given twice");
    }
    if (!g->addLink(link, true))
        return refuse(kTreeRefused);
    ParameterLink* made = g->findLink(link);
    // Up to this point no member has been moved, so taking the new link out again restores the
    // group.
    if (made == nullptr || !made->changeType(static_cast<std::int32_t>(mode))) {
        g->removeLink(link);
        return refuse(kTreeRefused);
    }
    for (const std::string& path : paths) {
        LinkGroupParameter* p = g->findParameter(path);
        // A parameter is in one link at most. One that is already in link a leaves a's record and
        // node before it joins the new link.
        if (!releaseFromLink(*p) || !made->addParameter(p))
            return refuse(kTreeRefused);
    }
    // From here the same order as in buildTree applies: the node, then its mode, then its members.
    if (!tree_->addParameterLinkNode(*g, *made))
        return refuse(kTreeRefused);
    for (const std::string& path : paths)
        if (!tree_->setParameterNodeLink(group, link, path))
            return refuse(kTreeRefused);
    if (!applyLinkMode(*made))
        return refuse(kTreeRefused);
    for (const std::string& path : paths)
        if (!addMemberToNode(*made, *g->findParameter(path)))
            return refuse(kTreeRefused);
    return true;
}

bool LinkingManager::deleteParameterLink(const std::string& group, const std::string& link)
{
    LinkGroup* g = enabled_ ? findGroup(group) : nullptr;
    if (g == nullptr || g->findLink(link) == nullptr)
        return refuseLink(group, link);
    // The group lists its links, so its changed record and the removal of the link's text go out
    // in one batch. Apart, a stop between them could leave a listed link without a text, which
    // loadGroup would report.
    if (!g->removeLink(link) || !storeChanged({{kParameter, group, link, std::nullopt}}))
        return refuse(kStorageRefused);
    return tree_->removeParameterLinkNode(*g, link) || refuse(kTreeRefused);
}

bool LinkingManager::renameParameterLink(const std::string& group, const std::string& link, const std::string& newName)
{
    LinkGroup* g = enabled_ ? findGroup(group) : nullptr;
    if (g == nullptr)
        return refuseGroup(group);
    if (g->findLink(newName) != nullptr)
        return refuse(inGroup("link " + newName + " exists", group));
    if (g->findLink(link) == nullptr)
        return refuseLink(group, link);
    if (placeHeld(kParameter, group, newName))
        return false;
    // A taken new name and an unknown link were ruled out above, so a refusal here is put down to
    // the name itself.
    if (!g->renameLink(link, newName))
        return refuse(unstorableName(newName));
    // The link's text under its new name, the group's record listing it and
    // the old text's removal go to the storage as one batch.
    g->findLink(newName)->setDirty(true);
    if (!storeChanged({{kParameter, group, link, std::nullopt}}))
        return refuse(kStorageRefused);
    return tree_->renameParameterLinkNode(*g, link, newName) || refuse(kTreeRefused);
}

bool LinkingManager::enableLinkParameter(const std::string& group, const std::string& link, const std::string& path,
                                         bool enable)
{
    ParameterLink* l = enabled_ ? findLink(group, link) : nullptr;
    if (l == nullptr)
        return refuseLink(group, link);
    LinkGroupParameter* p = l->group()->findParameter(path);
    // The parameter is found through the group, so finding it does not yet mean that it is in this
    // link; the link itself has the last word.
    if (p == nullptr || !l->setParameterEnabled(p, enable))
        return refuse("parameter " + path + " is not in link " + link);
    return tree_->setParameterNodeEnabled(group, link, path, enable) || refuse(kTreeRefused);
}

bool LinkingManager::enableParameterLink(const std::string& group, const std::string& link, bool enable)
{
    ParameterLink* l = enabled_ ? findLink(group, link) : nullptr;
    if (l == nullptr)
        return refuseLink(group, link);
    l->setEnabled(enable);
    return tree_->setParameterLinkEnabled(group, link, enable) || refuse(kTreeRefused);
}

bool LinkingManager::addLinkParameter(const std::string& group, const std::string& link, const std::string& path,
                                      bool readOnly)
{
    LinkGroup* g = enabled_ ? findGroup(group) : nullptr;
    if (g == nullptr)
        return refuseGroup(group);
    if (readOnly && !g->isUnidirectional())
        return refuse("read-only members need a one-way group; link group " + group + " is two-way");
    ParameterLink* target = nullptr;
    // The word "none" in place of a link name means that the parameter is to be in no link.
    // `target` then stays null and the steps below only release it.
    if (link != kNone) {
        target = g->findLink(link);
        if (target == nullptr)
            return refuseLink(group, link);
    }
    LinkGroupParameter* p = g->findParameter(path);
    if (p == nullptr)
        return refuse(inGroup("no parameter " + path, group));
    // This also covers "none" for a parameter that is in no link, as both pointers are null then.
    if (p->link == target)
        return true;
    if (!releaseFromLink(*p))
        return refuse(kTreeRefused);
    // Set after the release and before addMemberToNode, which hands this flag to the one-way node.
    p->readOnly = readOnly;
    if (target != nullptr && (!target->addParameter(p) || !addMemberToNode(*target, *p)))
        return refuse(kTreeRefused);
    return tree_->setParameterNodeLink(group, link, path) || refuse(kTreeRefused);
}

bool LinkingManager::removeLinkParameter(const std::string& group, const std::string& link, const std::string& path)
{
    ParameterLink* l = enabled_ ? findLink(group, link) : nullptr;
    if (l == nullptr)
        return refuseLink(group, link);
    LinkGroupParameter* p = l->group()->findParameter(path);
    // Only the membership ends. The parameter stays in its group, which is why `p` can still be
    // used for the node and the tree below.
    if (p == nullptr || !l->removeParameter(p))
        return refuse("parameter " + path + " is not in link " + link);
    if (!removeMemberFromNode(*l, *p))
        return refuse(kTreeRefused);
    return tree_->clearParameterNodeLink(group, link, path) || refuse(kTreeRefused);
}

bool LinkingManager::changeParameterLinkType(const std::string& group, const std::string& link, std::uint32_t mode)
{
    ParameterLink* l = enabled_ ? findLink(group, link) : nullptr;
    if (l == nullptr)
        return refuseLink(group, link);
    // The record decides whether the mode is allowed, and its new type is what applyLinkMode
    // reads, so it has to change first. The tree is told last.
    if (!l->changeType(static_cast<std::int32_t>(mode)))
        return refuse(inGroup("link mode " + std::to_string(mode) + " not allowed", group));
    if (!applyLinkMode(*l))
        return refuse(kTreeRefused);
    return tree_->setParameterLinkType(group, link, mode) || refuse(kTreeRefused);
}

// ---- object link commands -------------------------------------------------

namespace {

std::string objectTypeRefused(std::uint32_t type) { return "object link type " + std::to_string(type) + " not allowed"; }

// Why an object link refused a path: it names no object, or the link has it.
std::string refusedObject(const ObjectLink& link, const std::string& path)
{
    if (link.objects().count(path) != 0)
        return "object " + path + " exists in object link " + link.name();
    return "no object " + path;
}

} // namespace

bool LinkingManager::createObjectLink(const std::string& link, std::uint32_t type,
                                      const std::vector<std::string>& paths)
{
    if (!enabled_)
        return refuse(kNotActive);
    if (objectLinks_.count(link) != 0)
        return refuse("object link " + link + " exists");
    if (!isStorableLinkName(link))
        return refuse(unstorableName(link));
    if (placeHeld(kObject, std::string(), link))
        return false;
    // Filed only once its type and objects are taken: a refused link is
    // neither kept nor stored.
    auto candidate = std::make_unique<ObjectLink>(root_, link);
    if (!candidate->changeType(static_cast<std::int32_t>(type)))
        return refuse(objectTypeRefused(type));
    // Each path is added to the candidate at once, so a path given twice is refused at its second
    // turn. The candidate is then dropped with the function, and neither the map nor the tree has
    // seen it.
    for (const std::string& path : paths)
        if (!candidate->addObject(path))
            return refuse(refusedObject(*candidate, path));
    ObjectLink& made = *objectLinks_.emplace(link, std::move(candidate)).first->second;
    if (!tree_->addObjectLinkNode(made) || !hasObjectLinkNode(made))
        return refuse(kTreeRefused);
    for (const std::string& path : paths)
        if (!addObjectToNode(made, path))
            return refuse(kTreeRefused);
    return true;
}

bool LinkingManager::deleteObjectLink(const std::string& link)
{
    if (!enabled_ || objectLinks_.count(link) == 0)
        return refuseObjectLink(link);
    objectLinks_.erase(link);
    // If the storage refuses, the link is already out of memory, but its removal stays pending and
    // goes with the next batch.
    if (!storeChanged({{kObject, std::string(), link, std::nullopt}}))
        return refuse(kStorageRefused);
    return tree_->removeObjectLinkNode(link) || refuse(kTreeRefused);
}

bool LinkingManager::renameObjectLink(const std::string& link, const std::string& newName)
{
    if (!enabled_ || objectLinks_.count(link) == 0)
        return refuseObjectLink(link);
    if (objectLinks_.count(newName) != 0)
        return refuse("object link " + newName + " exists");
    if (!isStorableLinkName(newName))
        return refuse(unstorableName(newName));
    if (placeHeld(kObject, std::string(), newName))
        return false;
    auto node = objectLinks_.extract(link);
    node.mapped()->setName(newName);
    // Without the flag the batch would hold only the removal of the old entry, and the link would
    // have no text under its new name until it changed again.
    node.mapped()->setDirty(true);
    node.key() = newName;
    objectLinks_.insert(std::move(node));
    if (!storeChanged({{kObject, std::string(), link, std::nullopt}}))
        return refuse(kStorageRefused);
    return tree_->renameObjectLinkNode(link, newName) || refuse(kTreeRefused);
}

bool LinkingManager::enableObjectLink(const std::string& link, bool enable)
{
    ObjectLink* l = enabled_ ? findObjectLink(link) : nullptr;
    if (l == nullptr)
        return refuseObjectLink(link);
    l->setEnabled(enable);
    return tree_->setObjectLinkEnabled(link, enable) || refuse(kTreeRefused);
}

bool LinkingManager::addLinkObject(const std::string& link, const std::string& path)
{
    ObjectLink* l = enabled_ ? findObjectLink(link) : nullptr;
    if (l == nullptr)
        return refuseObjectLink(link);
    // The record is asked first, because it knows which paths exist and which it has; the node
    // only follows.
    if (!l->addObject(path))
        return refuse(refusedObject(*l, path));
    return addObjectToNode(*l, path) || refuse(kTreeRefused);
}

bool LinkingManager::removeLinkObject(const std::string& link, const std::string& path)
{
    ObjectLink* l = enabled_ ? findObjectLink(link) : nullptr;
    if (l == nullptr)
        return refuseObjectLink(link);
    if (!l->removeObject(path))
        return refuse("object " + path + " is not in object link " + link);
    auto* node = dynamic_cast<POLinkObject*>(l->node());
    return (node != nullptr && node->removeMember(path)) || refuse(kTreeRefused);
}

bool LinkingManager::changeObjectLinkType(const std::string& link, std::uint32_t type)
{
    ObjectLink* l = enabled_ ? findObjectLink(link) : nullptr;
    if (l == nullptr)
        return refuseObjectLink(link);
    if (!l->changeType(static_cast<std::int32_t>(type)))
        return refuse(objectTypeRefused(type));
    // An object link's node takes no mode of its own here, unlike that of a parameter link. It
    // only has to be there, and the type goes to the tree.
    if (!hasObjectLinkNode(*l))
        return refuse(kTreeRefused);
    return tree_->setObjectLinkType(link, type) || refuse(kTreeRefused);
}

} // namespace XModel

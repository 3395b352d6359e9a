#pragma once

#include "Laws/ControlLawBase.h"
#include "Types/Export.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace XModel {

class LibContext;

// The laws of a root library context by their full names, compared
// bytewise. The registry owns every law; definitions and parameters hold
// plain references. A law replaced under its name stays alive until the
// registry is cleared or destroyed, so a definition that resolved the old
// law never points at a freed one; later lookups get the new law.
//
// Thread contract: filled by one thread while its context is created;
// lookups afterwards may run on any thread while nobody registers or
// clears. Nothing is locked.
class XMODEL_API ControlLawRegistry {
public:
    static constexpr const char* kBuiltInPrefix = "velmor.common.";
    static constexpr std::size_t kBuiltInCount = 83;

    ControlLawRegistry();
    ControlLawRegistry(const ControlLawRegistry&) = delete;
    ControlLawRegistry& operator=(const ControlLawRegistry&) = delete;
    ~ControlLawRegistry();

    // Takes the law; a law the name held before is retired, not destroyed.
    // A null law registers nothing.
    void registerLaw(std::unique_ptr<ControlLawBase> law, const std::string& name);
    // The law registered under exactly this name; BadParameterTypeException
    // "Parameter type missmatch. Parameter name = " and the name otherwise.
    ControlLawBase& find(std::string_view name) const;
    bool contains(std::string_view name) const;
    // When filled: destroys every law, retired ones included, and empties
    // the map. Either way the registry is no longer filled.
    void clear();
    // Registers the 83 built-in laws once; later calls change nothing.
    void registerBuiltInLaws(LibContext* owner = nullptr);

    bool isFilled() const { return filled_; }
    LibContext* owner() const { return owner_; }
    std::size_t size() const { return laws_.size(); }
    std::size_t retiredCount() const { return retired_.size(); }
    std::vector<std::string> names() const;

private:
    std::map<std::string, std::unique_ptr<ControlLawBase>, std::less<>> laws_;
    std::vector<std::unique_ptr<ControlLawBase>> retired_;
    LibContext* owner_ = nullptr;
    bool filled_ = false;
};

} // namespace XModel

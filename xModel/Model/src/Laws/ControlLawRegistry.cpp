/*
 * Keeps laws by name and fills itself from tables of rows. registerBuiltInLaws passes the built-in
 * rows to registerLawRows, which makes each law, applies the row's settings and hands it over
 * through registerLaw. The filled flag guards against a second fill and decides whether clear
 * destroys anything.
 */
#include "Laws/ControlLawRegistry.h"

#include "Exceptions/ModelExceptions.h"
#include "Laws/BuiltInControlLaws.h"
#include "Laws/LawTable.h"

namespace XModel {

ControlLawRegistry::ControlLawRegistry() = default;

ControlLawRegistry::~ControlLawRegistry() = default;

void ControlLawRegistry::registerLaw(std::unique_ptr<ControlLawBase> law, const std::string& name)
{
    if (!law)
        return;
    auto it = laws_.find(name);
    if (it == laws_.end()) {
        laws_.emplace(name, std::move(law));
        return;
    }
    // The old law must move out before the assignment below, which would otherwise destroy it
    // while callers still hold references from find.
    retired_.push_back(std::move(it->second));
    it->second = std::move(law);
}

ControlLawBase& ControlLawRegistry::find(std::string_view name) const
{
    const auto it = laws_.find(name);
    if (it == laws_.end())
        throw BadParameterTypeException(std::string(name));
    return *it->second;
}

bool ControlLawRegistry::contains(std::string_view name) const
{
    return laws_.find(name) != laws_.end();
}

void ControlLawRegistry::clear()
{
    if (filled_) {
        laws_.clear();
        retired_.clear();
    }
    filled_ = false;
}

void ControlLawRegistry::registerBuiltInLaws(LibContext* owner)
{
    // Returning here also keeps the owner of the first call.
    if (filled_)
        return;
    owner_ = owner;
    registerLawRows(*this, kBuiltInPrefix, builtInLawRows());
    // Set last, so a fill that throws midway does not count as done.
    filled_ = true;
}

std::vector<std::string> ControlLawRegistry::names() const
{
    std::vector<std::string> out;
    out.reserve(laws_.size());
    for (const auto& entry : laws_)
        out.push_back(entry.first);
    return out;
}

void registerLawRows(ControlLawRegistry& registry, const std::string& prefix, const std::vector<LawRow>& rows)
{
    for (const LawRow& row : rows) {
        std::unique_ptr<ControlLawBase> law = row.make();
        const LawRow::Settings& s = row.settings;
        // A negative precision means the row leaves the law's own precision alone.
        if (s.precision >= 0)
            law->numberFormat().precision = s.precision;
        if (s.keepZeros)
            law->numberFormat().setStripZeros(false);
        // Number marks go in before text marks, so a row with both lists its numbers first.
        for (double mark : s.marks)
            law->appendScaleMark(mark);
        std::vector<AnyValue> texts;
        for (const std::string& text : s.markTexts)
            texts.emplace_back(MString(text));
        law->addScaleMarks(texts);
        registry.registerLaw(std::move(law), row.prefixed ? prefix + row.word : row.word);
    }
}

} // namespace XModel

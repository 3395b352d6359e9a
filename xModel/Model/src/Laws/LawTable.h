#pragma once

#include "Laws/ControlLawBase.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

class ControlLawRegistry;

// One row of a table of laws to register: the word after the table's
// prefix (or the whole name), how to build the law, and the settings
// applied to it afterwards.
struct LawRow {
    using Make = std::unique_ptr<ControlLawBase> (*)();

    struct Settings {
        // Precision of the law's number format; negative keeps the default.
        int precision = -1;
        // Clears StripZeros, so that "3.00" keeps its zeros.
        bool keepZeros = false;
        // Display values appended as Float32 marks.
        std::vector<double> marks;
        // Texts appended as text marks.
        std::vector<std::string> markTexts;

        Settings withPrecision(int p) &&
        {
            precision = p;
            return std::move(*this);
        }
        Settings zerosKept() &&
        {
            keepZeros = true;
            return std::move(*this);
        }
        Settings withMarks(std::vector<double> m) &&
        {
            marks = std::move(m);
            return std::move(*this);
        }
        Settings withMarkTexts(std::vector<std::string> t) &&
        {
            markTexts = std::move(t);
            return std::move(*this);
        }
    };

    std::string word;
    bool prefixed;
    Make make;
    Settings settings;
};

// Builds each row's law in order, applies its settings and registers it
// under prefix + word (or word alone).
void registerLawRows(ControlLawRegistry& registry, const std::string& prefix, const std::vector<LawRow>& rows);

} // namespace XModel

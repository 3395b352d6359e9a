#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

#include <string>
#include <vector>

namespace XModel {

// A switch whose two states have names: the first text names false, the
// second true ("Off"/"On", "UnMuted"/"Muted"). Names are read back ignoring
// case; other texts as the plain Boolean law reads them.
class XMODEL_API OnOffControlLaw : public ControlLaw<bool> {
public:
    explicit OnOffControlLaw(std::vector<std::string> texts);

    // An exact name selects its state before the case-blind rules apply.
    AnyValue textToAnyValue(const std::string& text) const override;
    std::string valueToText(const bool& value, const bool& lo, const bool& hi, bool useMinOut, bool useMaxOut,
                            const ControlLawStringFormat& format) const override;
    bool textToValue(const std::string& text) const override;
};

} // namespace XModel

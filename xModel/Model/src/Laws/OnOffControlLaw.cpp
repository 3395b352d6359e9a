/*
 * Maps two state names to a Boolean and back. The names live in enumTexts_, which the constructor
 * fills and the three conversion methods read; with fewer than two names the law falls back to its
 * own On and Off words.
 */
#include "Laws/OnOffControlLaw.h"

#include "Laws/UnitSets.h"
#include "Values/ValueText.h"

namespace XModel {

namespace {

// Takes copies because makeLower changes its argument in place.
bool equalIgnoringCase(std::string a, std::string b)
{
    makeLower(a);
    makeLower(b);
    return a == b;
}

} // namespace

OnOffControlLaw::OnOffControlLaw(std::vector<std::string> texts) : ControlLaw<bool>(UnitsNone(), false, true)
{
    for (const std::string& text : texts) {
        addEnumText(text);
        // Read with the names added so far, as the law will read it later.
        scaleMarks_.emplace_back(textToValue(text));
    }
}

AnyValue OnOffControlLaw::textToAnyValue(const std::string& text) const
{
    // Index 0 means false and a later index true.
    for (std::size_t i = 0; i < enumTexts_.size(); ++i)
        if (enumTexts_[i] == text)
            return AnyValue(i != 0);
    return AnyValue(textToValue(text));
}

std::string OnOffControlLaw::valueToText(const bool& value, const bool&, const bool&, bool, bool,
                                         const ControlLawStringFormat&) const
{
    if (enumTexts_.size() < 2)
        return value ? "On" : "Off";
    return value ? enumTexts_[1] : enumTexts_[0];
}

bool OnOffControlLaw::textToValue(const std::string& text) const
{
    // The same limit of two names as in valueToText, so a shown text reads back to its state.
    const bool named = enumTexts_.size() >= 2;
    if (equalIgnoringCase(text, named ? enumTexts_[0] : "off"))
        return false;
    if (equalIgnoringCase(text, named ? enumTexts_[1] : "on"))
        return true;
    bool value = false;
    parseValue(value, text);
    return value;
}

} // namespace XModel

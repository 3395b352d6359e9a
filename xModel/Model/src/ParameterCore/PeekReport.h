#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <string>

namespace XModel {

// What a preview would store: ok tells whether a candidate exists (and,
// for previews that need it, whether the reader may see the parameter).
// Without a candidate the value is a default AnyValue.
struct PeekResult {
    bool ok = false;
    AnyValue value;
};

// A candidate described through the parameter's control law; all zero and
// empty when there is none.
struct PeekReport {
    double normalized = 0.0;
    double number = 0.0;
    std::string text;
    bool valid = false;
};

template <class T>
class Parameter;

// The candidate as a position between the parameter's limits, a number and
// a text, through the parameter's control law. Numeric types convert the
// candidate's double to T first (the 8- and 16-bit types keep the low bits
// of a 32-bit truncation, the unsigned 32-bit type those of a 64-bit one);
// the others report only a text.
template <class T>
PeekReport makePeekReport(const Parameter<T>& parameter, const PeekResult& candidate);

} // namespace XModel

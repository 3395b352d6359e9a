#pragma once

#include <string>

namespace XModel {
template <class T>
class ControlLaw;
}

// The texts, unit words and steps of duration laws, shared by the built-in
// duration law and the platform's duration laws. A duration law keeps its
// value in minutes (kind 0), seconds (1) or milliseconds (2).
namespace XModel::durationrules {

enum Unit : int { Minutes = 0, Seconds = 1, Milliseconds = 2, Microseconds = 3 };

// The text of a display value in the largest unit in which it has a whole
// part: "1.50 s", "250.00 ms", "500.00 us"; other kinds give "0.00 s".
// `number` prints each number.
std::string text(double v, int kind, std::string (*number)(double));

// A text read as a number and an optional unit word.
struct Reading {
    enum Outcome { Number, WithUnit, Invalid } outcome = Invalid;
    double number = 0.0;
    int unit = Seconds;
    // Why the text did not read, for the log.
    std::string reason;
};

// A leading number (as strtod reads it) and, when a letter follows, a unit
// word: any prefix of "mins", "secs", "msecs", "usecs", or of "millisecs"
// and "microsecs" with at least five letters. A blank text, a text without
// a number, a number out of range and an unknown word are Invalid.
Reading read(const std::string& text);

// Factor from the unit of a reading to the law's kind.
double factor(int unit, int kind);
float factorFloat(int unit, int kind);

// count steps of the step; with step 0 by the ratio of the range's ends,
// twenty steps across it.
float step(int count, float step, float lo, float hi, float value);

// A text read as a duration in the unit of the kind; one that does not read
// is reported and read by the law's generic parser instead.
float readFloat(const std::string& text, int kind, const ControlLaw<float>& law);
double readDouble(const std::string& text, int kind, const ControlLaw<double>& law);

// The "Invalid [text] = number" line, on the library's log.
void reportInvalid(const std::string& text, const Reading& reading, double fallback);

} // namespace XModel::durationrules

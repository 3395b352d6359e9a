#pragma once

// The summaries the hand-run benchmarks print: a share of the way up a set of
// samples, and the middle of one figure over several rounds.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchfig {

// The sample `share` of the way up (0.5 the
// median, 0.99 the 99th percentile); 0 when there are none.
inline double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size()));
    return values[std::min(index, values.size() - 1)];
}

// The middle value of one field over the rounds.
template <class Figures, class Field>
Field MiddleOf(std::vector<Figures> rounds, Field Figures::*field)
{
    std::sort(rounds.begin(), rounds.end(), [field](const Figures& a, const Figures& b) { return a.*field < b.*field; });
    return rounds[rounds.size() / 2].*field;
}

} // namespace benchfig

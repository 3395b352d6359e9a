#pragma once

// Values at the positions 0..size-1, all 0 at first, that take additions
// over ranges and tell their largest value; both in time logarithmic in the
// size. A position's own value is the sum of the additions over the ranges
// that hold it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace XModel {

class RangeMaxTree {
public:
    explicit RangeMaxTree(std::size_t size = 0) : size_(size), added_(2 * leavesFor(size), 0), largest_(added_) {}

    std::size_t size() const { return size_; }
    // Adds `delta` to every position from `first` to `last`, both included.
    // std::out_of_range for a range that is empty or leaves the positions.
    void add(std::size_t first, std::size_t last, std::int64_t delta)
    {
        if (first > last || last >= size_)
            throw std::out_of_range("range add outside the positions");
        add(1, 0, leaves() - 1, first, last, delta);
    }
    // The largest value of any position; 0 without positions.
    std::int64_t largest() const { return size_ == 0 ? 0 : largest_[1]; }

private:
    static std::size_t leavesFor(std::size_t size)
    {
        std::size_t leaves = 1;
        while (leaves < size)
            leaves *= 2;
        return leaves;
    }
    std::size_t leaves() const { return added_.size() / 2; }

    // Each tree node keeps what was added to its whole range and the largest
    // value below it counting that; positions past the size stay at the
    // smallest value so that they never count.
    void add(std::size_t node, std::size_t low, std::size_t high, std::size_t first, std::size_t last,
             std::int64_t delta)
    {
        if (first <= low && high <= last) {
            added_[node] += delta;
            largest_[node] += delta;
            return;
        }
        const std::size_t middle = low + (high - low) / 2;
        if (first <= middle)
            add(2 * node, low, middle, first, last, delta);
        if (last > middle)
            add(2 * node + 1, middle + 1, high, first, last, delta);
        largest_[node] = added_[node] + std::max(valueOf(2 * node, low), valueOf(2 * node + 1, middle + 1));
    }
    // A child's largest value, none for a subtree wholly past the size.
    std::int64_t valueOf(std::size_t child, std::size_t low) const { return low >= size_ ? kNothing : largest_[child]; }

    static constexpr std::int64_t kNothing = INT64_MIN / 4;
    std::size_t size_;
    std::vector<std::int64_t> added_;
    std::vector<std::int64_t> largest_;
};

} // namespace XModel

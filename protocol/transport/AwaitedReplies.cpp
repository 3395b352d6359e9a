#include "transport/AwaitedReplies.h"

#include <algorithm>

namespace Quintrel {

void AwaitedReplies::Sent(std::string_view word)
{
    if (word.empty())
        return;
    auto it = std::find_if(_words.begin(), _words.end(), [&](const Word& w) { return w.word == word; });
    if (it != _words.end()) {
        it->count = std::min(it->count + 1, MaxCount);
        // Moved to the back: a word asked for again is the newest.
        std::rotate(it, it + 1, _words.end());
        return;
    }
    if (_words.size() >= MaxWords)
        _words.erase(_words.begin());
    _words.push_back(Word{std::string(word), 1});
}

bool AwaitedReplies::Answer(std::string_view word)
{
    auto it = std::find_if(_words.begin(), _words.end(), [&](const Word& w) { return w.word == word; });
    if (it == _words.end())
        return false;
    if (--it->count == 0)
        _words.erase(it);
    return true;
}

uint32_t AwaitedReplies::Pending(std::string_view word) const
{
    auto it = std::find_if(_words.begin(), _words.end(), [&](const Word& w) { return w.word == word; });
    return it == _words.end() ? 0 : it->count;
}

} // namespace Quintrel

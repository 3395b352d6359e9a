#pragma once

#include "Storage/PresetStorage.h"

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A storage over another whose chosen write, or read, fails: only that one
// (a passing fault), or it and every later one (a storage gone for good)
// until healed.
class FaultyStorage final : public IPresetStorage {
public:
    enum class Call { Write, Read };
    explicit FaultyStorage(IPresetStorage& inner) : inner_(&inner) {}

    void failFrom(Call call, int nth, bool lasting)
    {
        call_ = call;
        count_ = 0;
        failAt_ = nth;
        lasting_ = lasting;
        failed = false;
    }
    void heal() { failAt_ = 0; }
    bool failed = false;

    bool read(const std::string& t, const std::string& g, const std::string& n, std::string& text) override
    {
        return !fails(Call::Read) && inner_->read(t, g, n, text);
    }
    bool write(const std::string& t, const std::string& g, const std::string& n, const std::string& text) override
    {
        return !fails(Call::Write) && inner_->write(t, g, n, text);
    }
    bool remove(const std::string& t, const std::string& g, const std::string& n) override
    {
        return inner_->remove(t, g, n);
    }
    bool rename(const std::string& t, const std::string& g, const std::string& n, const std::string& to) override
    {
        return inner_->rename(t, g, n, to);
    }
    bool exists(const std::string& t, const std::string& g, const std::string& n) override
    {
        return inner_->exists(t, g, n);
    }
    bool list(const std::string& t, const std::string& g, std::list<std::string>& out, bool folders) override
    {
        return inner_->list(t, g, out, folders);
    }
    bool removeGroupFolder(const std::string& t, const std::string& g) override
    {
        return inner_->removeGroupFolder(t, g);
    }
    bool renameGroupFolder(const std::string& t, const std::string& g, const std::string& to) override
    {
        return inner_->renameGroupFolder(t, g, to);
    }
    // A batch that writes is one write: all of it fails, or the inner
    // storage takes it; one of removals only is no write.
    bool apply(const std::vector<Change>& changes) override
    {
        const bool writes =
            std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.text.has_value(); });
        return !(writes && fails(Call::Write)) && inner_->apply(changes);
    }
    // The inner storage replaces its content its own way, the faults applying
    // to what it is given to empty and to fill (its new content, when that
    // is a storage of its own).
    bool replaceContent(const ContentStep& empty, const ContentStep& fill) override
    {
        IPresetStorage* const kept = inner_;
        const auto through = [&](const ContentStep& step) {
            return [&, kept](IPresetStorage& into) {
                inner_ = &into;
                const bool done = step(*this);
                inner_ = kept;
                return done;
            };
        };
        return kept->replaceContent(through(empty), through(fill));
    }

private:
    bool fails(Call call)
    {
        if (failAt_ == 0 || call != call_)
            return false;
        ++count_;
        if (count_ != failAt_ && !(lasting_ && count_ > failAt_))
            return false;
        failed = true;
        return true;
    }

    IPresetStorage* inner_;
    Call call_ = Call::Write;
    int count_ = 0;
    int failAt_ = 0;
    bool lasting_ = false;
};

} // namespace XModel::testsupport

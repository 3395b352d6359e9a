/*
 * Interprets text commands against a fixture model and collects the replies as lines. A line is
 * split into words, an exit ends the session, and all else is run as verb, path and optional
 * value; exceptions from the model become error lines, so the session carries on. Replies and the
 * console's own output callback append to the same list, which the caller empties between
 * commands.
 */
#include "Console/testsupport/ZConsoleSession.h"

#include "Console/QuintrelDescriptorWriter.h"
#include "Console/QuintrelPathUtils.h"
#include "Exceptions/XModelException.h"

#include <algorithm>

namespace XModel::testsupport {

namespace {

// Words separated by blanks; no regular expression meets the line.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // A carriage return counts as a blank, so "get  /a\r" gives just "get" and "/a".
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool has(const std::vector<std::string>& words, const char* word)
{
    // The search starts after verb and path, so an option word in the path's place is taken as the
    // path. The min keeps the start within the list when there are fewer than two words.
    return std::find(words.begin() + std::min<std::size_t>(words.size(), 2), words.end(), word) != words.end();
}

} // namespace

ZConsoleSession::ZConsoleSession() : console_(fixture_.model(), false)
{
    fixture_.mixer.bindDeviceAbstraction(0, "mix", &da_, false);
    console_.setOption8(true);
    // The callback captures this, so the session must stay at its address while the console can
    // still call it. One trailing line feed is dropped so that entries look like the direct
    // replies.
    console_.setOutputFunction([this](const std::string& line) {
        output_.push_back(line.empty() || line.back() != '\n' ? line : line.substr(0, line.size() - 1));
    });
}

std::vector<std::string> ZConsoleSession::takeOutput()
{
    std::vector<std::string> out;
    out.swap(output_);
    return out;
}

bool ZConsoleSession::handle(const std::string& line)
{
    // A line of exactly 4096 bytes is still run; a longer one is answered with an error and the
    // session goes on.
    if (line.size() > kMaxLine) {
        output_.push_back("error: line too long");
        return true;
    }
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty())
        return true;
    if (console_.parseVerb(words[0]) == kVerbExit)
        return false;
    try {
        run(words);
    } catch (const std::exception& e) {
        // The model's texts may carry a location after a line feed.
        const std::string text = e.what();
        // Without a line feed, find returns npos and substr keeps the whole text.
        output_.push_back("error: " + text.substr(0, text.find('\n')));
    }
    return true;
}

void ZConsoleSession::run(const std::vector<std::string>& words)
{
    const std::string path = words.size() > 1 ? words[1] : "/";
    const std::string value = words.size() > 2 ? words[2] : "";
    if (words[0] == "descriptor") {
        QuintrelPathUtils utils(fixture_.device);
        QuintrelDescriptorWriter writer(fixture_.context.get(), has(words, "nows"), has(words, "use_"));
        // Kind 2 is a parameter; every other kind goes to findObject, and a refusal there ends up
        // as an error line in handle.
        if (utils.getPathKind(path) == 2)
            writer.writeParameter(utils.findParameter(path));
        else
            writer.writeObject(utils.findObject(path), kAdministratorAddress);
        std::string text;
        writer.toString(text);
        // Drops the final character of the text; the empty case is tested so that the size can't
        // wrap below zero.
        output_.push_back(text.substr(0, text.size() - (text.empty() ? 0 : 1)));
        return;
    }
    // The path is resolved before the verb is examined, so a bad path is reported even when the
    // verb is unknown too. Without a path word this is the root, "/".
    console_.resolvePath(path, path_);
    ConsolePathElement& last = path_.last();
    if (words[0] == "flush") {
        last.flushSubscription();
        return;
    }
    switch (console_.parseVerb(words[0])) {
    case kVerbLs: {
        std::vector<std::string> names;
        std::vector<std::string> values;
        last.list(names, values);
        for (std::size_t i = 0; i < names.size(); ++i)
            output_.push_back(values[i].empty() ? names[i] : names[i] + " " + values[i]);
        return;
    }
    case kVerbGet: {
        std::string text;
        last.getValueText(path, false, text, value);
        output_.push_back(std::string(console_.verbWord(kVerbGetReply)) + " " + path + " " + text);
        return;
    }
    case kVerbSet:
        output_.push_back(last.setFromText(value, value.empty() ? "" : "string") ? "ok" : "unchanged");
        return;
    case kVerbBump:
        output_.push_back(last.bumpFromText(value) ? "ok" : "unchanged");
        return;
    case kVerbSub:
    case kVerbSubt:
        // Both subscribe verbs share this branch and differ only in the flag; the reply uses the
        // plain verb's word for either.
        last.subscribe(path, console_.parseVerb(words[0]) == kVerbSubt, "");
        output_.push_back(std::string(console_.verbWord(kVerbSub)) + " " + path);
        return;
    case kVerbUnsub:
        last.unsubscribe();
        return;
    default:
        output_.push_back("error: unknown verb " + words[0]);
        return;
    }
}

} // namespace XModel::testsupport

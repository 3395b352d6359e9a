// Feeds arbitrary received lines through what the receiver does with them:
// the routing header, the command-word lookup and the body readers of every
// message class, then writes the message back. Nothing may crash or throw,
// and a line written from received input must stay one line.

#include "messages/AsciiCase.h"
#include "messages/BlockTransfer.h"
#include "messages/JsonFormat.h"
#include "messages/Message.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageParameter.h"
#include "messages/MultiSetGetWorker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

void CheckOneLine(const std::string& written, bool inputHasLineBreak)
{
    if (!inputHasLineBreak && written.find_first_of("\r\n") != std::string::npos)
        std::abort();
}

void ExerciseMessage(Quintrel::Message& message, const std::string& body, bool isRequest, bool inputHasLineBreak)
{
    std::string error;
    const bool ok = message.FromNetworkFormat(isRequest, body, error);
    if (!ok && error.empty() && message.CommandName() != "disco")
        std::abort(); // every refusal but the documented disco one names its reason
    CheckOneLine(message.ToNetworkFormat(true), inputHasLineBreak);
    CheckOneLine(message.ToNetworkFormat(false), inputHasLineBreak);
    for (const auto& parameter : message.GetParameters())
        (void)parameter.ParameterValue(0);
    for (const auto& name : message.AllParameterNames())
        (void)message.GetParamValue(name.c_str());
}

// The multi-parameter words read most request bodies without a JSON tree:
// the entries (or the refusal) must be those of the JSON reader.
void CompareWithJsonReader(const Quintrel::Message& message, const std::string& body, bool isRequest)
{
    const auto* worker = dynamic_cast<const Quintrel::MultiSetGetWorker*>(&message);
    if (worker == nullptr || !isRequest)
        return;
    std::unique_ptr<Quintrel::MultiSetGetWorker> direct(worker->Factory());
    std::unique_ptr<Quintrel::MultiSetGetWorker> general(worker->Factory());
    std::string directError;
    std::string generalError;
    std::string withoutHeader = body;
    if (!body.empty() && body[0] == '[') {
        Quintrel::MessageForwardInfo scratch;
        withoutHeader = scratch.PullHeader(body);
    }
    if (direct->FromNetworkFormat(true, body, directError) !=
            general->FromJsonBody(true, withoutHeader, generalError) ||
        directError != generalError)
        std::abort();
    const auto& left = direct->GetValues();
    const auto& right = general->GetValues();
    if (left.size() != right.size())
        std::abort();
    for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || l->second.size() != r->second.size())
            std::abort();
        for (size_t i = 0; i < l->second.size(); ++i) {
            const auto& a = l->second[i];
            const auto& b = r->second[i];
            if (a.path != b.path || a.name != b.name || a.format != b.format || a.type != b.type ||
                a.error != b.error || a.isFlags != b.isFlags || a.writeOnly != b.writeOnly || !(a.value == b.value) ||
                a.value.type() != b.value.type())
                std::abort();
        }
    }
}

// A view read takes the body as it stands on its line and cuts it at its
// "\r" itself (a block's text in the same pass that looks for quotes and
// escapes): it must hold and refuse what the copying read of the cut body
// holds and refuses.
void CompareViewWithCutBody(const Quintrel::Message& message, const std::string& text, bool isRequest)
{
    std::unique_ptr<Quintrel::Message> viewed(message.Instantiate());
    std::unique_ptr<Quintrel::Message> copied(message.Instantiate());
    std::string viewError;
    std::string copyError;
    if (viewed->FromNetworkView(isRequest, text, viewError) !=
            copied->FromNetworkFormat(isRequest, std::string(Quintrel::BodyBeforeReturn(text)), copyError) ||
        viewError != copyError)
        std::abort();
    const auto left = viewed->GetParameters();
    const auto right = copied->GetParameters();
    if (left.size() != right.size())
        std::abort();
    const auto value = [](const Quintrel::MessageParameter& p) {
        const char* text = p.ParameterValue(0);
        return std::string(text ? text : "");
    };
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i].ParameterName() != right[i].ParameterName() || value(left[i]) != value(right[i]))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const bool hasLineBreak = line.find_first_of("\r\n") != std::string::npos;

    // Routing header, as the receiver reads and forwards it.
    Quintrel::MessageForwardInfo info;
    std::string rest = info.PullHeader(line);
    {
        Quintrel::MessageForwardInfo copy = info;
        std::string next;
        copy.TransitionTargetToSource(next);
        (void)copy.GetSource();
        copy.ReversePaths();
        copy.SetDeviceName(copy.ImmediateDestination());
        std::ostringstream out;
        copy.PutHeader(out, false, "x");
    }

    // Reply marker and command word.
    bool isRequest = true;
    if (!rest.empty() && rest[0] == '@') {
        isRequest = false;
        rest.erase(0, 1);
    }
    const auto blank = rest.find(' ');
    const std::string word = rest.substr(0, blank);
    const std::string body = blank == std::string::npos ? std::string() : rest.substr(blank + 1);

    const auto& map = Quintrel::MessageFactoryMap::Map();
    if (auto known = std::unique_ptr<Quintrel::Message>(Quintrel::MessageFactoryMap::Create(word))) {
        known->SetMessageForwardInfo(info);
        ExerciseMessage(*known, body, isRequest, hasLineBreak);
        CompareWithJsonReader(*known, body, isRequest);
        CompareViewWithCutBody(*known, body, isRequest);
    } else if (!map.empty()) {
        // Unknown words still reach one class chosen by the input, so that
        // every body reader sees arbitrary bodies.
        auto it = map.begin();
        std::advance(it, static_cast<long>(size % map.size()));
        std::unique_ptr<Quintrel::Message> chosen(it->second());
        ExerciseMessage(*chosen, rest, isRequest, hasLineBreak);
    }

    // Every body as a block's, the one class that reads a view of its own.
    CompareViewWithCutBody(Quintrel::BlockTransfer(), rest, isRequest);

    // The parameter-text conversion and the raw reader.
    Quintrel::MessageParameter parameter("p", line);
    (void)parameter.ParameterValue(0);
    Json::Value root;
    std::string error;
    if (Quintrel::JsonFormat::Read(line, root, error))
        CheckOneLine(Quintrel::JsonFormat::Write(root), false);
    return 0;
}

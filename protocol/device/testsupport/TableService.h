#pragma once

// A stand-in for the folder modification service: owns "get" and "set".
// On a device it answers requests from a table of values; on a controller
// it only makes the words' replies reach the handlers connected to them.

#include "messages/Message.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"
#include "messages/ICombineMessageSignalMaps.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "transport/TcpSocket.h"

#include <json/json.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace Quintrel::Testing {

class TableService : public IServiceBaseImpl<IServiceBase>, public IGiveMessageMapToMessageReceiver {
public:
    explicit TableService(bool answer) : _answer(answer)
    {
        for (const char* w : {"get", "set"}) {
            AddWord(w, _signals[w], MessageFactoryMap::Find(w));
            _signals[w].GetSignal().connect([this, w](MessageSignalData& d) { OnRequest(w, d); });
        }
    }
    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override { GiveEntriesTo(receiver); }

private:
    void OnRequest(const std::string& word, MessageSignalData& data)
    {
        Message* m = data.GetCommand();
        if (!_answer || !m || m->GetIsReply() || !data.ConnHandle())
            return;
        std::string line = MessageForwardInfo().PullHeader(m->ToNetworkFormat(true));
        const auto blank = line.find(' ');
        Json::Value body;
        std::istringstream in(blank == std::string::npos ? "" : line.substr(blank + 1));
        Json::CharReaderBuilder builder;
        std::string errors;
        Json::parseFromStream(builder, in, &body, &errors);
        if (body.isObject()) {
            Json::Value list(Json::arrayValue);
            list.append(body);
            body = list;
        }
        Json::Value reply(Json::arrayValue);
        std::lock_guard<std::mutex> lock(_lock);
        for (const auto& e : body) {
            const std::string path = e.get("path", "").asString();
            if (word == "set")
                _values[path] = e.get("value", Json::Value());
            Json::Value r;
            r["path"] = path;
            r["value"] = _values.count(path) ? _values[path] : Json::Value(0);
            reply.append(r);
        }
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        // A request passed on by a proxy goes back the way it came, as the
        // real services' replies do.
        std::ostringstream header;
        m->GetMessageForwardInfo().PutMessageForwardHeader(header);
        data.ConnHandle()->SendData(header.str() + "@" + word + " " + Json::writeString(w, reply) + "\n", false,
                                    false);
    }

    bool _answer;
    std::map<std::string, ObservableSignal<MessageSignalData>> _signals;
    std::mutex _lock;
    std::map<std::string, Json::Value> _values;
};

} // namespace Quintrel::Testing

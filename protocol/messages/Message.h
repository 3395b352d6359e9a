#pragma once

#include "messages/AsciiCase.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageParameter.h"
#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quintrel {

enum MESSAGE_TYPE {
    IN_ORDER = 1,
    FIXED_ORDER = 2,
    VAR_ARGS = 3,
};

// A protocol message: a command word, named parameters, and the wire line
//   [targets][sources] @word {json}\n
// The same class serves request and reply; the caller of Build says which.
// A message has exactly one owner and is deleted through this base.
class QNTL_API Message : public virtual QuintrelLoggable {
public:
    virtual ~Message();

    virtual std::string CommandName() const = 0;
    virtual bool SetParameter(const char* name, const char* value) = 0;
    virtual void SetParameterDirect(const char* name, const char* value) = 0;
    virtual uint64_t ParameterCount() const = 0;
    // Null when absent. The text stays valid until the parameter is
    // replaced, removed or read again.
    virtual const char* GetParameter(const char* name) const = 0;
    // The value text, or the empty text when absent or when the value is the
    // parameter's own name (a seed or a bare marker).
    virtual std::string GetParamValue(const char* name) const;
    virtual void DeleteParameter(const char* name) = 0;
    virtual std::vector<MessageParameter> GetParameters() const = 0;
    virtual std::vector<std::string> AllParameterNames() const;
    virtual MESSAGE_TYPE MessageType() const = 0;
    virtual bool IsValidParameterName(const char* name) const;
    // The line without its final line feed.
    virtual std::string ToNetworkFormat(bool isRequest) const = 0;
    // Fills the message from a received body (or whole line). Never throws;
    // false with error set when the body is refused.
    virtual bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) = 0;
    // The same for a receiver that holds the text until it is done with the
    // message: a class may then keep views into text instead of copies. The
    // text is the body as it stands on its line, from its "{" or "[" on, not
    // yet cut at a "\r": it is cut there (BodyBeforeReturn) as every body
    // is, here or, for a long body, in a pass the class makes anyway.
    virtual bool FromNetworkView(bool isRequest, std::string_view text, std::string& error)
    {
        return FromNetworkFormat(isRequest, std::string(BodyBeforeReturn(text)), error);
    }
    virtual bool ParseJson(const std::string& text, Json::Value& root, std::string& error) const;
    virtual std::string Build(bool isRequest) const;
    virtual Message* Instantiate() const = 0;
    virtual bool CompareStructure(const Message& other) const;

    bool GetIsReply() const { return _isReply; }
    void SetIsReply(bool isReply) { _isReply = isReply; }
    MessageForwardInfo GetMessageForwardInfo() const { return _forwardInfo; }
    void SetMessageForwardInfo(const MessageForwardInfo& info);
    // True (text filled) when the message carries an "error" value.
    bool GetIsError(std::string& text) const;

    // Members of typed bodies. A null text gives JSON null everywhere.
    static void putString(Json::Value& object, const char* name, const char* text);
    static void putNul(Json::Value& object, const char* name);
    // true exactly for "true" in any case.
    static void putBool(Json::Value& object, const char* name, const char* text);
    // A number when the text is an optionally signed decimal that fits the
    // 64-bit type, else the text as a string; empty text gives null.
    static void putInt(Json::Value& object, const char* name, const char* text);
    static void putUint(Json::Value& object, const char* name, const char* text);
    // Lenient conversions as std::stoi/std::stod do them; 0 on failure or
    // when the value does not fit.
    static int32_t stoi(const char* text);
    static double stod(const char* text);

    // The parameter-name table of the class (null-terminated).
    const char* const* ParameterNames() const { return _parameterNames; }

protected:
    Message() = default;
    // Copies take every member; the parameter-name table is shared. Moves
    // fall back to copies: a message is small and the log base is virtual.
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;

    // Concrete classes hand in their static table in their constructor.
    void SetParameterNames(const char* const* names) { _parameterNames = names; }

    // Sets every name of the table to its own name: the seed that counts as
    // "not set" (used by classes with typed bodies).
    void SeedParameters();
    // Present, not empty and not equal to its own name (the seed).
    bool IsParameterSet(const char* name) const;
    // The common frame of typed bodies: routing header, "@" for a reply,
    // the word, one blank, then the compact object.
    std::string WriteLine(bool isRequest, const Json::Value& body) const;
    // Skips a routing header (the receiver stores it itself) and parses the
    // rest with ParseJson. Never throws.
    bool ReadBody(const std::string& text, Json::Value& root, std::string& error) const;
    // Member of root as text when it is a non-empty JSON string.
    static bool NonEmptyString(const Json::Value& root, const char* member, std::string& out);
    // Member of root as decimal text when it is a JSON integer (not a real).
    static bool IntegerText(const Json::Value& root, const char* member, std::string& out);
    // The member when root is an object holding it, else null.
    static const Json::Value* Member(const Json::Value& root, const char* member);

private:
    const char* const* _parameterNames = nullptr;
    bool _isReply = false;
    MessageForwardInfo _forwardInfo;
};

} // namespace Quintrel

#pragma once

#include "handlers/IRequestHandler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The gateway's command vocabulary, name -> id, and the one handler of each
// id. Names are compared byte for byte. Commands that share an id share one
// handler and its request queue. A handler is made on the first command of
// its id and kept until the factory goes. Ids whose handler is not part of
// the library get none: their commands are refused like unknown ones.
// The handlers of this layer are known from the start; those of the layers
// above it (subscriptions, deployment) are registered by the library entry
// before it takes commands.
//
// Thread contract: any thread; the cache is guarded by a mutex that is not
// held while a handler is constructed by another thread's lookup of the
// same id (the first one made is kept). Registering is guarded likewise.
class RequestHandlerFactory {
public:
    using Creator = std::function<std::shared_ptr<IRequestHandler>()>;

    RequestHandlerFactory();

    // Makes `creator` the maker of the handler of the name's id, for every
    // factory, replacing an earlier one; handlers already cached stay.
    // False for a name not in the table.
    static bool Register(const std::string& name, Creator creator);
    // The same for a handler made by its default constructor.
    template <typename Handler>
    static bool Register(const std::string& name)
    {
        return Register(name, [] { return std::make_shared<Handler>(); });
    }

    // 0 for a name not in the table.
    int32_t GetCommandId(const std::string& name) const;
    bool HasHandler(const std::string& name);
    // A new handler for the name's id; empty when the id has none.
    std::shared_ptr<IRequestHandler> CreateHandler(const std::string& name) const;
    // The cached handler, made and cached on first use; empty when the id
    // has none (not cached).
    std::shared_ptr<IRequestHandler> GetHandler(const std::string& name);

private:
    std::map<std::string, int32_t> _commandTable;
    std::mutex _mutex;
    std::map<int32_t, std::shared_ptr<IRequestHandler>> _handlerCache;
};

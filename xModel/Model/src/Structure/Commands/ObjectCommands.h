#pragma once

#include "Types/Export.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace XModel {

class ExecCommand;
class ModelEvent;

// An object's exec commands and events, in the order they were added. The
// table neither owns them nor checks rights: the object that holds it
// decides who may list or find them, and enters their names in its index.
class XMODEL_API ObjectCommands {
public:
    ObjectCommands();
    ObjectCommands(const ObjectCommands&) = delete;
    ObjectCommands& operator=(const ObjectCommands&) = delete;
    ~ObjectCommands();

    const std::vector<ExecCommand*>& commands() const { return commands_; }
    const std::vector<ModelEvent*>& events() const { return events_; }
    // Commands and events together.
    std::size_t count() const { return commands_.size() + events_.size(); }
    // The first of that name; null when there is none.
    ExecCommand* findCommand(std::string_view name) const;
    ModelEvent* findEvent(std::string_view name) const;
    // Puts every command (event) into `out` by its name; of two with one
    // name, the later one stays.
    void listCommands(std::map<std::string, ExecCommand*>& out) const;
    void listEvents(std::map<std::string, ModelEvent*>& out) const;

    // What every object without commands and events answers.
    static const ObjectCommands& none();

private:
    // Only the object adds, since it also enters the name in its index.
    friend class ModelObject;

    void add(ExecCommand& command) { commands_.push_back(&command); }

    std::vector<ExecCommand*> commands_;
    std::vector<ModelEvent*> events_;
};

} // namespace XModel

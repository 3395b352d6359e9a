#pragma once

#include <string>

// What the program's entry asks of the service object.
class IServiceEvents {
public:
    virtual ~IServiceEvents() = default;
    // Brings the engine and the gateway up. In the console the event loop
    // then runs on the calling thread and Start returns once it has ended;
    // otherwise it runs on a thread of its own and Start returns at once.
    // 0 on success, else the failing step's code.
    virtual int Start(bool console) = 0;
    // Takes everything down; safe to call more than once, from any thread.
    virtual void Stop() = 0;
    // Makes the folder the data folder of this process.
    virtual void SetDataPath(const std::string& folder) = 0;
};

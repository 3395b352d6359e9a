#pragma once

#include <functional>
#include <string>

namespace XModel::testsupport {

// The text of the E that the action throws, or "(nothing thrown)".
template <class E>
std::string thrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace XModel::testsupport

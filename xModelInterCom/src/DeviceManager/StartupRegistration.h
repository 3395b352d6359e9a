#pragma once

namespace XModel {

// What the library sets up once when it is loaded: the model library
// (setUpModelLibrary), and every new context gets the platform's control
// laws. Runs at load; repeating it changes nothing.
void registerPlatformStartup();

} // namespace XModel

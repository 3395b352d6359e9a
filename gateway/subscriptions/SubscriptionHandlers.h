#pragma once

// Gives the command table the handlers of the subscriptions:
// SubscriptionManager for "subscribe" and "unsubscribe", EventLog for
// "sublog" and "unsublog". Called by the library entry before it takes
// commands; calling it again changes nothing.
void RegisterSubscriptionHandlers();

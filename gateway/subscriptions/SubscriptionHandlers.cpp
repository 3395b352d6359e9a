#include "subscriptions/SubscriptionHandlers.h"

#include "core/CloudText.h"
#include "handlers/RequestHandlerFactory.h"
#include "subscriptions/EventLog.h"
#include "subscriptions/SubscriptionManager.h"

void RegisterSubscriptionHandlers()
{
    RequestHandlerFactory::Register<SubscriptionManager>(CloudText::Subscribe);
    RequestHandlerFactory::Register<EventLog>(CloudText::SubLog);
}

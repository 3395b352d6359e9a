#pragma once

// Fills the engine's factory slots for the store and the store services that
// no library part registers by itself yet, so that a device program gets the
// JSON store, the folder services and the subscription service.
void FillStoreServiceSlots();

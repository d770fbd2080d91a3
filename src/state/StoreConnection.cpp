/*
 * Connecting, disconnecting and refreshing have empty bodies; reloadRemote returns a
 * default-constructed future.
 */
#include "Store.h"
void Store::connect() {}
void Store::disconnect() {}
void Store::refreshRemote() {}
QFuture<void> Store::reloadRemote() { return {}; }

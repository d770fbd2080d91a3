/*
 * Remote browsing and editing commands with empty bodies; calling them changes nothing.
 */
#include "Store.h"
void Store::openRemote(const RemoteItem&) {}
void Store::remoteUp() {}
void Store::makeRemoteFolder() {}
void Store::deleteRemote() {}
void Store::renameRemote() {}

/*
 * Site commands with empty bodies; calling them changes no site.
 */
#include "Store.h"
#include "KeychainStore.h"

void Store::beginNewSite() {}
void Store::beginEditSite(const Site&) {}
void Store::saveDraft() {}
void Store::removeSite(const Site&) {}

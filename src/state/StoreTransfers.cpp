/*
 * Transfer commands with empty bodies; updateJob likewise ignores the progress it is given.
 */
#include "Store.h"
void Store::uploadSelected() {}
void Store::downloadSelected() {}
void Store::enqueueUpload(const LocalItem&) {}
void Store::enqueueDownload(const RemoteItem&) {}
void Store::updateJob(const QString&, qint64, qint64, TransferState, const QString&) {}

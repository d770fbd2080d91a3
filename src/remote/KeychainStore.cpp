/*
 * Each function returns at once with a fixed result or none, whatever its arguments.
 */
#include "KeychainStore.h"

namespace KeychainStore {
void setPassword(const QString&, const QString&) {}
std::optional<QString> storePassword(const QString&, const QString&) { return QStringLiteral("未实现"); }
QString password(const QString&) { return {}; }
void deletePassword(const QString&) {}
}

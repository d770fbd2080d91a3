/*
 * Composes the whole message up front; a blank systemText adds no bracketed detail.
 */
#include "model/LocalFileError.h"

LocalFileError::LocalFileError(const QString& action, const QString& path, const QString& systemText)
    : APIFailure(
          withDetail(action % QStringLiteral("本地文件 ") % path % QStringLiteral(" 失败"), systemText))
{
}

/*
 * Puts the detail into a full message and keeps it bare.
 */
#include "remote/sftp/ProtocolError.h"

namespace sftp {

ProtocolError::ProtocolError(const QString& detail)
    : APIFailure(QStringLiteral("服务器的 SFTP 回复格式有误（%1）").arg(detail)), m_detail(detail)
{
}

} // namespace sftp

#include "remote/sftp/SftpErrors.h"

#include "remote/sftp/SftpProtocol.h"

namespace {

QString statusText(quint32 code)
{
    switch (code) {
    case sftp::status::eof:
        return QStringLiteral("已到文件末尾");
    case sftp::status::noSuchFile:
        return QStringLiteral("没有这个文件或文件夹");
    case sftp::status::permissionDenied:
        return QStringLiteral("没有权限");
    case sftp::status::failure:
        return QStringLiteral("服务器拒绝了请求");
    case sftp::status::badMessage:
        return QStringLiteral("服务器认为请求格式有误");
    case sftp::status::noConnection:
        return QStringLiteral("服务器没有连接");
    case sftp::status::connectionLost:
        return QStringLiteral("服务器的连接已断开");
    case sftp::status::opUnsupported:
        return QStringLiteral("服务器不支持这个操作");
    default:
        return QStringLiteral("服务器返回错误代码 %1").arg(code);
    }
}

} // namespace

ConnectionLost::ConnectionLost(const QString& reason)
    : APIFailure(withDetail(QStringLiteral("连接已断开"), reason))
{
}

SftpStatusError::SftpStatusError(const QString& action, const QString& path, quint32 code,
                                 const QString& serverText)
    : APIFailure(withDetail(action % QLatin1Char(' ') % path % QStringLiteral(" 失败：") % statusText(code),
                            serverText)),
      m_code(code)
{
}

/*
 * Builds the messages of the engine's failures. An error status takes two steps: meaningOf() may
 * swap a bare "failure" for the more exact code its English text stands for, and statusText() puts
 * that code into words. The constructors join action, path and reason, and pass any further text
 * to withDetail() as the detail. SftpStatusError also keeps its raw parts, so that the reason can
 * be judged again or the failure retold for another path.
 */
#include "remote/sftp/SftpErrors.h"

#include "model/RemoteItem.h"
#include "model/RemoteName.h"
#include "remote/sftp/SftpProtocol.h"

#include <iterator>

namespace {

// Texts for the status codes of SFTP version 3 (1 to 8) and for the ones
// later versions added (9 to 31), which some servers send to version 3
// clients as well.
constexpr const char16_t* statusTexts[] = {
    nullptr,
    u"已到文件末尾",
    u"没有这个文件或文件夹",
    u"没有权限",
    u"服务器拒绝了请求",
    u"服务器认为请求格式有误",
    u"服务器没有连接",
    u"服务器的连接已断开",
    u"服务器不支持这个操作",
    u"文件句柄无效",
    u"路径不存在",
    u"已有同名的文件或文件夹",
    u"存储介质有写保护",
    u"存储设备中没有介质",
    u"服务器的磁盘空间不足",
    u"超出了磁盘配额",
    u"服务器不认识这个用户或组",
    u"文件被别的程序锁定",
    u"文件夹不是空的",
    u"不是文件夹",
    u"文件名无效",
    u"符号链接形成了循环",
    u"无法删除",
    u"请求的参数无效",
    u"这是文件夹，不是文件",
    u"文件的这一段被别的程序锁定",
    u"服务器拒绝锁定文件的这一段",
    u"文件正在被删除",
    u"文件已损坏",
    u"文件的所有者无效",
    u"文件的所属组无效",
    u"没有对应的文件锁",
};

// Servers that answer a version 3 client with "failure" for a case a later
// version has a code for name the case in English: ProFTPD in its own words,
// others with the C library's. These well-known reasons count as that code.
struct KnownReason {
    QLatin1StringView text;
    quint32 code;
};
// Each code needs a text in statusTexts and must not be 4, or saysNoReason() would take the reason
// for none.
constexpr KnownReason knownReasons[] = {
    {QLatin1StringView("File already exists"), 11},
    {QLatin1StringView("File exists"), 11},
    {QLatin1StringView("Out of disk space"), 14},
    {QLatin1StringView("No space left on device"), 14},
    {QLatin1StringView("Quota exceeded"), 15},
    {QLatin1StringView("Disk quota exceeded"), 15},
    {QLatin1StringView("Directory is not empty"), 18},
    {QLatin1StringView("Directory not empty"), 18},
    {QLatin1StringView("Not a directory"), 19},
    {QLatin1StringView("Invalid filename"), 20},
    {QLatin1StringView("File name too long"), 20},
    {QLatin1StringView("Link loop"), 21},
    {QLatin1StringView("Too many levels of symbolic links"), 21},
    {QLatin1StringView("File is a directory"), 24},
    {QLatin1StringView("Is a directory"), 24},
};

// The code whose text describes the reply best.
quint32 meaningOf(quint32 code, const QString& serverText)
{
    // A specific code from the server stands, whatever its text says; only "failure" is looked up.
    if (code != sftp::status::failure)
        return code;
    const QString reason = serverText.trimmed();
    // The whole trimmed text has to match, in any case: " is a directory" gives 24, "foo: Is a
    // directory" stays 4.
    for (const KnownReason& known : knownReasons) {
        if (reason.compare(known.text, Qt::CaseInsensitive) == 0)
            return known.code;
    }
    return code;
}

QString statusText(quint32 code)
{
    // The code is the index, so entries must keep their places. Code 0 has a null entry and 32
    // lies past the end; both get the numeric text.
    if (code < std::size(statusTexts) && statusTexts[code])
        return QString::fromUtf16(statusTexts[code]);
    return QStringLiteral("服务器返回错误代码 %1").arg(code);
}

} // namespace

ConnectionLost::ConnectionLost(const QString& reason)
    : APIFailure(withDetail(QStringLiteral("连接已断开"), reason))
{
}

// Opens with the same words as ConnectionLost but is no subclass of it: a handler for one does not
// catch the other.
ChannelClosed::ChannelClosed()
    : APIFailure(withDetail(QStringLiteral("连接已断开"), QStringLiteral("SFTP 通道已关闭")))
{
}

NotConnected::NotConnected() : APIFailure(QStringLiteral("还没有连接"))
{
}

ResumedFileMismatch::ResumedFileMismatch(const QString& action, const QString& path, const QString& detail)
    : APIFailure(withDetail(action % QLatin1Char(' ') % remoteName::display(path) %
                                QStringLiteral(" 失败：续传的文件与源文件不一致"),
                            detail))
{
}

// The reason is fixed to code 14 rather than taken from a reply, since the server itself said only
// "failure".
ServerDiskFull::ServerDiskFull(const QString& action, const QString& path, qint64 free, qint64 needed)
    : APIFailure(withDetail(action % QLatin1Char(' ') % remoteName::display(path) %
                                QStringLiteral(" 失败：") % statusText(sftp::status::noSpaceOnFilesystem),
                            QStringLiteral("剩余 %1，还需要 %2")
                                .arg(RemoteItem::sizeString(free), RemoteItem::sizeString(needed))))
{
}

// The base is built before the members, so the message has to come from the parameters. With code
// 4 and "Is a directory" it uses the text of 24, while m_code stays 4.
SftpStatusError::SftpStatusError(const QString& action, const QString& path, quint32 code,
                                 const QString& serverText)
    : APIFailure(withDetail(action % QLatin1Char(' ') % remoteName::display(path) %
                                QStringLiteral(" 失败：") % statusText(meaningOf(code, serverText)),
                            serverText)),
      m_action(action), m_code(code), m_serverText(serverText)
{
}

// Code 4 with an empty or unlisted text gives true; code 3 gives false with any text.
bool SftpStatusError::saysNoReason() const
{
    return meaningOf(m_code, m_serverText) == sftp::status::failure;
}

// Built anew from the raw parts, because the old path is already part of the finished message.
// Code and server text carry over, so saysNoReason() answers the same.
SftpStatusError SftpStatusError::about(const QString& path) const
{
    return SftpStatusError(m_action, path, m_code, m_serverText);
}

#include "remote/ssh/KnownHosts.h"

#include "model/APIFailure.h"
#include "model/LocalFileError.h"
#include "remote/sftp/SftpErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <libssh/libssh.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

QString endpoint(const QString& host, qint64 port)
{
    return host % QLatin1Char(':') % QString::number(port);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

HostKeyInfo describeKey(ssh_session session, const QString& host, qint64 port)
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK)
        throw APIFailure(withDetail(QStringLiteral("无法取得主机 %1 的密钥").arg(endpoint(host, port)),
                                    QString::fromUtf8(ssh_get_error(session))));
    const KeyPtr key(raw);

    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != SSH_OK)
        throw APIFailure(QStringLiteral("无法计算主机 %1 的密钥指纹").arg(endpoint(host, port)));
    char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    ssh_clean_pubkey_hash(&hash);

    HostKeyInfo info;
    info.host = host;
    info.port = port;
    info.keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key.get())));
    info.fingerprint = QString::fromLatin1(fingerprint);
    ssh_string_free_char(fingerprint);
    return info;
}

// Appends the session's key to the known_hosts file, creating the file with
// mode 0600 (and a missing folder with 0700) the way OpenSSH keeps them.
void recordKey(ssh_session session, const QString& path)
{
    char* entry = nullptr;
    if (ssh_session_export_known_hosts_entry(session, &entry) != SSH_OK)
        throw APIFailure(
            withDetail(QStringLiteral("无法生成主机密钥记录"), QString::fromUtf8(ssh_get_error(session))));
    const QByteArray line(entry);
    ssh_string_free_char(entry);

    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            throw LocalFileError(QStringLiteral("创建"), folder, systemError(errno));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw LocalFileError(QStringLiteral("写入"), path, systemError(errno));
    // Keep the file line-based even when its last line lacks a newline.
    QByteArray bytes = line;
    struct stat info {};
    char last = '\n';
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
        last != '\n')
        bytes.prepend('\n');
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    const int error = errno;
    ::close(fd);
    if (written != bytes.size())
        throw LocalFileError(QStringLiteral("写入"), path, systemError(written < 0 ? error : ENOSPC));
}

} // namespace

QString defaultKnownHostsPath()
{
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

void verifyHostKey(ssh_session session, const QString& host, qint64 port, const HostKeyPolicy& policy)
{
    if (policy.allowInsecure)
        return;

    const ssh_known_hosts_e state = ssh_session_is_known_server(session);
    switch (state) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        // A different key, or only keys of another type, are on record:
        // never a question, since the usual answer would be the wrong one.
        const HostKeyInfo key = describeKey(session, host, port);
        throw APIFailure(
            QStringLiteral("主机 %1 的密钥与记录不符：已记录的密钥不再匹配，服务器现在出示的是 %2 密钥 %3。"
                           "可能有人冒充这台服务器，连接已停止。如果确知服务器换了密钥，"
                           "请先从 %4 删除它的旧记录。")
                .arg(endpoint(host, port), key.keyType, key.fingerprint, policy.knownHostsPath));
    }
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
        const HostKeyInfo key = describeKey(session, host, port);
        if (!policy.question || !policy.question(key))
            throw APIFailure(QStringLiteral("没有信任主机 %1 的密钥（%2 %3），连接已取消")
                                 .arg(endpoint(host, port), key.keyType, key.fingerprint));
        recordKey(session, policy.knownHostsPath);
        return;
    }
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    throw APIFailure(withDetail(QStringLiteral("无法检查主机 %1 的密钥").arg(endpoint(host, port)),
                                QString::fromUtf8(ssh_get_error(session))));
}

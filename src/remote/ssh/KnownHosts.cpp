#include "remote/ssh/KnownHosts.h"

#include "model/LocalFileError.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/ssh/HostPattern.h"
#include "remote/ssh/KnownHostsFile.h"
#include "remote/ssh/KnownHostsWriter.h"
#include "remote/ssh/SshConfig.h"

#include <QDir>
#include <libssh/libssh.h>

#include <algorithm>

namespace {

QString endpoint(const QString& host, qint64 port)
{
    return host % QLatin1Char(':') % QString::number(port);
}

QString where(const KnownHostsEntry& entry)
{
    return QStringLiteral("%1 第 %2 行").arg(entry.path).arg(entry.line);
}

// The entries for the host from the user's file and then the system's,
// as OpenSSH loads them. An unreadable user's file stops the reading; the
// system's counts as absent then, as OpenSSH counts it (and a user without
// root could not mend it).
KnownHostsRead readBoth(const QByteArray& name, const HostKeyPolicy& policy)
{
    KnownHostsRead all;
    if (!policy.knownHostsPath.isEmpty()) {
        all = readKnownHosts(policy.knownHostsPath, name);
        if (all.unreadable)
            return all;
    }
    if (!policy.systemKnownHostsPath.isEmpty()) {
        const KnownHostsRead system = readKnownHosts(policy.systemKnownHostsPath, name);
        if (!system.unreadable)
            all.entries.append(system.entries);
    }
    return all;
}

// The name the host's entries are filed under: its HostKeyAlias, which
// OpenSSH lowercases, or its own name with the port.
QByteArray recordName(const QString& host, qint64 port, const HostKeyPolicy& policy)
{
    if (!policy.hostKeyAlias.isEmpty())
        return policy.hostKeyAlias.toLower().toUtf8();
    return knownHostsName(host, port);
}

// The key type an algorithm signs with: "rsa-sha2-512" uses "ssh-rsa" keys.
QByteArray keyTypeOf(const QByteArray& algorithm)
{
    if (algorithm == "rsa-sha2-256" || algorithm == "rsa-sha2-512")
        return QByteArrayLiteral("ssh-rsa");
    return algorithm;
}

// The decision for the entries filed under one name.
HostKeyCheck checkUnder(const QByteArray& name, const PublicKeyText& key, const QString& host, qint64 port,
                        const HostKeyPolicy& policy)
{
    const KnownHostsRead known = readBoth(name, policy);
    if (known.unreadable)
        return {HostKeyVerdict::Unreadable,
                QStringLiteral("无法读取主机密钥记录 %1（%2），不能确认主机 %3 的身份，连接已停止。"
                               "请检查这个文件的权限，或它是否被换成了文件夹。")
                    .arg(policy.knownHostsPath, known.error, endpoint(host, port))};

    // Like OpenSSH: any matching plain key makes it known; otherwise any
    // other plain key for the host makes it changed. @cert-authority lines
    // vouch only for certificates, which libssh 0.10 never asks a server for.
    HostKeyCheck check;
    const KnownHostsEntry* other = nullptr;
    for (const KnownHostsEntry& entry : known.entries) {
        if (entry.marker != KnownHostsMarker::None)
            continue;
        if (sameKey(key, {entry.keyType, entry.keyBase64})) {
            check.verdict = HostKeyVerdict::Known;
            other = nullptr;
            break;
        }
        other = &entry;
    }
    const QString fingerprint = keyFingerprint(key);
    if (other) {
        check.verdict = HostKeyVerdict::Changed;
        check.message =
            QStringLiteral("主机 %1 的密钥与记录不符：已记录的密钥不再匹配，服务器现在出示的是 %2 密钥 %3。"
                           "可能有人冒充这台服务器，连接已停止。如果确知服务器换了密钥，"
                           "请先从 %4 删除它的旧记录。")
                .arg(endpoint(host, port), QString::fromLatin1(key.type), fingerprint, where(*other));
    }
    // A revoked key is refused whatever the other lines say.
    for (const KnownHostsEntry& entry : known.entries) {
        if (entry.marker == KnownHostsMarker::Revoked && sameKey(key, {entry.keyType, entry.keyBase64}))
            return {HostKeyVerdict::Revoked,
                    QStringLiteral("主机 %1 出示的 %2 密钥 %3 已被吊销（%4 标记为 @revoked）。"
                                   "可能有人用被盗的密钥冒充这台服务器，连接已停止。")
                        .arg(endpoint(host, port), QString::fromLatin1(key.type), fingerprint, where(entry))};
    }
    return check;
}

} // namespace

PublicKeyText serverKey(ssh_session session, const QString& host, qint64 port)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        throw APIFailure(withDetail(QStringLiteral("无法取得主机 %1 的密钥").arg(endpoint(host, port)),
                                    QString::fromUtf8(ssh_get_error(session))));
    char* base64 = nullptr;
    const int exported = ssh_pki_export_pubkey_base64(key, &base64);
    PublicKeyText text;
    text.type = QByteArray(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);
    if (exported != SSH_OK)
        throw APIFailure(QStringLiteral("无法读取主机 %1 的密钥").arg(endpoint(host, port)));
    text.base64 = QByteArray(base64);
    ssh_string_free_char(base64);
    return text;
}

QString defaultKnownHostsPath()
{
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

HostKeyCheck checkHostKey(const PublicKeyText& key, const QString& host, qint64 port,
                          const HostKeyPolicy& policy)
{
    HostKeyCheck check = checkUnder(recordName(host, port, policy), key, host, port, policy);
    if (check.verdict != HostKeyVerdict::Unknown || port == 22 || !policy.hostKeyAlias.isEmpty())
        return check;
    // Like OpenSSH, a host not on record with its port is looked up by its
    // bare name too (an alias has no port form); only a match there (or a
    // revocation) counts.
    HostKeyCheck bare = checkUnder(knownHostsName(host, 22), key, host, port, policy);
    if (bare.verdict == HostKeyVerdict::Known || bare.verdict == HostKeyVerdict::Revoked)
        return bare;
    return check;
}

QByteArray orderHostKeyAlgorithms(const QByteArray& algorithms, const QString& host, qint64 port,
                                  const HostKeyPolicy& policy)
{
    const KnownHostsRead known = readBoth(recordName(host, port, policy), policy);
    QList<QByteArray> first;
    QList<QByteArray> last;
    for (const QByteArray& algorithm : algorithms.split(',')) {
        const QByteArray type = keyTypeOf(algorithm);
        const bool recorded =
            std::any_of(known.entries.cbegin(), known.entries.cend(), [&](const auto& entry) {
                return entry.marker != KnownHostsMarker::CertAuthority && entry.keyType == type;
            });
        (recorded ? first : last).append(algorithm);
    }
    return (first + last).join(',');
}

bool offerHostKeyAlgorithms(ssh_session session, const QString& host, qint64 port,
                            const HostKeyPolicy& policy)
{
    // libssh's own set. Certificate algorithms are left out: libssh 0.10's
    // client drops them from what it offers whatever it is given.
    static const QByteArray offered =
        "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
        "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,"
        "rsa-sha2-512,rsa-sha2-256,ssh-rsa";
    const QByteArray ordered = orderHostKeyAlgorithms(offered, host, port, policy);
    return ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
           ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK &&
           ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, ordered.constData()) == SSH_OK;
}

QString verifyHostKey(ssh_session session, const QString& host, qint64 port, const HostKeyPolicy& policy)
{
    const auto note = [&](const PublicKeyText& key, const QString& verdict) {
        if (policy.notes)
            policy.notes(QStringLiteral("主机密钥：%1 的 %2 密钥 %3 %4")
                             .arg(endpoint(host, port), keyKindName(key.type), keyFingerprint(key), verdict));
    };
    const PublicKeyText key = serverKey(session, host, port);
    if (policy.allowInsecure) {
        note(key, QStringLiteral("未经校验（站点设置了跳过主机密钥校验）"));
        return {};
    }
    const HostKeyCheck check = checkHostKey(key, host, port, policy);
    if (check.verdict == HostKeyVerdict::Known) {
        note(key, QStringLiteral("与 known_hosts 中记录的一致"));
        return {};
    }
    if (check.verdict != HostKeyVerdict::Unknown)
        throw HostKeyRefused(check.verdict, check.message);

    HostKeyInfo info;
    info.host = host;
    info.port = port;
    info.keyType = QString::fromLatin1(key.type);
    info.fingerprint = keyFingerprint(key);
    if (!policy.question || !policy.question(info))
        throw HostKeyRefused(HostKeyVerdict::Unknown,
                             QStringLiteral("没有信任主机 %1 的密钥（%2 %3），连接已取消")
                                 .arg(endpoint(host, port), info.keyType, info.fingerprint));

    // Hashed like the entries already there, or as ssh_config asks.
    const QByteArray name = recordName(host, port, policy);
    const bool hashed =
        readKnownHosts(policy.knownHostsPath, name).hasHashedNames ||
        readHostSettings(host, QString(), SshConfigFiles{policy.userConfigPath, policy.systemConfigPath})
            .hashKnownHosts.value_or(false);
    try {
        appendKnownHost(policy.knownHostsPath, name, key, hashed);
    } catch (const LocalFileError& failure) {
        // OpenSSH, too, connects and warns that it could not add the host.
        note(
            key,
            QStringLiteral("首次遇到，已由用户信任，仅用于这次连接：没能记入 %1").arg(policy.knownHostsPath));
        return QStringLiteral("主机 %1 的密钥已信任但没能记下：%2，下次连接还会询问")
            .arg(endpoint(host, port), failure.message());
    }
    note(key, QStringLiteral("首次遇到，已由用户信任并记入 %1").arg(policy.knownHostsPath));
    return {};
}

/*
 * Checks a resumed copy by comparing the server's hash of the remote file with one computed
 * locally. The server's answer comes first, since it decides which algorithm the local file is
 * read with.
 */
#include "remote/transfer/WholeCheck.h"

#include "model/LocalFileError.h"
#include "remote/session/RemoteCommands.h"
#include "remote/session/RemoteFiles.h"
#include "remote/sftp/SftpErrors.h"

#include <QCryptographicHash>
#include <QFile>
#include <optional>

namespace remote {

namespace {

// The hashes asked for, strongest first, as the extension names them.
constexpr char algorithms[] = "sha256,sha512,sha1,md5";

// Matches the exact lowercase spelling; an unknown name gives nullopt, which checkSameHash treats
// like no hash at all.
std::optional<QCryptographicHash::Algorithm> algorithmNamed(const QByteArray& name)
{
    if (name == "sha256")
        return QCryptographicHash::Sha256;
    if (name == "sha512")
        return QCryptographicHash::Sha512;
    if (name == "sha1")
        return QCryptographicHash::Sha1;
    if (name == "md5")
        return QCryptographicHash::Md5;
    return std::nullopt;
}

std::function<QByteArray()> hashing(const QString& path, QCryptographicHash::Algorithm algorithm)
{
    // Captured by value, because the function runs after hashing has returned and its reference
    // parameters may be gone.
    return [path, algorithm] {
        QFile file(path);
        QCryptographicHash hash(algorithm);
        // addData reads to the file's end and returns false on a read error, so a partly read file
        // never yields a hash.
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            throw LocalFileError(QStringLiteral("读取"), path, file.errorString());
        return hash.result();
    };
}

} // namespace

Task<void> checkSameHash(Connection& connection, QString remotePath, QString localPath, QString action,
                         QString shown)
{
    const std::optional<sftp::FileHash> remote = co_await fileHash(connection, remotePath, algorithms);
    const std::optional<QCryptographicHash::Algorithm> algorithm =
        remote ? algorithmNamed(remote->algorithm) : std::nullopt;
    // Ends without an error and before the local file is read.
    if (!algorithm)
        co_return;
    // Built here, never inside a co_await expression.
    std::function<QByteArray()> local = hashing(localPath, *algorithm);
    // result() gives raw digest bytes, not hex, so the comparison below needs remote->hash in the
    // same form.
    const QByteArray localHash = co_await connection.scheduler().onDisk(std::move(local));
    if (localHash != remote->hash)
        throw ResumedFileMismatch(
            action, shown, QStringLiteral("%1 不同").arg(QString::fromLatin1(remote->algorithm).toUpper()));
}

} // namespace remote

// Copies to and from each SFTP server a user is likely to meet (OpenSSH's
// sshd, ProFTPD's mod_sftp, rclone's Go server) through SFTPSession, next to
// OpenSSH's `sftp -b` against the same server. The two alternate round by
// round, so that a change of load meets both; the figure per server and
// direction is the median of the per-round ratios Pelinor/sftp.
//
//   bench_servers [MiB] [rounds]     (defaults 256 and 5; as root, with
//                                     PELINOR_TEST_USER/_PASSWORD for sshd)
//
// sftp's times exclude its login (an empty batch, timed and subtracted);
// Pelinor's exclude its connect.
#include "BenchTiming.h"
#include "OpenSshSftp.h"
#include "ProftpdServer.h"
#include "RcloneServer.h"
#include "SshdServer.h"
#include "model/APIFailure.h"
#include "remote/AllocatorTuning.h"
#include "remote/SFTPSession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

// An exception stored in the future is rethrown by the wait, which is how a failed connect reaches
// the catch in benchServer.
template <typename T> void await(QFuture<T> future)
{
    future.waitForFinished();
}

// Hashes the file through the device instead of loading it whole. A file that cannot be opened or
// read gives an empty array.
QByteArray digest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// The fixed seed gives each server the same bytes, so their figures rest on equal data. The block
// is refilled before every write, and its size is a multiple of 8, so no uninitialized byte is
// left in it.
bool writeRandom(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(42);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes; done += block.size()) {
        for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
            const quint64 value = random();
            std::memcpy(block.data() + i, &value, 8);
        }
        // The last block is cut to what remains: for 2.5 MiB the writes are 1 MiB, 1 MiB and 512
        // KiB.
        if (file.write(block.constData(), std::min<qint64>(block.size(), bytes - done)) < 0)
            return false;
    }
    return true;
}

// For example, 268435456 bytes in 500 ms are 256 MiB in 0.5 s, or 512 MiB/s.
double mibPerSecond(qint64 bytes, double milliseconds)
{
    return double(bytes) / (1024.0 * 1024.0) / (milliseconds / 1000.0);
}

// Element i of each vector belongs to round i. The printed ratio is the median of ratios, not the
// ratio of the two medians: speeds of 100, 200, 300 against 200, 300, 100 give 0.50, 0.67 and
// 3.00, so 0.67 is shown, although both medians are 200.
struct Direction {
    std::vector<double> pelinor; // MiB/s
    std::vector<double> sftp;
    std::vector<double> ratios;
    void print(const char* server, const char* name) const
    {
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%-8s %-9s %9.1f %9.1f %8.2f   (%.2f–%.2f)\n", server, name, median(pelinor),
                    median(sftp), median(ratios), ratios.empty() ? 0.0 : *low, ratios.empty() ? 0.0 : *high);
    }
};

// One server: rounds of Pelinor down, sftp down, Pelinor up, sftp up.
bool benchServer(const char* name, TestServer& server, qint64 bytes, int rounds, const QString& localFolder)
{
    if (!server.start()) {
        std::printf("%-8s skipped: %s\n", name, qPrintable(server.skipReason()));
        // A server that cannot start counts as skipped, not failed, so it leaves the exit code at
        // 0.
        return true;
    }
    const QString folder = server.remoteFolder();
    const auto remotePath = [&](const char* file) {
        return RemoteItem::join(folder, QString::fromLatin1(file));
    };
    // The source is written straight into the server's folder through its local path, so no
    // transfer is needed before the first download.
    const QString source = server.localPath(remotePath("source.bin"));
    if (!writeRandom(source, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return false;
    }
    const QByteArray expected = digest(source);
    const QString pelinorLocal = localFolder + QStringLiteral("/pelinor.bin");
    const QString sftpLocal = localFolder + QStringLiteral("/sftp.bin");

    OpenSshSftp sftp(server);
    std::vector<double> logins;
    // A batch with only pwd costs little beyond the login; the middle of three runs is what
    // sftpRun subtracts.
    for (int i = 0; i < 3; ++i)
        logins.push_back(sftp.run({QStringLiteral("pwd")}));
    const double login = median(logins);

    SFTPSession session;
    try {
        await(session.connect(server.site(), server.password()));
    } catch (...) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(describeFailure(std::current_exception())));
        return false;
    }
    Direction down;
    Direction up;
    const auto pelinorRun = [&](QFuture<void> copy) {
        QElapsedTimer clock;
        clock.start();
        copy.waitForFinished(); // throws on failure
        return mibPerSecond(bytes, millisecondsSince(clock));
    };
    const auto sftpRun = [&](const QString& command) {
        const double elapsed = sftp.run({command});
        // A failed run becomes -1, a speed no successful run can give, and the round loop tests
        // for it. The floor of 1 ms keeps the divisor positive when a copy takes hardly longer
        // than the login. With a login of 400 ms, a run of 900 ms counts as 500 ms.
        return elapsed < 0 ? -1.0 : mibPerSecond(bytes, std::max(1.0, elapsed - login));
    };
    try {
        for (int round = 0; round < rounds; ++round) {
            // The order within a round matters: each upload sends the local file that the same
            // client has just downloaded, so both downloads must come first.
            down.pelinor.push_back(
                pelinorRun(session.download(QStringLiteral("source.bin"), pelinorLocal, {})));
            down.sftp.push_back(
                sftpRun(QStringLiteral("get %1 %2").arg(remotePath("source.bin"), sftpLocal)));
            // Only completion is timed, so the upload's future is converted to QFuture<void>, the
            // type pelinorRun takes.
            up.pelinor.push_back(pelinorRun(
                QFuture<void>(session.upload(pelinorLocal, QStringLiteral("pelinor-up.bin"), {}))));
            up.sftp.push_back(sftpRun(QStringLiteral("put %1 %2").arg(sftpLocal, remotePath("sftp-up.bin"))));
            // Checked in the first round only, outside the timed spans. As the upload was made
            // from the downloaded file, a match on the server's side confirms both directions.
            if (round == 0 && (digest(pelinorLocal) != expected ||
                               digest(server.localPath(remotePath("pelinor-up.bin"))) != expected)) {
                std::fprintf(stderr, "%s: a copy differs from the source\n", name);
                return false;
            }
            // Tested before dividing, so a failure value never enters the ratios.
            if (down.sftp.back() < 0 || up.sftp.back() < 0)
                return false;
            down.ratios.push_back(down.pelinor.back() / down.sftp.back());
            up.ratios.push_back(up.pelinor.back() / up.sftp.back());
        }
    } catch (...) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(describeFailure(std::current_exception())));
        return false;
    }
    // The session is closed while the server still runs; stopping the server first would cut the
    // connection under it.
    await(session.disconnect());
    server.stop();
    down.print(name, "download");
    up.print(name, "upload");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    tuneAllocatorForTransfers(); // as the application does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const qint64 mib = args.size() > 0 ? args[0].toLongLong() : 256;
    const int rounds = args.size() > 1 ? args[1].toInt() : 5;
    // On Linux /dev/shm is held in memory, so the local side of the copies does not wait for a
    // disk.
    QTemporaryDir local(QStringLiteral("/dev/shm/pelinor-bench-XXXXXX"));
    // Text that is not a number converts to 0 and so ends here too, with the usage line.
    if (mib <= 0 || rounds <= 0 || !local.isValid()) {
        std::fprintf(stderr, "usage: bench_servers [MiB] [rounds]\n");
        return 2;
    }
    std::printf("%lld MiB of random data each way, %d rounds, Pelinor and sftp -b alternating;\n"
                "ratio = median of the per-round ratios Pelinor/sftp (their range in brackets)\n",
                mib, rounds);
    std::printf("%-8s %-9s %9s %9s %8s\n", "server", "direction", "Pelinor", "sftp", "ratio");
    std::printf("%-8s %-9s %9s %9s\n", "", "", "MiB/s", "MiB/s");
    bool ok = true;
    {
        SshdServer sshd;
        // The call stands left of && so that this server is measured even after an earlier one
        // failed, while ok stays false once it is false. The shift turns MiB into bytes: 256 << 20
        // is 268435456. Each block destroys its server object before the next one is created.
        ok = benchServer("sshd", sshd, mib << 20, rounds, local.path()) && ok;
    }
    {
        ProftpdServer proftpd;
        ok = benchServer("proftpd", proftpd, mib << 20, rounds, local.path()) && ok;
    }
    {
        RcloneServer rclone;
        ok = benchServer("rclone", rclone, mib << 20, rounds, local.path()) && ok;
    }
    return ok ? 0 : 1;
}

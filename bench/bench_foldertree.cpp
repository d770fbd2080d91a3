// Folder transfers through Store with the real session and keyring but no
// window, on a loopback sshd: a tree of small files (default 10,000 files
// of 1 to 4 KiB in 100 folders, two levels deep) uploaded and downloaded
// whole, each way timed from the request to the last file done, with the
// longest gap between ticks of a 10 ms timer on the main thread meanwhile.
// Anchor: OpenSSH's `sftp -b` with `put -r` and `get -r` of the same tree,
// alternating with Pelinor round by round.
//
//   bench_foldertree [files] [rounds]   (as root, with PELINOR_TEST_USER/_PASSWORD
//                                        and a Secret Service on the session bus)
#include "BenchDialogs.h"
#include "BenchTiming.h"
#include "GapMeter.h"
#include "OpenSshSftp.h"
#include "SshdServer.h"
#include "TestFolder.h"
#include "TestSettings.h"
#include "remote/KeychainStore.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <cstdio>

namespace {

constexpr int folders = 100;

// tree/gN/fM/file-K: ten groups of folders, files spread over them.
bool fillTree(const QString& root, int files)
{
    QRandomGenerator sizes(7);
    for (int i = 0; i < files; ++i) {
        const int folder = i % folders;
        const QString dir = root + QStringLiteral("/tree/g%1/f%2").arg(folder / 10).arg(folder);
        if (!QDir().mkpath(dir))
            return false;
        QFile file(dir + QStringLiteral("/file-%1").arg(i));
        const QByteArray bytes(1 + int(sizes.bounded(4096)), 'p');
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

int filesBelow(const QString& root)
{
    int count = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

bool settled(const Store& store)
{
    const QList<TransferJob>& jobs = store.transfers();
    return std::none_of(jobs.begin(), jobs.end(),
                        [](const TransferJob& j) { return j.state == TransferState::running; });
}

// Runs a folder move through Store; (milliseconds, longest main-thread gap),
// or negative milliseconds when it did not copy every file.
std::pair<double, double> timedMove(Store& store, const std::function<void()>& start)
{
    const GapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    start();
    if (!waitUntil([&] { return settled(store); }) || store.transfers().isEmpty() ||
        store.transfers().first().state != TransferState::done)
        return {-1, gaps.longest()};
    return {millisecondsSince(clock), gaps.longest()};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    TestSettings::isolate();

    SshdServer server;
    if (!server.start()) {
        std::fprintf(stderr, "folder benchmark skipped: %s\n", qPrintable(server.skipReason()));
        return 1;
    }
    const TestFolder source;
    const TestFolder back;
    if (!fillTree(source.path(), files))
        return 1;
    const Site site = server.site();
    if (const auto failed = KeychainStore::storePassword(server.password(), site.id)) {
        std::fprintf(stderr, "cannot store the password in the keyring: %s\n", qPrintable(*failed));
        return 1;
    }
    TestSettings::storeSites({site});
    TestSettings::store(TestSettings::Key::localRoot, back.path());
    BenchDialogs dialogs;
    Store store(dialogs, back.filePath(QStringLiteral(".known_hosts")));
    store.connect();
    if (!waitUntil([&] { return !store.busy(); }) || !store.connected()) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(store.status()));
        return 1;
    }

    const QString remoteTree = server.remoteFolder() + QStringLiteral("/tree");
    const QString remoteOnDisk = server.localPath(remoteTree);
    const QString backTree = back.filePath(QStringLiteral("tree"));
    OpenSshSftp sftp(server);
    std::vector<double> upTimes, upGaps, downTimes, downGaps, putTimes, getTimes;
    const auto check = [&](const QString& root, const char* what) {
        const int copied = filesBelow(root);
        if (copied != files)
            std::fprintf(stderr, "%s copied %d of %d files\n", what, copied, files);
        return copied == files;
    };
    for (int round = 0; round < rounds; ++round) {
        QDir(remoteOnDisk).removeRecursively();
        const auto [up, upGap] = timedMove(store, [&] {
            store.uploadEntries({source.filePath(QStringLiteral("tree"))}, server.remoteFolder());
        });
        if (up < 0 || !check(remoteOnDisk, "the upload"))
            return 1;
        upTimes.push_back(up);
        upGaps.push_back(upGap);

        QDir(backTree).removeRecursively();
        const auto [down, downGap] =
            timedMove(store, [&] { store.downloadEntries({remoteTree}, back.path()); });
        if (down < 0 || !check(backTree, "the download"))
            return 1;
        downTimes.push_back(down);
        downGaps.push_back(downGap);

        QDir(remoteOnDisk).removeRecursively();
        putTimes.push_back(
            sftp.run({QStringLiteral("lcd ") + source.path(), QStringLiteral("cd ") + server.remoteFolder(),
                      QStringLiteral("put -r tree")}));
        QDir(backTree).removeRecursively();
        getTimes.push_back(
            sftp.run({QStringLiteral("lcd ") + back.path(), QStringLiteral("cd ") + server.remoteFolder(),
                      QStringLiteral("get -r tree")}));
        if (putTimes.back() < 0 || getTimes.back() < 0 || !check(backTree, "sftp"))
            return 1;
    }
    KeychainStore::deletePassword(site.id);

    const double up = median(upTimes), down = median(downTimes);
    const double put = median(putTimes), get = median(getTimes);
    std::printf("A tree of %d small files in %d folders through Store on a loopback sshd (median of %d)\n",
                files, folders, rounds);
    std::printf("  upload, folder -> every file done     %8.1f ms  (longest main-thread gap %.1f ms)\n", up,
                *std::max_element(upGaps.begin(), upGaps.end()));
    std::printf("  sftp -b put -r, login included        %8.1f ms\n", put);
    std::printf("  ratio Pelinor / sftp                  %8.2f\n", up / put);
    std::printf("  download, folder -> every file done   %8.1f ms  (longest main-thread gap %.1f ms)\n", down,
                *std::max_element(downGaps.begin(), downGaps.end()));
    std::printf("  sftp -b get -r, login included        %8.1f ms\n", get);
    std::printf("  ratio Pelinor / sftp                  %8.2f\n", down / get);
    return 0;
}

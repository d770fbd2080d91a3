// The whole path from a button to the data the window shows, through Store
// with the real session and keyring but no window, on a loopback sshd:
//   - connect → first listing stored, for a folder of 1,000 entries;
//   - downloadSelected of 100 small files → every job done.
// Anchors from OpenSSH's `sftp -b` in the same run: logging in and `ls -l`
// of the folder, and 100 `get`s of the same files (its login taken off).
//
//   bench_storeflow        (as root, with PELINOR_TEST_USER/_PASSWORD and a
//                           Secret Service on the session bus)
#include "BenchDialogs.h"
#include "BenchFolder.h"
#include "BenchTiming.h"
#include "OpenSshSftp.h"
#include "SshdServer.h"
#include "TestFolder.h"
#include "TestSettings.h"
#include "remote/KeychainStore.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

constexpr int rounds = 7;
constexpr int entries = 1000;
constexpr int downloads = 100;

qsizetype countState(const QList<TransferJob>& jobs, TransferState state)
{
    return std::count_if(jobs.begin(), jobs.end(),
                         [state](const TransferJob& job) { return job.state == state; });
}

void emptyFolder(const QString& path)
{
    QDir folder(path);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestSettings::isolate();

    SshdServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Store benchmark skipped: %s\n", qPrintable(server.skipReason()));
        return 1;
    }
    // Small files of 1 to 16 KiB.
    QRandomGenerator sizes(3);
    const QStringList names = fillFolder(server.remoteFolder(), entries, [&sizes](int) {
        return QByteArray(1 + int(sizes.bounded(16 * 1024)), 'p');
    });
    if (names.size() != entries)
        return 1;

    const Site site = server.site();
    if (const auto failed = KeychainStore::storePassword(server.password(), site.id)) {
        std::fprintf(stderr, "cannot store the password in the keyring: %s\n", qPrintable(*failed));
        return 1;
    }
    const TestFolder local;
    TestSettings::storeSites({site});
    TestSettings::store(TestSettings::Key::localRoot, local.path());
    BenchDialogs dialogs;
    Store store(dialogs);

    std::vector<double> connectTimes, loginTimes, downloadTimes, downloadCpuTimes;
    QStringList chosen; // the files downloaded, for OpenSSH to fetch too
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        double loggedIn = 0; // connected, before the first listing
        const QMetaObject::Connection login = QObject::connect(&store, &Store::connectedChanged, &store,
                                                               [&] { loggedIn = millisecondsSince(clock); });
        store.connect();
        if (!waitUntil([&] { return !store.busy(); }) || !store.connected() ||
            store.remoteItems().size() != entries) {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(store.status()));
            return 1;
        }
        connectTimes.push_back(millisecondsSince(clock));
        loginTimes.push_back(loggedIn);
        QObject::disconnect(login);

        // Every tenth file in display order.
        QSet<QString> selection;
        for (qsizetype i = 0; i < store.remoteItems().size() && selection.size() < downloads;
             i += entries / downloads)
            selection.insert(store.remoteItems()[i].path);
        store.setRemoteSelection(selection);
        chosen.clear();
        for (const QString& path : std::as_const(selection))
            chosen << path.section(QLatin1Char('/'), -1);
        const qsizetype before = store.transfers().size();
        clock.restart();
        const ThreadCpuClock mainThread;
        store.downloadSelected();
        if (!waitUntil([&] { return countState(store.transfers(), TransferState::running) == 0; }) ||
            store.transfers().size() != before + downloads ||
            countState(store.transfers(), TransferState::failed) != 0) {
            std::fprintf(stderr, "downloads failed: %s\n", qPrintable(store.transfers().first().message()));
            return 1;
        }
        downloadTimes.push_back(millisecondsSince(clock));
        downloadCpuTimes.push_back(mainThread.milliseconds());
        if (store.localItems().size() != downloads) {
            std::fprintf(stderr, "the local folder lists %lld files\n", qlonglong(store.localItems().size()));
            return 1;
        }

        store.disconnect();
        waitUntil([&] { return !store.connected() && store.remoteItems().isEmpty(); });
        emptyFolder(local.path());
        store.refreshLocal();
    }

    // OpenSSH: log in and list; log in alone; log in and fetch the same files.
    OpenSshSftp sftp(server);
    QStringList gets{QStringLiteral("lcd ") + local.path(), QStringLiteral("cd ") + server.remoteFolder()};
    for (const QString& name : std::as_const(chosen))
        gets << QStringLiteral("get \"%1\"").arg(name);
    std::vector<double> listTimes, sftpLoginTimes, getTimes;
    for (int round = 0; round < rounds; ++round) {
        listTimes.push_back(sftp.run({QStringLiteral("ls -l ") + server.remoteFolder()}));
        sftpLoginTimes.push_back(sftp.run({QStringLiteral("pwd")}));
        getTimes.push_back(sftp.run(gets));
        if (QDir(local.path()).entryList(QDir::Files).size() != downloads) {
            std::fprintf(stderr, "sftp fetched %lld files\n",
                         qlonglong(QDir(local.path()).entryList(QDir::Files).size()));
            return 1;
        }
        emptyFolder(local.path());
    }
    KeychainStore::deletePassword(site.id);

    const double connectMs = median(connectTimes), listMs = median(listTimes);
    const double downloadMs = median(downloadTimes), getMs = median(getTimes) - median(sftpLoginTimes);
    std::printf("Store with the real session on a loopback sshd, no window (median of %d)\n", rounds);
    std::printf("  connect -> first listing (%d entries)  %8.1f ms\n", entries, connectMs);
    std::printf("    of which logged in after               %8.1f ms  (keyring, SSH, SFTP, start folder)\n",
                median(loginTimes));
    std::printf("  sftp -b login + \"ls -l\"                %8.1f ms  (login alone %.1f ms)\n", listMs,
                median(sftpLoginTimes));
    std::printf("  ratio Pelinor / sftp                    %8.2f\n", connectMs / listMs);
    std::printf("  downloadSelected of %d files -> done   %8.1f ms\n", downloads, downloadMs);
    std::printf("    main thread's CPU time meanwhile       %8.1f ms\n", median(downloadCpuTimes));
    std::printf("  sftp -b %d gets (login taken off)      %8.1f ms\n", downloads, getMs);
    std::printf("  ratio Pelinor / sftp                    %8.2f\n", downloadMs / getMs);
    return 0;
}

// How long the main thread stays away from its event loop while Store takes
// a heavy load, through Store with the real session and keyring but no
// window: 2,000 small uploads started at once to a loopback sshd, 3,000
// small downloads selected at once from it, and a listing of 100,000 entries
// from the AsyncSSH test server. A 10 ms timer on
// the main thread records the longest gap between two of its ticks; the
// same timer with Store idle is the anchor.
//
//   bench_storeload        (as root, with PELINOR_TEST_USER/_PASSWORD and a
//                           Secret Service on the session bus)
#include "BenchDialogs.h"
#include "BenchTiming.h"
#include "GapMeter.h"
#include "ScriptedSftpServer.h"
#include "SshdServer.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "TestSettings.h"
#include "remote/KeychainStore.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int uploads = 2000;
constexpr int downloads = 3000;
constexpr int entries = 100000;

// A Store whose one saved site is server's, starting in local.
std::unique_ptr<Store> connectedStore(BenchDialogs& dialogs, const TestServer& server,
                                      const TestFolder& local)
{
    // The password and the settings are in place before the Store is created and told to connect.
    // Every failure is reported here and returned as null, so callers only need to test the
    // pointer.
    const Site site = server.site();
    if (const auto failed = KeychainStore::storePassword(server.password(), site.id)) {
        std::fprintf(stderr, "cannot store the password in the keyring: %s\n", qPrintable(*failed));
        return nullptr;
    }
    // This runs once per load, so the site and the local folder of the previous load are cleared
    // before the new ones are stored.
    TestSettings::clear();
    TestSettings::storeSites({site});
    TestSettings::store(TestSettings::Key::localRoot, local.path());
    // The host key file lies in the load's own folder, new for each load. The loads compare
    // localItems() with exact counts, so a file of this name must not show up in that listing.
    auto store = std::make_unique<Store>(dialogs, local.filePath(QStringLiteral(".known_hosts")));
    store->connect();
    // No longer being busy also describes a failed attempt, so connected() is asked separately.
    if (!waitUntil([&] { return !store->busy(); }) || !store->connected()) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(store->status()));
        return nullptr;
    }
    return store;
}

// True for an empty list as well, so callers compare the number of transfers too. A failed
// transfer never satisfies it; the wait around it then ends by its time limit.
bool allDone(const QList<TransferJob>& jobs)
{
    return std::all_of(jobs.begin(), jobs.end(),
                       [](const TransferJob& j) { return j.state == TransferState::done; });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestSettings::isolate();
    BenchDialogs dialogs;

    double idle = 0;
    {
        const GapMeter meter;
        // The condition never holds, so the wait runs its full 2,000 ms and its false result is
        // expected. This happens before any server or Store exists.
        waitUntil([] { return false; }, 2000);
        idle = meter.longest();
    }

    SshdServer sshd;
    if (!sshd.start()) {
        std::fprintf(stderr, "Store load benchmark skipped: %s\n", qPrintable(sshd.skipReason()));
        return 1;
    }
    const TestFolder uploadFolder;
    // Created before the Store connects, so that its local listing can offer them for selection.
    // Sizes go in 16 steps from 64 to 3,904 bytes: file 17 gets 64 + 1 * 256 = 320. The index as
    // seed varies the contents.
    for (int i = 0; i < uploads; ++i)
        uploadFolder.file(QStringLiteral("small-%1.bin").arg(i, 4, 10, QLatin1Char('0')),
                          randomBytes(64 + (i % 16) * 256, quint32(i)));
    double uploadGap = 0, uploadSeconds = 0;
    {
        const auto store = connectedStore(dialogs, sshd, uploadFolder);
        if (!store)
            return 1;
        QSet<QString> all;
        for (const LocalItem& item : store->localItems())
            all.insert(item.id());
        store->setLocalSelection(all);
        QElapsedTimer clock;
        clock.start();
        // Starts before uploadSelected, so the time that call itself holds the main thread counts
        // towards the gap.
        const GapMeter meter;
        store->uploadSelected();
        // Done means more than finished copies: the remote listing must show them all as well, so
        // refreshing it is part of the measured load. The exact count needs a remote folder that
        // was empty at the start.
        if (!waitUntil([&] {
                return store->transfers().size() == uploads && allDone(store->transfers()) &&
                       store->remoteItems().size() == uploads;
            })) {
            std::fprintf(stderr, "the uploads failed\n");
            return 1;
        }
        // Read while the Store still exists, so tearing it down at the end of the block is not
        // measured.
        uploadGap = meter.longest();
        uploadSeconds = millisecondsSince(clock) / 1000;
    }

    // Put there only now, as the uploads' check counts the remote folder's entries exactly, and
    // before the second Store connects, so that its first listing includes them.
    for (int i = 0; i < downloads; ++i)
        sshd.put(QStringLiteral("down-%1.bin").arg(i, 4, 10, QLatin1Char('0')),
                 randomBytes(64 + (i % 16) * 256, quint32(i)));
    const TestFolder downloadFolder;
    double downloadGap = 0, downloadSeconds = 0;
    {
        const auto store = connectedStore(dialogs, sshd, downloadFolder);
        if (!store)
            return 1;
        QSet<QString> all;
        for (const RemoteItem& item : store->remoteItems()) {
            // The folder still holds the 2,000 uploaded files, which must not be selected: the
            // check below expects exactly 3,000 transfers.
            if (item.name.startsWith(QLatin1String("down-")))
                all.insert(item.id());
        }
        store->setRemoteSelection(all);
        QElapsedTimer clock;
        clock.start();
        const GapMeter meter;
        store->downloadSelected();
        // As with the uploads, the wait includes the listing, here the local one, whose folder
        // started without any of these files.
        if (!waitUntil([&] {
                return store->transfers().size() == downloads && allDone(store->transfers()) &&
                       store->localItems().size() == downloads;
            })) {
            std::fprintf(stderr, "the downloads failed\n");
            return 1;
        }
        downloadGap = meter.longest();
        downloadSeconds = millisecondsSince(clock) / 1000;
    }

    ScriptedSftpServer many({QStringLiteral("--many"), QString::number(entries)});
    if (!many.start()) {
        std::fprintf(stderr, "Store load benchmark skipped: %s\n", qPrintable(many.skipReason()));
        return 1;
    }
    const TestFolder listingFolder;
    double listingGap = 0, listingSeconds = 0;
    {
        const auto store = connectedStore(dialogs, many, listingFolder);
        if (!store)
            return 1;
        QElapsedTimer clock;
        clock.start();
        const GapMeter meter;
        // The item is built by hand, so the folder need not be looked up in the listing that
        // connecting has already loaded.
        store->openRemote(RemoteItem{QStringLiteral("many"), QStringLiteral("/many"), true, 0, {}});
        // A listing that failed also leaves the Store idle; the number of entries tells the two
        // apart.
        if (!waitUntil([&] { return !store->busy(); }) || store->remoteItems().size() != entries) {
            std::fprintf(stderr, "the listing failed: %s\n", qPrintable(store->status()));
            return 1;
        }
        listingGap = meter.longest();
        listingSeconds = millisecondsSince(clock) / 1000;
    }

    // The labels are kept in named arrays because printf gets only pointers into them, which must
    // stay valid until the lines are printed.
    const QByteArray uploading = QStringLiteral("%1 uploads at once").arg(uploads).toUtf8();
    const QByteArray downloading = QStringLiteral("%1 downloads at once").arg(downloads).toUtf8();
    const QByteArray listing = QStringLiteral("%1 entries listed").arg(entries).toUtf8();
    std::printf("main thread while Store takes a load (no window): longest gap between 10 ms ticks\n");
    std::printf("  %-24s %8.1f ms   (goal <= 100; all done in %.1f s)\n", uploading.constData(), uploadGap,
                uploadSeconds);
    std::printf("  %-24s %8.1f ms   (goal <= 100; all done in %.1f s)\n", downloading.constData(),
                downloadGap, downloadSeconds);
    std::printf("  %-24s %8.1f ms   (goal <= 100; listed in %.1f s)\n", listing.constData(), listingGap,
                listingSeconds);
    // The baseline for the three figures above: even an idle loop shows about the timer's 10 ms
    // between ticks.
    std::printf("  %-24s %8.1f ms\n", "Store idle", idle);
    return 0;
}

// Main-thread responsiveness of the whole application under load: the
// window shown (offscreen) over a Store with the real session and keyring,
// connected to a loopback sshd; four downloads of 1 GiB each start at once
// and a second later the remote folder is listed again. A 10 ms timer on the
// main thread records the longest gap between two of its ticks. Anchor: the
// same timer while the connected window sits idle.
//
//   bench_responsiveness [MiB per file] [entries listed]
//                        (defaults 1024 and 1000; files in /dev/shm, scaled
//                         down when memory is short; as root, with
//                         PELINOR_TEST_USER/_PASSWORD and a Secret Service)
#include "BenchDialogs.h"
#include "BenchFolder.h"
#include "BenchTiming.h"
#include "SshdServer.h"
#include "TestSettings.h"
#include "remote/KeychainStore.h"
#include "state/Store.h"
#include "ui/theme/Theme.h"
#include "ui/window/AppWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int transfers = 4;
constexpr qint64 mib = 1024 * 1024;

// Longest gap between ticks of a 10 ms timer on the main thread.
class Ticker final : public QObject {
public:
    Ticker()
    {
        // Qt's default coarse timers may shift their ticks to save wakeups, which would show up
        // here as gaps the application did not cause.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double gap = millisecondsSince(m_clock);
            m_clock.restart();
            m_gaps.push_back(gap);
            // The new gap is already in m_gaps, so this holds exactly when it equals the maximum.
            // Of equal gaps the latest one sets the time.
            if (gap >= longest())
                m_longestEnded = millisecondsSince(m_started);
        });
    }
    Q_DISABLE_COPY_MOVE(Ticker)

    void start()
    {
        // Makes the object reusable for a second measurement. m_longestEnded needs no reset: the
        // first tick's gap is then the only one, hence the longest, and overwrites it.
        m_gaps.clear();
        m_clock.start();
        m_started.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // Zero before the first tick, since max_element on an empty vector gives an end iterator that
    // must not be read.
    double longest() const { return m_gaps.empty() ? 0 : *std::max_element(m_gaps.begin(), m_gaps.end()); }
    // When the longest gap ended, in milliseconds since start().
    double longestEnded() const { return m_longestEnded; }
    size_t ticks() const { return m_gaps.size(); }
    size_t gapsOver(double ms) const
    {
        // Strictly greater: a gap of exactly ms is not counted.
        return size_t(std::count_if(m_gaps.begin(), m_gaps.end(), [ms](double gap) { return gap > ms; }));
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_started;
    std::vector<double> m_gaps;
    double m_longestEnded = 0;
};

// Bytes /dev/shm and memory can take, the smaller of the two.
qint64 roomInShm()
{
    struct statvfs shm {};
    // f_bavail counts blocks of f_frsize bytes, so the product is in bytes. If the call fails, the
    // room counts as zero.
    const qint64 free = statvfs("/dev/shm", &shm) == 0 ? qint64(shm.f_bavail) * qint64(shm.f_frsize) : 0;
    qint64 available = 0;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:"))
                available = line.simplified().split(' ').value(1).toLongLong() * 1024;
        }
    }
    // Files in /dev/shm live in memory, so both limits apply at once. An unreadable meminfo leaves
    // available at 0 and so makes the result 0.
    return std::min(free, available);
}

bool writeRandomFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 * mib, Qt::Uninitialized);
    for (qint64 written = 0; written < bytes; written += chunk.size()) {
        // fillRange counts 32-bit values, not bytes, hence the division by 4. The chunk is filled
        // anew on each pass, so the file does not repeat one block.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        // The last write is cut to what is left: for 10 MiB the writes are 4, 4 and 2 MiB.
        if (file.write(chunk.constData(), std::min<qint64>(chunk.size(), bytes - written)) < 0)
            return false;
    }
    return true;
}

// Counts jobs that have ended in any way, failed ones included, so a wait on it also ends after a
// failure; success has to be checked separately.
qsizetype finished(const QList<TransferJob>& jobs)
{
    return std::count_if(jobs.begin(), jobs.end(),
                         [](const TransferJob& j) { return j.state != TransferState::running; });
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Theme::apply(app);
    TestSettings::isolate();
    qint64 fileMiB = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1024;
    const int entries = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000;

    // One source linked under four names on the server's side, four copies
    // on ours, and room to spare.
    const qint64 room = roomInShm() - 2048 * mib;
    if ((1 + transfers) * fileMiB * mib > room) {
        // Splits the room over five files' worth of data and rounds down to a multiple of 64 MiB,
        // with 64 as the least. With 3000 MiB of room and 1024 asked for, 5120 does not fit: 3000
        // / 5 = 600, 600 / 64 = 9, and 9 * 64 gives 576 MiB.
        const qint64 scaled = std::max<qint64>(64, room / (1 + transfers) / mib / 64 * 64);
        std::printf("note: /dev/shm and memory hold %lld MiB; files scaled down from %lld to %lld MiB\n",
                    static_cast<long long>(room / mib), static_cast<long long>(fileMiB),
                    static_cast<long long>(scaled));
        fileMiB = scaled;
    }
    QTemporaryDir work(QStringLiteral("/dev/shm/pelinor-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a folder in /dev/shm\n");
        return 1;
    }
    // QTemporaryDir creates the folder for its owner alone. Read and search rights for group and
    // others let a login under another account reach the files in it.
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    QDir(work.path()).mkdir(QStringLiteral("remote"));
    QDir(work.path()).mkdir(QStringLiteral("local"));
    const QString remote = work.filePath(QStringLiteral("remote"));
    const QString local = work.filePath(QStringLiteral("local"));
    const QString source = remote + QStringLiteral("/transfer-1.bin");
    if (!writeRandomFile(source, fileMiB * mib))
        return 1;
    for (int i = 2; i <= transfers; ++i) {
        // A hard link shares the source's data, so the extra names take no further file space;
        // this is why the room check counts one source and not four. Links work only within one
        // file system, which holds here as both names are in the same folder.
        if (::link(QFile::encodeName(source).constData(),
                   QFile::encodeName(remote + QStringLiteral("/transfer-%1.bin").arg(i)).constData()) != 0)
            return 1;
    }
    if (fillFolder(remote, entries, [](int i) { return QByteArray(i % 7, 'x'); }).size() != entries)
        return 1;

    SshdServer server;
    if (!server.start()) {
        std::fprintf(stderr, "responsiveness benchmark skipped: %s\n", qPrintable(server.skipReason()));
        return 1;
    }
    Site site = server.site();
    site.remotePath = remote;
    if (const auto failed = KeychainStore::storePassword(server.password(), site.id)) {
        std::fprintf(stderr, "cannot store the password in the keyring: %s\n", qPrintable(*failed));
        return 1;
    }
    // The password, the site and the local folder are all in place before the Store is built and
    // told to connect.
    TestSettings::storeSites({site});
    TestSettings::store(TestSettings::Key::localRoot, local);
    BenchDialogs dialogs;
    Store store(dialogs);
    AppWindow window(store);
    window.show();
    store.connect();
    // The listing must show the small files and the linked ones, so a connection that ends with a
    // wrong or partial listing also counts as failed.
    if (!waitUntil([&] { return !store.busy(); }) || store.remoteItems().size() != entries + transfers) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(store.status()));
        return 1;
    }

    Ticker ticker;
    ticker.start();
    // The condition never holds, so this simply runs the event loop for two seconds and lets the
    // timer tick with the window idle.
    waitUntil([] { return false; }, 2000);
    ticker.stop();
    const double idle = ticker.longest();

    QSet<QString> selection;
    for (int i = 1; i <= transfers; ++i)
        selection.insert(remote + QStringLiteral("/transfer-%1.bin").arg(i));
    store.setRemoteSelection(selection);
    QElapsedTimer clock, listing;
    double listingMs = -1;
    // The clocks start before the downloads are requested, so the time downloadSelected() itself
    // spends on the main thread is part of the first gap and of the CPU time.
    ticker.start();
    clock.start();
    const ThreadCpuClock mainThread;
    store.downloadSelected();
    // Fires only once the event loop runs, thus after the busyChanged handler below is connected.
    QTimer::singleShot(1000, &store, [&] {
        listing.start();
        store.refreshRemote();
    });
    QObject::connect(&store, &Store::busyChanged, &store, [&] {
        // listing is invalid until the refresh starts, so earlier busy changes are ignored. The
        // negative start value of listingMs lets only the first return to idle set it.
        if (listing.isValid() && !store.busy() && listingMs < 0)
            listingMs = millisecondsSince(listing);
    });
    // Waits for the listing as well as the downloads, as either may end last.
    const bool done = waitUntil([&] { return finished(store.transfers()) == transfers && listingMs >= 0; });
    const double seconds = millisecondsSince(clock) / 1000;
    const double mainThreadMs = mainThread.milliseconds();
    ticker.stop();
    const bool allDone = std::all_of(store.transfers().begin(), store.transfers().end(),
                                     [](const TransferJob& j) { return j.state == TransferState::done; });
    // Besides the job states, the size of the last file on disk is compared, so a job reported as
    // done with a short file still fails the run.
    if (!done || !allDone || QFileInfo(local + QStringLiteral("/transfer-4.bin")).size() != fileMiB * mib) {
        std::fprintf(stderr, "the downloads failed: %s\n", qPrintable(store.transfers().first().message()));
        return 1;
    }
    KeychainStore::deletePassword(site.id);

    std::printf(
        "main thread during %d downloads of %lld MiB and a listing of %d entries (window shown offscreen)\n",
        transfers, static_cast<long long>(fileMiB), entries + transfers);
    std::printf("  longest gap between 10 ms ticks  %8.1f ms   (goal <= 50; ended %.2f s in; %zu ticks, %zu "
                "gaps over 20 ms)\n",
                ticker.longest(), ticker.longestEnded() / 1000, ticker.ticks(), ticker.gapsOver(20));
    std::printf("  the same, window idle            %8.1f ms\n", idle);
    // Milliseconds over seconds is a tenth of a percent, hence the division by 10: 500 ms in a run
    // of 10 s gives 5.0%.
    std::printf("  main thread's CPU time meanwhile %8.1f ms (%.1f%% of the run)\n", mainThreadMs,
                mainThreadMs / seconds / 10);
    std::printf("  ratio loaded / idle              %8.2f\n", ticker.longest() / idle);
    // The rate covers all downloads together: four files of 1024 MiB in 8 s give 512 MiB/s. The
    // time runs until both downloads and listing have ended.
    std::printf(
        "  listing under load               %8.1f ms (from 1.00 s in); downloads %.1f s, %.1f MiB/s in all\n",
        listingMs, seconds, double(transfers * fileMiB) / seconds);
    return 0;
}

// Pelinor's side of the transfer benchmark (bench/transfer.sh): one
// download or upload, every file of a folder copied as the window starts
// them (one transfer per file, all started at once), one listing, or
// listings timed while four downloads run, over one SFTPSession. Prints one
// line of figures; the folder modes add a second, the copies alone, timed
// from the first start on (after the listing a window already shows).
//
//   bench_transfer download REMOTE LOCAL
//   bench_transfer upload LOCAL REMOTE
//   bench_transfer download-all REMOTE_FOLDER LOCAL_FOLDER
//   bench_transfer upload-all LOCAL_FOLDER REMOTE_FOLDER
//   bench_transfer list REMOTE_FOLDER
//   bench_transfer listing-under-load REMOTE_FILE LOCAL_FOLDER REMOTE_FOLDER
//   bench_transfer download-across-cuts REMOTE LOCAL
//   bench_transfer upload-across-cuts LOCAL REMOTE
//
// The -across-cuts modes carry one copy on across dropped links as the
// window does: after a drop they wait as the reconnect schedule says,
// connect again and go on from the partial file; they also print the drops.
//
// The server comes from PELINOR_BENCH_HOST, _PORT, _USER and _PASSWORD;
// host keys are not checked. PELINOR_BENCH_BBR=0 keeps the system's
// congestion control (as the setting does); the figures name the
// connection's ("congestion control NAME"). With PELINOR_BENCH_WINDOW=SECONDS the
// copies of download, upload and the folder modes stop once they have run
// that long, and the figures are the bytes they moved in that time; the
// listings under load stop then too, and so do the downloads under them.
// PELINOR_BENCH_LIMIT=BYTES_PER_SECOND limits both directions, as the
// settings do; the copy's line then says how far the rate it reached lies
// from the limit.
#include "model/APIFailure.h"
#include "remote/AllocatorTuning.h"
#include "remote/CopyControl.h"
#include "remote/CopyFailure.h"
#include "remote/ResumeRecord.h"
#include "remote/SFTPSession.h"
#include "remote/TransferCancel.h"
#include "state/connection/ReconnectSchedule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <sys/resource.h>
#include <vector>

namespace {

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

template <typename T> T wait(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

Site benchSite()
{
    Site site = Site::fresh();
    site.host = qEnvironmentVariable("PELINOR_BENCH_HOST", QStringLiteral("127.0.0.1"));
    site.port = qEnvironmentVariableIntValue("PELINOR_BENCH_PORT");
    site.username = qEnvironmentVariable("PELINOR_BENCH_USER");
    site.allowInsecure = true;
    return site;
}

// The copies of one measurement, each with its cancel and its bytes so far.
// Without a window (PELINOR_BENCH_WINDOW) finish() waits for them all;
// with one, it cancels those still running when the window has passed since
// start() and counts the bytes they had moved by then.
class CopyWindow {
public:
    CopyWindow() : m_window(qint64(qEnvironmentVariableIntValue("PELINOR_BENCH_WINDOW")) * 1000) {}
    // Copies still running (a measurement that failed) are stopped: their
    // progress must not outlive this.
    ~CopyWindow()
    {
        for (const auto& cancel : m_cancels)
            cancel->cancel();
        for (auto& copy : m_copies) {
            try {
                copy.waitForFinished();
            } catch (...) {
                // ended as it could
            }
        }
    }
    CopyWindow(const CopyWindow&) = delete;
    CopyWindow& operator=(const CopyWindow&) = delete;

    // Starts the clock, once, when the first copy starts.
    void start()
    {
        if (!m_clock.isValid())
            m_clock.start();
    }
    // What the next copy is given: its progress counted here, its cancel kept here.
    CopyControl control()
    {
        std::atomic<qint64>& done = m_done.emplace_back(0);
        CopyControl control([&done](qint64 bytes, qint64) { done = bytes; });
        m_cancels.push_back(control.cancel);
        return control;
    }
    void add(QFuture<void> copy) { m_copies.push_back(std::move(copy)); }
    bool running() const
    {
        return std::any_of(m_copies.begin(), m_copies.end(), [](const auto& f) { return !f.isFinished(); });
    }
    // Waits as said above; true when the window ended the copies. since
    // is the measurement's own clock, started before the copies.
    bool finish(const QElapsedTimer& since)
    {
        while (m_window > 0 && running() && m_clock.elapsed() < m_window)
            QThread::msleep(2);
        const bool cut = m_window > 0 && running();
        if (cut) {
            m_moved = moved();
            m_elapsed = m_window * 1000000;
            m_sinceElapsed = since.nsecsElapsed();
            for (const auto& cancel : m_cancels)
                cancel->cancel();
        }
        std::exception_ptr failed;
        for (auto& copy : m_copies) {
            try {
                copy.waitForFinished();
            } catch (const TransferCancelled&) {
                if (!cut && !failed)
                    failed = std::current_exception();
            } catch (...) {
                if (!failed)
                    failed = std::current_exception();
            }
        }
        if (failed)
            std::rethrow_exception(failed);
        if (!cut) {
            m_moved = moved();
            m_elapsed = m_clock.nsecsElapsed();
            m_sinceElapsed = since.nsecsElapsed();
        }
        return cut;
    }
    // What the copies moved until they ended or the window did.
    qint64 bytes() const { return m_moved; }
    // From the first copy's start until the copies or the window ended,
    // and the same end on since's clock.
    qint64 nanoseconds() const { return m_elapsed; }
    qint64 nanosecondsSince() const { return m_sinceElapsed; }
    // Whether listings under load go on.
    bool open() const { return m_window <= 0 || m_clock.elapsed() < m_window; }

private:
    qint64 moved() const
    {
        qint64 sum = 0;
        for (const auto& done : m_done)
            sum += done;
        return sum;
    }

    qint64 m_window; // milliseconds; 0 for none
    QElapsedTimer m_clock;
    qint64 m_elapsed = 0;
    qint64 m_sinceElapsed = 0;
    qint64 m_moved = 0;
    std::deque<std::atomic<qint64>> m_done; // stays where it is as more are added
    std::vector<std::shared_ptr<TransferCancel>> m_cancels;
    std::vector<QFuture<void>> m_copies;
};

// What the connection's notes named; set while connecting, read once
// connected.
QString& congestionControl()
{
    static QString name = QStringLiteral("unknown");
    return name;
}

// Bytes per second both directions may use (PELINOR_BENCH_LIMIT); 0 for none.
qint64 speedLimit()
{
    return qEnvironmentVariable("PELINOR_BENCH_LIMIT").toLongLong();
}

void report(const char* what, qint64 bytes, qint64 nanoseconds, bool stopped = false)
{
    const double seconds = double(nanoseconds) / 1e9;
    const double mib = double(bytes) / (1024.0 * 1024.0);
    std::printf("%s %.1f MiB in %.2f s: %.2f MiB/s, peak RSS %.1f MiB, congestion control %s%s\n", what, mib,
                seconds, mib / seconds, peakRssMiB(), qPrintable(congestionControl()),
                stopped ? ", stopped at the window's end" : "");
    if (const qint64 limit = speedLimit(); limit > 0) {
        const double rate = double(bytes) / seconds;
        std::printf("limit %lld B/s: %.0f B/s, %+.1f %% of the limit\n", qlonglong(limit), rate,
                    (rate / double(limit) - 1) * 100);
    }
}

int listingUnderLoad(SFTPSession& session, const QString& remoteFile, const QString& localFolder,
                     const QString& remoteFolder)
{
    const std::optional<RemoteItem> item = wait(session.stat(remoteFile));
    if (!item)
        throw APIFailure(remoteFile + QStringLiteral(" is not there"));
    QElapsedTimer clock;
    clock.start();
    CopyWindow downloads;
    downloads.start();
    for (int i = 0; i < 4; ++i) {
        downloads.add(
            session.download(*item, localFolder + QStringLiteral("/load-%1").arg(i), downloads.control()));
    }
    wait(session.cd(remoteFolder));

    std::vector<double> latencies;
    while (downloads.running() && downloads.open()) {
        QElapsedTimer timer;
        timer.start();
        wait(session.list());
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    downloads.finish(clock);
    if (latencies.empty()) {
        std::printf("listing during 4 downloads: the downloads ended before a listing\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const size_t p95 = std::min(latencies.size() - 1, (latencies.size() * 95 + 99) / 100 - 1);
    std::printf("listing during 4 downloads: %zu listings, median %.1f ms, p95 %.1f ms, max %.1f ms,"
                " congestion control %s\n",
                latencies.size(), latencies[latencies.size() / 2], latencies[p95], latencies.back(),
                qPrintable(congestionControl()));
    return 0;
}

// Every file of the folder, each as its own transfer, all started at once
// as the window starts a selection, into copies (whose clock starts when
// the first does); returns the bytes the files hold.
qint64 downloadAll(SFTPSession& session, const QString& remoteFolder, const QString& localFolder,
                   CopyWindow& copies)
{
    wait(session.cd(remoteFolder));
    const RemoteListing listing = wait(session.list());
    copies.start();
    qint64 bytes = 0;
    for (const RemoteItem& item : listing.items) {
        if (item.isDir)
            continue;
        bytes += item.size;
        copies.add(session.download(item, localFolder + QLatin1Char('/') + item.name, copies.control()));
    }
    return bytes;
}

qint64 uploadAll(SFTPSession& session, const QString& localFolder, const QString& remoteFolder,
                 CopyWindow& copies)
{
    wait(session.cd(remoteFolder));
    const QFileInfoList files = QDir(localFolder).entryInfoList(QDir::Files);
    copies.start();
    qint64 bytes = 0;
    for (const QFileInfo& file : files) {
        bytes += file.size();
        copies.add(QFuture<void>(session.upload(file.filePath(), file.fileName(), copies.control())));
    }
    return bytes;
}

// Runs attempt until it completes, connecting again after each drop;
// returns the number of drops.
int acrossCuts(SFTPSession& session, const QString& password,
               const std::function<QFuture<void>(std::shared_ptr<ResumeRecord>)>& attempt)
{
    const auto resume = std::make_shared<ResumeRecord>();
    ReconnectSchedule schedule;
    QElapsedTimer clock;
    clock.start();
    int drops = 0;
    for (;;) {
        try {
            if (!schedule.active()) {
                wait(attempt(resume));
                return drops;
            }
            const std::optional<qint64> pause = schedule.next(clock.elapsed());
            if (!pause)
                throw APIFailure(QStringLiteral("gave up connecting again"));
            QThread::msleep(quint64(*pause));
            wait(session.connect(benchSite(), password));
            schedule.end();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!remote::interruptedByLink(error))
                throw;
            if (!schedule.active()) {
                ++drops;
                schedule.begin(clock.elapsed());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    tuneAllocatorForTransfers(); // as the application does
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || (args.size() < 3 && args[0] != QLatin1String("list"))) {
        std::fprintf(stderr,
                     "usage: bench_transfer download REMOTE LOCAL | upload LOCAL REMOTE |"
                     " download-all REMOTE_FOLDER LOCAL_FOLDER | upload-all LOCAL_FOLDER REMOTE_FOLDER |"
                     " list REMOTE_FOLDER | listing-under-load REMOTE_FILE LOCAL_FOLDER REMOTE_FOLDER |"
                     " download-across-cuts REMOTE LOCAL | upload-across-cuts LOCAL REMOTE\n");
        return 2;
    }
    SFTPSession session;
    session.setPreferBbr(qEnvironmentVariable("PELINOR_BENCH_BBR") != QLatin1String("0"));
    session.setSpeedLimits(SpeedLimits{speedLimit(), speedLimit()});
    session.setNotes([](const QString& line) {
        const QString named = QStringLiteral("拥塞控制 ");
        const qsizetype at = line.indexOf(named);
        if (at >= 0)
            congestionControl() = line.mid(at + named.size());
    });
    const QString password = qEnvironmentVariable("PELINOR_BENCH_PASSWORD");
    try {
        wait(session.connect(benchSite(), password));
        QElapsedTimer timer;
        CopyWindow copies;
        if (args[0] == QLatin1String("download")) {
            const std::optional<RemoteItem> item = wait(session.stat(args[1]));
            if (!item)
                throw APIFailure(args[1] + QStringLiteral(" is not there"));
            timer.start();
            copies.start();
            copies.add(session.download(*item, args[2], copies.control()));
            const bool cut = copies.finish(timer);
            report("download", cut ? copies.bytes() : item->size, copies.nanoseconds(), cut);
        } else if (args[0] == QLatin1String("upload")) {
            timer.start();
            copies.start();
            copies.add(QFuture<void>(session.uploadTo(args[1], args[2], copies.control())));
            const bool cut = copies.finish(timer);
            report("upload", cut ? copies.bytes() : QFileInfo(args[1]).size(), copies.nanoseconds(), cut);
        } else if (args[0] == QLatin1String("download-all") || args[0] == QLatin1String("upload-all")) {
            const bool down = args[0] == QLatin1String("download-all");
            timer.start();
            const qint64 all = down ? downloadAll(session, args[1], args[2], copies)
                                    : uploadAll(session, args[1], args[2], copies);
            const bool cut = copies.finish(timer);
            const qint64 bytes = cut ? copies.bytes() : all;
            report(down ? "download-all" : "upload-all", bytes, copies.nanosecondsSince(), cut);
            report("copies alone", bytes, copies.nanoseconds(), cut);
        } else if (args[0] == QLatin1String("list")) {
            timer.start();
            wait(session.cd(args[1]));
            const RemoteListing listing = wait(session.list());
            std::printf("list %lld entries in %.3f s\n", qlonglong(listing.items.size()),
                        double(timer.nsecsElapsed()) / 1e9);
        } else if (args[0] == QLatin1String("download-across-cuts")) {
            const std::optional<RemoteItem> item = wait(session.stat(args[1]));
            if (!item)
                throw APIFailure(args[1] + QStringLiteral(" is not there"));
            timer.start();
            const int drops = acrossCuts(session, password, [&](std::shared_ptr<ResumeRecord> resume) {
                return session.download(*item, args[2], CopyControl({}, std::move(resume)));
            });
            std::printf("drops %d\n", drops);
            report("download-across-cuts", QFileInfo(args[2]).size(), timer.nsecsElapsed());
        } else if (args[0] == QLatin1String("upload-across-cuts")) {
            timer.start();
            const int drops = acrossCuts(session, password, [&](std::shared_ptr<ResumeRecord> resume) {
                return QFuture<void>(session.uploadTo(args[1], args[2], CopyControl({}, std::move(resume))));
            });
            std::printf("drops %d\n", drops);
            report("upload-across-cuts", QFileInfo(args[1]).size(), timer.nsecsElapsed());
        } else if (args[0] == QLatin1String("listing-under-load") && args.size() == 4) {
            return listingUnderLoad(session, args[1], args[2], args[3]);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", qPrintable(args[0]));
            return 2;
        }
    } catch (...) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(describeFailure(std::current_exception())));
        return 1;
    }
    wait(session.disconnect());
    return 0;
}

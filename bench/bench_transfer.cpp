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
// host keys are not checked.
#include "model/APIFailure.h"
#include "remote/AllocatorTuning.h"
#include "remote/CopyFailure.h"
#include "remote/ResumeRecord.h"
#include "remote/SFTPSession.h"
#include "state/connection/ReconnectSchedule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>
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

void report(const char* what, qint64 bytes, qint64 nanoseconds)
{
    const double seconds = double(nanoseconds) / 1e9;
    const double mib = double(bytes) / (1024.0 * 1024.0);
    std::printf("%s %.1f MiB in %.2f s: %.1f MiB/s, peak RSS %.1f MiB\n", what, mib, seconds, mib / seconds,
                peakRssMiB());
}

int listingUnderLoad(SFTPSession& session, const QString& remoteFile, const QString& localFolder,
                     const QString& remoteFolder)
{
    const QFileInfo file(remoteFile);
    wait(session.cd(file.path()));
    std::vector<QFuture<void>> downloads;
    for (int i = 0; i < 4; ++i)
        downloads.push_back(
            session.download(file.fileName(), localFolder + QStringLiteral("/load-%1").arg(i), {}));
    wait(session.cd(remoteFolder));

    std::vector<double> latencies;
    const auto running = [&] {
        return std::any_of(downloads.begin(), downloads.end(), [](const auto& f) { return !f.isFinished(); });
    };
    while (running()) {
        QElapsedTimer timer;
        timer.start();
        wait(session.list());
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    for (auto& download : downloads)
        wait(download);
    if (latencies.empty()) {
        std::printf("listing during 4 downloads: the downloads ended before a listing\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const size_t p95 = std::min(latencies.size() - 1, (latencies.size() * 95 + 99) / 100 - 1);
    std::printf("listing during 4 downloads: %zu listings, median %.1f ms, p95 %.1f ms, max %.1f ms\n",
                latencies.size(), latencies[latencies.size() / 2], latencies[p95], latencies.back());
    return 0;
}

// Every file of the folder, each as its own transfer, all started at once
// as the window starts a selection; returns the bytes copied. copies
// starts when the first does.
qint64 downloadAll(SFTPSession& session, const QString& remoteFolder, const QString& localFolder,
                   QElapsedTimer& copies)
{
    wait(session.cd(remoteFolder));
    const RemoteListing listing = wait(session.list());
    copies.start();
    std::vector<QFuture<void>> started;
    qint64 bytes = 0;
    for (const RemoteItem& item : listing.items) {
        if (item.isDir)
            continue;
        bytes += item.size;
        started.push_back(session.download(item, localFolder + QLatin1Char('/') + item.name, {}));
    }
    for (auto& copy : started)
        wait(copy);
    return bytes;
}

qint64 uploadAll(SFTPSession& session, const QString& localFolder, const QString& remoteFolder,
                 QElapsedTimer& copies)
{
    wait(session.cd(remoteFolder));
    const QFileInfoList files = QDir(localFolder).entryInfoList(QDir::Files);
    copies.start();
    std::vector<QFuture<void>> started;
    qint64 bytes = 0;
    for (const QFileInfo& file : files) {
        bytes += file.size();
        started.push_back(QFuture<void>(session.upload(file.filePath(), file.fileName(), {})));
    }
    for (auto& copy : started)
        wait(copy);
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
    const QString password = qEnvironmentVariable("PELINOR_BENCH_PASSWORD");
    try {
        wait(session.connect(benchSite(), password));
        QElapsedTimer timer;
        if (args[0] == QLatin1String("download")) {
            const QFileInfo remote(args[1]);
            wait(session.cd(remote.path()));
            timer.start();
            wait(session.download(remote.fileName(), args[2], {}));
            report("download", QFileInfo(args[2]).size(), timer.nsecsElapsed());
        } else if (args[0] == QLatin1String("upload")) {
            const QFileInfo remote(args[2]);
            wait(session.cd(remote.path()));
            timer.start();
            wait(session.upload(args[1], remote.fileName(), {}));
            report("upload", QFileInfo(args[1]).size(), timer.nsecsElapsed());
        } else if (args[0] == QLatin1String("download-all") || args[0] == QLatin1String("upload-all")) {
            const bool down = args[0] == QLatin1String("download-all");
            QElapsedTimer copies;
            timer.start();
            const qint64 bytes = down ? downloadAll(session, args[1], args[2], copies)
                                      : uploadAll(session, args[1], args[2], copies);
            const qint64 elapsed = timer.nsecsElapsed();
            const qint64 copying = copies.nsecsElapsed();
            report(down ? "download-all" : "upload-all", bytes, elapsed);
            report("copies alone", bytes, copying);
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

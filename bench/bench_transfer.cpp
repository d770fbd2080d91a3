// Pelinor's side of the transfer benchmark (bench/transfer.sh): one
// download, one upload, or a listing timed while four downloads run, over
// one SFTPSession. Prints one line of figures.
//
//   bench_transfer download REMOTE LOCAL
//   bench_transfer upload LOCAL REMOTE
//   bench_transfer listing-under-load REMOTE_FILE LOCAL_FOLDER REMOTE_FOLDER
//
// The server comes from PELINOR_BENCH_HOST, _PORT, _USER and _PASSWORD;
// host keys are not checked.
#include "model/APIFailure.h"
#include "remote/SFTPSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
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
    std::printf("listing during 4 downloads: %zu listings, median %.1f ms, max %.1f ms\n", latencies.size(),
                latencies[latencies.size() / 2], latencies.back());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_transfer download REMOTE LOCAL | upload LOCAL REMOTE |"
                             " listing-under-load REMOTE_FILE LOCAL_FOLDER REMOTE_FOLDER\n");
        return 2;
    }
    SFTPSession session;
    try {
        wait(session.connect(benchSite(), qEnvironmentVariable("PELINOR_BENCH_PASSWORD")));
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

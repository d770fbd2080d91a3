// Memory of one large remote listing: fills a folder on a loopback sshd,
// lists it once through SFTPSession and prints the process's peak memory
// during the listing and what it keeps afterwards, per entry.
//
//   bench_listmemory [entries]        (as root, with PELINOR_TEST_USER/_PASSWORD)
#include "BenchFolder.h"
#include "SshdServer.h"
#include "model/APIFailure.h"
#include "remote/AllocatorTuning.h"
#include "remote/SFTPSession.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

// A "Vm…:" figure of /proc/self/status in bytes.
qint64 statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

// Makes the peak figure (VmHWM) start again from the current size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char* argv[])
{
    tuneAllocatorForTransfers(); // as the application does
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    SshdServer server;
    if (!server.start()) {
        std::fprintf(stderr, "listing memory skipped: %s\n", qPrintable(server.skipReason()));
        return 1;
    }
    const QString folder = server.makeFolder(QStringLiteral("entries"));
    if (fillFolder(server.localPath(folder), count, [](int) { return QByteArray(); }).size() != count) {
        std::fprintf(stderr, "cannot fill %s\n", qPrintable(folder));
        return 1;
    }

    SFTPSession session;
    Site site = server.site();
    site.remotePath = folder;
    RemoteListing listed;
    try {
        session.connect(site, server.password()).waitForFinished();
        const qint64 before = statusBytes("VmRSS:");
        resetPeak();
        listed = session.list().result();
        const qint64 peak = statusBytes("VmHWM:");
        const qint64 kept = statusBytes("VmRSS:");
        if (listed.items.size() != count) {
            std::fprintf(stderr, "listed %lld of %d entries\n", qlonglong(listed.items.size()), count);
            return 1;
        }
        std::printf("remote listing of %d entries on a loopback sshd\n", count);
        std::printf("  peak during the listing   %8.1f MiB  %6.0f bytes per entry\n",
                    double(peak - before) / 1048576, double(peak - before) / count);
        std::printf("  kept with the result      %8.1f MiB  %6.0f bytes per entry\n",
                    double(kept - before) / 1048576, double(kept - before) / count);
        session.disconnect().waitForFinished();
    } catch (...) {
        std::fprintf(stderr, "the listing failed: %s\n",
                     qPrintable(describeFailure(std::current_exception())));
        return 1;
    }
    return 0;
}

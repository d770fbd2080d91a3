// Lists a remote folder of many entries on a loopback sshd through
// SFTPSession::list and through OpenSSH's `sftp -b` with `ls -1`, and prints
// both medians, their ratio and where Pelinor's time goes: the network
// (requests, server, transport), decoding the NAME replies, turning the
// entries into RemoteItems, and sorting them.
//
//   bench_remotelist [entries]        (as root, with PELINOR_TEST_USER/_PASSWORD)
#include "BenchFolder.h"
#include "BenchTiming.h"
#include "OpenSshSftp.h"
#include "SshdServer.h"
#include "model/EntryOrder.h"
#include "remote/AllocatorTuning.h"
#include "remote/SFTPSession.h"
#include "remote/sftp/PacketBuilder.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpDecoder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <random>

namespace {

constexpr int rounds = 7;
// OpenSSH's sftp-server answers READDIR with up to 100 names.
constexpr int namesPerReply = 100;

template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// The entries a server would send for items, with a long name like
// OpenSSH's ("-rw-r--r--    1 user     group    3 Jan  1 12:00 name").
std::vector<sftp::NameEntry> serverEntries(const QList<RemoteItem>& items)
{
    std::vector<sftp::NameEntry> entries;
    entries.reserve(items.size());
    for (const RemoteItem& item : items) {
        sftp::NameEntry entry;
        entry.filename = item.name.toUtf8();
        entry.longname = QByteArrayLiteral("-rw-r--r--    1 pelinor-test pelinor-test ") +
                         QByteArray::number(item.size).rightJustified(8, ' ') +
                         QByteArrayLiteral(" Jan  1 12:00 ") + entry.filename;
        entry.attrs.size = quint64(item.size);
        entry.attrs.uid = 1000;
        entry.attrs.gid = 1000;
        entry.attrs.permissions = item.isDir ? 040755 : 0100644;
        const quint32 mtime = item.modified ? quint32(item.modified->toSecsSinceEpoch()) : 0;
        entry.attrs.atime = mtime;
        entry.attrs.mtime = mtime;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The entries as NAME replies (without their length field), as they arrive.
std::vector<QByteArray> nameReplies(const std::vector<sftp::NameEntry>& entries)
{
    std::vector<QByteArray> replies;
    for (size_t first = 0; first < entries.size(); first += namesPerReply) {
        const size_t last = std::min(entries.size(), first + namesPerReply);
        sftp::PacketBuilder packet(sftp::PacketType::Name, 16 * 1024);
        packet.u32(quint32(first / namesPerReply)).u32(quint32(last - first));
        for (size_t i = first; i < last; ++i) {
            const sftp::FileAttrs& attrs = entries[i].attrs;
            packet.string(entries[i].filename).string(entries[i].longname);
            packet.u32(sftp::attrFlag::size | sftp::attrFlag::uidGid | sftp::attrFlag::permissions |
                       sftp::attrFlag::acModTime);
            packet.u64(*attrs.size).u32(*attrs.uid).u32(*attrs.gid).u32(*attrs.permissions);
            packet.u32(*attrs.atime).u32(*attrs.mtime);
        }
        replies.push_back(packet.finish().mid(4));
    }
    return replies;
}

struct Split {
    double decode = 0;
    double convertAndSort = 0; // remoteItems
    double sort = 0;           // of which sortedEntries
};

// Times the steps after the network on the listed entries, in the
// server's (unordered) order. They run on one thread without waiting, so
// its CPU time is their time, whatever else the machine runs meanwhile.
Split timeSteps(const QString& folder, QList<RemoteItem> items)
{
    std::shuffle(items.begin(), items.end(), std::mt19937(7));
    const std::vector<sftp::NameEntry> entries = serverEntries(items);
    const std::vector<QByteArray> replies = nameReplies(entries);
    std::vector<double> decode, convertAndSort, sort;
    for (int i = 0; i < rounds; ++i) {
        ThreadCpuClock clock;
        size_t decoded = 0;
        for (const QByteArray& reply : replies)
            decoded += std::get<sftp::NameReply>(sftp::decodeReply(reply).body).entries.size();
        decode.push_back(clock.milliseconds());

        clock.restart();
        const QList<RemoteItem> converted = remoteItems(folder, entries);
        convertAndSort.push_back(clock.milliseconds());
        // Fresh copies made in the server's order, laid out in memory as
        // remoteItems lays out its own before sorting them.
        QList<RemoteItem> unsorted;
        unsorted.reserve(items.size());
        for (const RemoteItem& item : std::as_const(items))
            unsorted.append({QString(item.name.constData(), item.name.size()),
                             QString(item.path.constData(), item.path.size()), item.isDir, item.size,
                             item.modified});
        clock.restart();
        const QList<RemoteItem> sorted = sortedEntries(std::move(unsorted));
        sort.push_back(clock.milliseconds());
        if (decoded != entries.size() || converted != sorted)
            std::fprintf(stderr, "the steps disagree: %zu of %zu entries decoded\n", decoded, entries.size());
    }
    return {median(decode), median(convertAndSort), median(sort)};
}

} // namespace

int main(int argc, char* argv[])
{
    tuneAllocatorForTransfers(); // as the application does
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    SshdServer server;
    if (!server.start()) {
        std::fprintf(stderr, "remote listing skipped: %s\n", qPrintable(server.skipReason()));
        return 1;
    }
    const QString folder = server.makeFolder(QStringLiteral("entries"));
    if (fillFolder(server.localPath(folder), count, [](int i) { return QByteArray(i % 7, 'x'); }).size() !=
        count) {
        std::fprintf(stderr, "cannot fill %s\n", qPrintable(folder));
        return 1;
    }

    SFTPSession session;
    Site site = server.site();
    site.remotePath = folder;
    OpenSshSftp sftp(server);
    const QStringList listing{QStringLiteral("ls -1 ") + folder};
    const QStringList loginOnly{QStringLiteral("pwd")};
    RemoteListing listed;
    try {
        await(session.connect(site, server.password()));
        listed = await(session.list()); // a warm server cache for both sides
    } catch (...) {
        std::fprintf(stderr, "Pelinor's listing failed: %s\n",
                     qPrintable(describeFailure(std::current_exception())));
        return 1;
    }
    if (listed.items.size() != count || sftp.run(listing) < 0 || sftp.outputLines() < count) {
        std::fprintf(stderr, "listed %lld entries, sftp printed %lld lines; expected %d\n",
                     qlonglong(listed.items.size()), qlonglong(sftp.outputLines()), count);
        return 1;
    }

    std::vector<double> pelinor, openssh, login;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        listed = await(session.list());
        pelinor.push_back(millisecondsSince(clock));
        openssh.push_back(sftp.run(listing));
        login.push_back(sftp.run(loginOnly));
    }
    await(session.disconnect());
    const Split split = timeSteps(listed.path, listed.items);

    const double p = median(pelinor), total = median(openssh), setup = median(login);
    const double o = total - setup;
    std::printf("remote listing of %d entries on a loopback sshd (median of %d)\n", count, rounds);
    std::printf("  Pelinor list                        %8.1f ms\n", p);
    std::printf("    network (requests, server, wire)  %8.1f ms\n", p - split.decode - split.convertAndSort);
    std::printf("    decoding the NAME replies         %8.1f ms  (CPU time)\n", split.decode);
    std::printf("    conversion and sort (remoteItems) %8.1f ms  (CPU time)\n", split.convertAndSort);
    std::printf("      of which the sort alone         %8.1f ms  (CPU time; sortedEntries)\n", split.sort);
    std::printf(
        "  sftp -b \"ls -1\"                     %8.1f ms  (%.1f ms with its login, login alone %.1f ms)\n",
        o, total, setup);
    std::printf("  ratio Pelinor / sftp                %8.2f   (goal <= 1.00)\n", p / o);
    return 0;
}

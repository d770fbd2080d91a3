#include "remote/session/FolderListing.h"

#include "model/EntryOrder.h"
#include "model/RemoteName.h"
#include "remote/connection/RequestPipeline.h"
#include "remote/session/RemoteFiles.h"
#include "remote/session/RemoteReplies.h"
#include "remote/sftp/RemoteEntries.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/sftp/SftpRequests.h"

namespace remote {

namespace {

using sftp::PacketType;

// The most a listing takes in, in entries and in bytes of names: a server
// that streams names without end, short or long, would otherwise take all
// memory.
constexpr qsizetype listingCap = 1'000'000;
constexpr qsizetype listingNameBytesCap = 64 << 20;
// READDIRs a listing keeps in flight: a thousand entries (OpenSSH sends a
// hundred per reply) in one round trip; those past the end cost a few bytes.
constexpr int readdirsInFlight = 16;
// STATs and READLINKs of a listing's links kept in flight.
constexpr int linkLooksInFlight = 16;

// Counts what a listing has taken in so far; throws once past either cap.
class ListingBounds {
public:
    void add(const std::vector<sftp::NameEntry>& entries)
    {
        for (const sftp::NameEntry& entry : entries) {
            if (entry.filename == "." || entry.filename == "..")
                continue;
            ++m_entries;
            m_nameBytes += entry.filename.size();
        }
        if (m_entries > listingCap)
            throw APIFailure(QStringLiteral("文件夹条目过多（超过 %1 项），未显示").arg(listingCap));
        if (m_nameBytes > listingNameBytesCap)
            throw APIFailure(QStringLiteral("文件夹条目过多（名称合计超过 %1 MiB），未显示")
                                 .arg(listingNameBytesCap >> 20));
    }

private:
    qsizetype m_entries = 0;
    qsizetype m_nameBytes = 0;
};

// Each link of items as what it points to (a folder, or a file with its
// size and date) with its target, asked for all links at once; a link whose
// target cannot be read stays as it was listed.
Task<void> followLinks(Connection& connection, QList<RemoteItem>& items)
{
    std::vector<qsizetype> links;
    for (qsizetype at = 0; at < items.size(); ++at) {
        if (items.at(at).isLink)
            links.push_back(at);
    }
    const auto ask = [&](PacketType type, auto build) {
        auto next = std::make_shared<size_t>(0);
        return RequestPipeline(
            connection, type,
            [&, next, build](quint32 id) {
                return build(id, remoteName::toBytes(items.at(links.at((*next)++)).path));
            },
            linkLooksInFlight, qsizetype(links.size()));
    };
    RequestPipeline stats = ask(PacketType::Stat, &sftp::request::stat);
    for (const qsizetype at : links) {
        const sftp::Reply reply = co_await stats.next();
        takeAttributes(items[at], reply);
    }
    RequestPipeline targets = ask(PacketType::Readlink, &sftp::request::readlink);
    for (const qsizetype at : links) {
        const sftp::Reply reply = co_await targets.next();
        const auto* name = std::get_if<sftp::NameReply>(&reply.body);
        if (name && name->entries.size() == 1)
            items[at].linkTarget = remoteName::fromBytes(name->entries.front().filename);
    }
}

} // namespace

Task<EnteredFolder> enterFolder(Connection& connection, QString path)
{
    const QString missing = QStringLiteral("没有这个文件夹：") + remoteName::display(path);
    // The STAT goes with the REALPATH, in one round trip: the server
    // resolves the path the same way for both. The OPENDIR goes with them
    // for the listing that usually follows, where a handle is free now.
    const QByteArray bytes = remoteName::toBytes(path);
    SentRequest realpath = co_await connection.send(
        PacketType::Realpath, [&](quint32 id) { return sftp::request::realpath(id, bytes); });
    SentRequest statRequest = co_await connection.send(
        PacketType::Stat, [&](quint32 id) { return sftp::request::stat(id, bytes); });
    std::optional<AsyncSemaphore::Guard> slot = connection.scheduler().handleSlots().tryAcquire();
    std::optional<SentRequest> opendir;
    if (slot) {
        SentRequest sent = co_await connection.send(
            PacketType::Opendir, [&](quint32 id) { return sftp::request::opendir(id, bytes); });
        opendir.emplace(std::move(sent));
    }

    EnteredFolder entered;
    std::exception_ptr error;
    try {
        std::optional<QString> folder;
        try {
            folder = resolvedName(co_await realpath, path);
        } catch (const SftpStatusError& failure) {
            if (failure.code() != sftp::status::noSuchFile)
                throw;
        }
        if (!folder)
            throw APIFailure(missing);
        const sftp::Reply stat = co_await statRequest;
        if (!showsFolder(stat)) {
            const auto* status = std::get_if<sftp::StatusReply>(&stat.body);
            if (status && status->code != sftp::status::noSuchFile)
                statusFailure(stat, QStringLiteral("进入"), path);
            throw APIFailure(missing);
        }
        entered.path = *folder;
    } catch (...) {
        error = std::current_exception();
    }
    // A refused OPENDIR is left to the listing to report.
    if (opendir) {
        const sftp::Reply opened = co_await *opendir;
        if (const auto* handle = std::get_if<sftp::HandleReply>(&opened.body)) {
            if (error)
                co_await closeUnawaited(connection, handle->handle, std::move(*slot));
            else
                entered.opened = FolderHandle{handle->handle, std::move(*slot)};
        }
    }
    if (error)
        std::rethrow_exception(error);
    co_return entered;
}

Task<void> readFolder(Connection& connection, QString folder, const FolderBatch& batch,
                      std::optional<FolderHandle> opened)
{
    const QString action = QStringLiteral("列出");
    if (!opened) {
        const QByteArray bytes = remoteName::toBytes(folder);
        AsyncSemaphore::Guard slot = co_await connection.scheduler().handleSlots().acquire();
        const sftp::Reply reply = co_await connection.request(
            PacketType::Opendir, [&](quint32 id) { return sftp::request::opendir(id, bytes); });
        opened = FolderHandle{expectHandle(reply, action, folder), std::move(slot)};
    }
    const QByteArray handle = opened->handle;

    std::exception_ptr error;
    try {
        // Several READDIRs in flight: the next batch is on its way while this
        // one is turned into rows. Requests sent past the end answer EOF too.
        RequestPipeline readdirs(
            connection, PacketType::Readdir, [&](quint32 id) { return sftp::request::readdir(id, handle); },
            readdirsInFlight);
        ListingBounds bounds;
        while (true) {
            sftp::Reply reply = co_await readdirs.next();
            if (auto* names = std::get_if<sftp::NameReply>(&reply.body)) {
                bounds.add(names->entries);
                batch(names->entries);
            } else if (std::get<sftp::StatusReply>(reply.body).code == sftp::status::eof) {
                // The server reads a handle's requests in order: those
                // still in flight past the end only say EOF again, and
                // their replies are dropped.
                break;
            } else {
                statusFailure(reply, action, folder);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A listing that was read whole does not fail because its handle would
    // not close, nor waits for it.
    co_await closeUnawaited(connection, handle, std::move(opened->slot));
    if (error)
        std::rethrow_exception(error);
}

Task<QList<RemoteItem>> listFolder(Connection& connection, QString folder, std::optional<FolderHandle> opened)
{
    // Each reply becomes rows at once, so a listing never holds the server's
    // long names and attributes of every entry.
    QList<RemoteItem> items;
    const FolderBatch batch = [&](const std::vector<sftp::NameEntry>& entries) {
        appendRemoteItems(items, folder, entries);
    };
    co_await readFolder(connection, folder, batch, std::move(opened));
    co_await followLinks(connection, items);
    co_return sortedEntries(std::move(items));
}

} // namespace remote

#include "remote/transfer/UploadTarget.h"

#include "remote/sftp/SftpErrors.h"
#include "remote/transfer/LocalFiles.h"
#include "remote/transfer/ResumeRules.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace remote {

namespace {

// A new hidden name in path's folder for an upload in progress.
QString temporaryBeside(const QString& path)
{
    const QString random = QString::number(QRandomGenerator::global()->generate64(), 16);
    return RemoteItem::join(RemoteItem::folderOf(path),
                            QStringLiteral(".pelinor-") + random + QStringLiteral(".part"));
}

// An upload's hidden name that an earlier attempt kept, where it still belongs: beside path.
bool isKeptBeside(const QString& temporary, const QString& path)
{
    return RemoteItem::folderOf(temporary) == RemoteItem::folderOf(path) && isHiddenUploadName(temporary);
}

// Names the new hidden file path in control's record before its OPEN leaves:
// empty, as nothing is written before the answer, in the folder it is made in.
void recordBeforeOpen(const CopyControl& control, const QString& path, const UploadSource& source,
                      bool restarted)
{
    control.record(ResumePoint{path, 0, source.size(), source.modified(), restarted,
                               PartialStamp{RemoteItem::folderOf(path), 0, -1, -1}});
}

// A hidden file as an LSTAT sees it: stamped with its size and modification
// time, where the server says both.
PartialStamp stampSeen(const QString& path, const RemoteFileInfo& seen)
{
    PartialStamp stamp{RemoteItem::folderOf(path), 0, -1, -1};
    if (seen.size && seen.modified) {
        stamp.size = *seen.size;
        stamp.modified = *seen.modified;
    }
    return stamp;
}

// An upload's OPEN: the file is created, or truncated.
constexpr quint32 writeFlags = sftp::openFlag::write | sftp::openFlag::create | sftp::openFlag::truncate;

// An upload with at least this much left to send also opens its file on
// the other copy lanes, where the server takes WRITEs at any offset on each
// handle: one channel's window (OpenSSH grants 2 MiB) holds a long link to
// that much per round trip.
constexpr qint64 spreadBytes = qint64{8} * 1024 * 1024;

bool spreads(Connection& connection, qint64 left)
{
    return connection.limits().writesAnywhere && left >= spreadBytes;
}

// path, open on lane for an upload with left bytes to send, opened on the
// other copy lanes too where it spreads.
Task<std::vector<LaneHandle>> alongsideOf(Connection& connection, int lane, QString path, qint64 left)
{
    if (!spreads(connection, left))
        co_return std::vector<LaneHandle>{};
    const std::vector<int> lanes = connection.copyLanes().others(lane);
    co_return co_await openOnLanes(connection, lanes, std::move(path), sftp::openFlag::write);
}

// The file an upload over a name replaces, and what it is now. At a link,
// as `sftp put` writes through it, its target: the link stays.
struct Destination {
    QString path; // empty: a link whose target the server does not name
    RemoteFileInfo old;
    bool existed = false;
};

Destination destinationFrom(const QString& path, const sftp::Reply& stat)
{
    return Destination{path, infoOf(stat), std::holds_alternative<sftp::AttrsReply>(stat.body)};
}

Task<Destination> destinationOf(Connection& connection, int lane, QString remotePath, SentRequest lstat)
{
    const Destination atName = destinationFrom(remotePath, co_await lstat);
    if (!atName.old.isLink)
        co_return atName;
    // A dangling link, or one the server's REALPATH leaves as it is, is
    // written through in place.
    QString target;
    try {
        target = co_await resolve(connection, remotePath);
    } catch (const SftpStatusError&) {
    }
    if (target.isEmpty() || target == remotePath)
        co_return Destination{};
    co_return destinationFrom(target, co_await statNow(connection, lane, target));
}

// Closes the handles a new hidden file was granted, and removes the file
// they made, once it is not to be written.
Task<void> dropHidden(Connection& connection, std::vector<LaneHandle> handles, QString path)
{
    if (handles.empty())
        co_return;
    try {
        co_await closeOnLanes(connection, std::move(handles), path);
    } catch (const SftpStatusError&) {
    }
    try {
        co_await removeEntry(connection, path, false);
    } catch (const SftpStatusError&) {
    }
}

// Gives the file open as handle the permission bits of the file it will
// replace; a server that refuses leaves it as created, as one that ignores
// an OPEN's permissions does.
Task<void> keepPermissions(Connection& connection, int lane, QByteArray handle, QString path,
                           quint32 permissions)
{
    try {
        co_await setHandlePermissions(connection, lane, std::move(handle), std::move(path), permissions);
    } catch (const SftpStatusError&) {
    }
}

// A new hidden file's OPEN as the server answered it, and the other copy
// lanes that opened the file with it.
struct HiddenOpen {
    QString path;
    quint32 bits = 0; // the permission bits the OPEN gives a file it creates
    sftp::Reply answer;
    PartialStamp stamp; // as made: from an LSTAT sent right after the OPEN
    std::vector<LaneHandle> alongside;
    bool lanesOpened = false;
};

// The new hidden file that open made, ready for the bytes with the
// permission bits of the file it replaces. A folder the user may not add
// names to, holding a file they may write, has the file overwritten where it
// stands instead; any other refusal fails the upload, told of the name the
// user chose.
Task<ChosenTarget> hiddenOpened(Connection& connection, int lane, HiddenOpen open, Destination destination,
                                QString remotePath, bool restarted)
{
    ChosenTarget chosen{UploadTarget{UploadTarget::Kind::hidden, open.path, destination.path, 0,
                                     UploadResult::written, restarted, open.stamp},
                        TargetHandles{{}, std::move(open.alongside), open.lanesOpened}};
    std::exception_ptr refusal;
    bool inPlace = false;
    try {
        chosen.handles.handle = handleOf(open.answer, open.path);
    } catch (const SftpStatusError& refused) {
        inPlace = refused.code() == sftp::status::permissionDenied;
        if (!inPlace)
            refusal = std::make_exception_ptr(refused.about(remotePath));
    }
    if (inPlace || refusal) {
        co_await dropHidden(connection, std::move(chosen.handles.alongside), open.path);
        if (refusal)
            std::rethrow_exception(refusal);
        chosen = ChosenTarget{remote::inPlace(remotePath), {}};
        chosen.target.result = destination.existed ? UploadResult::overwrittenInPlace : UploadResult::written;
        chosen.target.restarted = restarted;
        co_return chosen;
    }
    const std::optional<quint32> oldBits = destination.old.permissions;
    if (oldBits && *oldBits != open.bits)
        co_await keepPermissions(connection, lane, chosen.handles.handle, open.path, *oldBits);
    co_return chosen;
}

// A new hidden file beside destination, created with the permission bits of
// the file it replaces.
Task<ChosenTarget> newHidden(Connection& connection, int lane, Destination destination,
                             std::shared_ptr<UploadSource> source, QString remotePath, bool restarted,
                             const CopyControl& control)
{
    HiddenOpen open;
    open.path = temporaryBeside(destination.path);
    open.bits = destination.old.permissions.value_or(source->permissions());
    recordBeforeOpen(control, open.path, *source, restarted);
    SentRequest sent = openNow(connection, lane, open.path, writeFlags, open.bits);
    SentRequest made = lstatNow(connection, lane, open.path);
    open.answer = co_await sent;
    open.stamp = stampSeen(open.path, infoOf(co_await made));
    co_return co_await hiddenOpened(connection, lane, std::move(open), std::move(destination),
                                    std::move(remotePath), restarted);
}

// Removes the hidden file an earlier attempt kept, where the server still
// has it as stamped, and says whether it did; anything else under its name
// is left alone.
Task<bool> removeOwn(Connection& connection, int lane, ResumePoint kept)
{
    if (!isHiddenUploadName(kept.temporary))
        co_return false;
    // Awaited into a name, never inside a condition: GCC 12 miscompiles that.
    const RemoteFileInfo there = infoOf(co_await lstatNow(connection, lane, kept.temporary));
    if (!isOwnHidden(kept, there))
        co_return false;
    try {
        co_await removeEntry(connection, kept.temporary, false);
    } catch (const SftpStatusError&) {
    }
    co_return true;
}

// Goes on with the hidden file an earlier attempt kept beside destination
// when the local file is unchanged and the server still has the file as
// stamped; else removes it where it is that file, and a new hidden file is
// begun.
Task<ChosenTarget> hiddenFor(Connection& connection, int lane, Destination destination,
                             std::shared_ptr<UploadSource> source, QString remotePath,
                             const CopyControl& control)
{
    const ResumePoint kept = control.kept();
    const bool unchanged = sameSource(kept, source->size(), source->modified());
    if (unchanged && isKeptBeside(kept.temporary, destination.path)) {
        const RemoteFileInfo there = infoOf(co_await lstatNow(connection, lane, kept.temporary));
        if (isOwnHidden(kept, there)) {
            try {
                const QByteArray handle =
                    co_await openFile(connection, kept.temporary, sftp::openFlag::write);
                const UploadTarget resumed{
                    UploadTarget::Kind::resumed,       kept.temporary,        destination.path,
                    std::min(*there.size, kept.bytes), UploadResult::written, false,
                    stampSeen(kept.temporary, there)};
                co_return ChosenTarget{resumed, TargetHandles{handle, {}, false}};
            } catch (const SftpStatusError&) {
            }
        }
    }
    // Begun again: whole bytes of the file kept, or of a source since changed, were given up.
    const bool removed = co_await removeOwn(connection, lane, kept);
    const bool restarted = kept.bytes > 0 && (removed || !unchanged);
    co_return co_await newHidden(connection, lane, std::move(destination), std::move(source),
                                 std::move(remotePath), restarted, control);
}

// With nothing kept, the hidden file's OPEN follows the LSTAT at once, a
// round trip before its answer: only a link at the name sends the file
// elsewhere, and then the guess is closed and removed. Where the file will
// spread, the other copy lanes open it too, each creating it should it come
// first; the first lane's OPEN, which truncates, is answered before any
// WRITE leaves.
Task<ChosenTarget> guessBeside(Connection& connection, int lane, QString remotePath,
                               std::shared_ptr<UploadSource> source, SentRequest atName,
                               const CopyControl& control)
{
    HiddenOpen guess;
    guess.path = temporaryBeside(remotePath);
    guess.bits = source->permissions();
    guess.lanesOpened = true;
    recordBeforeOpen(control, guess.path, *source, false);
    SentRequest sent = openNow(connection, lane, guess.path, writeFlags, guess.bits);
    SentRequest made = lstatNow(connection, lane, guess.path);
    LaneOpens lanes;
    if (spreads(connection, source->size()))
        lanes = openOnLanesNow(connection, connection.copyLanes().others(lane), guess.path,
                               sftp::openFlag::write | sftp::openFlag::create, guess.bits);
    Destination destination = co_await destinationOf(connection, lane, remotePath, std::move(atName));
    guess.alongside = co_await handlesOf(std::move(lanes), guess.path);
    guess.answer = co_await sent;
    guess.stamp = stampSeen(guess.path, infoOf(co_await made));
    if (destination.path == remotePath)
        co_return co_await hiddenOpened(connection, lane, std::move(guess), std::move(destination),
                                        std::move(remotePath), false);
    // A link at the name: the bytes go beside its target, or through it.
    if (const auto* handle = std::get_if<sftp::HandleReply>(&guess.answer.body))
        guess.alongside.push_back(LaneHandle{lane, handle->handle, {}});
    co_await dropHidden(connection, std::move(guess.alongside), guess.path);
    if (destination.path.isEmpty())
        co_return ChosenTarget{inPlace(remotePath), {}};
    co_return co_await newHidden(connection, lane, std::move(destination), std::move(source),
                                 std::move(remotePath), false, control);
}

} // namespace

ResumePoint UploadTarget::resumePoint(const UploadSource& source) const
{
    if (!replaces())
        return ResumePoint{{}, 0, -1, -1, restarted, {}};
    return ResumePoint{path, start, source.size(), source.modified(), restarted, stamp};
}

UploadTarget inPlace(const QString& remotePath)
{
    UploadTarget target;
    target.path = remotePath;
    return target;
}

Task<ChosenTarget> chooseTarget(Connection& connection, int lane, QString remotePath,
                                std::shared_ptr<UploadSource> source, SentRequest atName,
                                const CopyControl& control)
{
    // Built here, never inside a co_await expression (GCC 12 destroys such a value twice).
    const ResumePoint kept = control.kept();
    if (kept.temporary.isEmpty())
        co_return co_await guessBeside(connection, lane, std::move(remotePath), std::move(source),
                                       std::move(atName), control);
    // Written beside the file and renamed over it once whole, so a failed
    // upload leaves the old file as it was.
    Destination destination = co_await destinationOf(connection, lane, remotePath, std::move(atName));
    if (destination.path.isEmpty()) {
        co_await removeOwn(connection, lane, kept);
        co_return ChosenTarget{inPlace(remotePath), {}};
    }
    co_return co_await hiddenFor(connection, lane, std::move(destination), std::move(source),
                                 std::move(remotePath), control);
}

Task<TargetHandles> openRest(Connection& connection, int lane, UploadTarget target, TargetHandles handles,
                             std::shared_ptr<UploadSource> source)
{
    if (target.kind == UploadTarget::Kind::inPlace)
        handles.handle = co_await openFile(connection, target.path, writeFlags, source->permissions());
    if (!handles.lanesOpened)
        handles.alongside =
            co_await alongsideOf(connection, lane, target.path, source->size() - target.start);
    co_return handles;
}

bool isHiddenUploadName(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("^\\.pelinor-[0-9a-f]{1,16}\\.part$"));
    return name.match(RemoteItem::nameOf(path)).hasMatch();
}

bool isOwnHidden(const ResumePoint& kept, const RemoteFileInfo& there)
{
    // Only the source's bytes are ever written to it.
    return isHiddenUploadName(kept.temporary) && there.size && !there.isLink &&
           (kept.sourceSize < 0 || *there.size <= kept.sourceSize) &&
           matchesStamp(kept, RemoteItem::folderOf(kept.temporary), *there.size,
                        there.modified ? qint64(*there.modified) : -1);
}

} // namespace remote

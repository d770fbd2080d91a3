/*
 * Changes the mode of one path, or of a whole tree, by running a list of SETSTAT steps through a
 * request pipeline. When the change reaches inside, the tree is walked first; PermissionPlan then
 * makes the steps, and the loop takes the answers one at a time. Refusals are gathered in the
 * plan, so one refused entry does not stop the others.
 */
#include "remote/session/RemotePermissions.h"

#include "model/RemoteName.h"
#include "remote/PermissionPlan.h"
#include "remote/connection/RequestPipeline.h"
#include "remote/session/RemoteReplies.h"
#include "remote/session/RemoteTree.h"
#include "remote/sftp/SftpErrors.h"
#include "remote/sftp/SftpRequests.h"
#include "remote/transfer/ProgressThrottle.h"

namespace remote {

namespace {

// SETSTATs kept in flight.
constexpr int setstatsInFlight = 16;

// Notes in plan a SETSTAT of path that the server refused.
void noteReply(PermissionPlan& plan, const sftp::Reply& reply, const QString& path)
{
    // Only a refusal by status is noted; any other exception leaves changePermissions and ends the
    // run.
    try {
        expectOk(reply, QStringLiteral("修改权限"), path);
    } catch (const SftpStatusError& error) {
        plan.refused(error.message());
    }
}

} // namespace

Task<int> changePermissions(Connection& connection, QString path, PermissionChange change,
                            TransferProgress progress, std::shared_ptr<const TransferCancel> stop)
{
    TreeListing inside;
    if (change.reachesInside()) {
        const QStringList walked{path};
        inside = co_await walkTree(connection, walked);
    }
    PermissionPlan plan(path, change, inside);
    const std::vector<PermissionPlan::Step>& steps = plan.steps();
    const qsizetype total = qsizetype(steps.size());

    // next counts the steps sent and done the steps answered. Pairing a reply with steps.at(done)
    // relies on the pipeline yielding replies in the order sent.
    size_t next = 0;
    RequestPipeline setstats(
        connection, sftp::PacketType::Setstat,
        [&](quint32 id) {
            const PermissionPlan::Step& step = steps.at(next++);
            return sftp::request::setPermissions(id, remoteName::toBytes(step.path), step.mode);
        },
        setstatsInFlight, total);
    ProgressThrottle throttle(std::move(progress));
    qsizetype done = 0;
    for (; done < total; ++done) {
        if (stop && stop->cancelled()) {
            // Say 100 steps, cancelled with 40 answered and 56 sent: the loop takes the other 16
            // answers, then breaks with done at 56. If all steps were already sent, done reaches
            // total and finish() runs as usual.
            setstats.stop();
            if (!setstats.inFlight())
                break;
        }
        const sftp::Reply reply = co_await setstats.next();
        noteReply(plan, reply, steps.at(size_t(done)).path);
        throttle.update(done + 1, total);
    }
    if (done < total)
        co_return plan.changedOf(int(done));
    co_return plan.finish();
}

} // namespace remote

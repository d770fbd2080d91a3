#pragma once

#include "remote/sftp/RequestIds.h"
#include "remote/sftp/SftpReplies.h"
#include "remote/sftp/TransferLimits.h"
#include "remote/ssh/SshTransport.h"

#include <QByteArray>

// The SFTP version exchange on one channel, blocking, before events start.
// Text where the first packet should be is a login shell's, quoted in the
// message it fails with.
class SftpHandshake final {
public:
    SftpHandshake(SshTransport& transport, SshTransport::Channel channel);

    // Sends the version request, so that several channels' handshakes
    // travel together; first() or further() then reads the reply.
    void greet();
    // The first channel's exchange: the version, then the limits the server
    // states, where it offers to (the request's id drawn from ids then).
    TransferLimits first(RequestIds& ids);
    // A further channel's exchange with the same server: the version only,
    // since the limits are those the first one learned.
    void further() { readVersion(); }

private:
    // Reads the version reply (greeting first where greet() was not called);
    // throws unless it is version 3.
    sftp::VersionReply readVersion();
    QByteArray readPacket();
    // Throws the failure for text where the version reply should be,
    // quoting its first lines; reads on for more of them unless the text is
    // known to have ended.
    [[noreturn]] void refuseText(QByteArray text, bool mayGoOn);

    SshTransport& m_transport;
    SshTransport::Channel m_channel;
    bool m_greeted = false;
};

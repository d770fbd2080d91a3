#pragma once

#include "remote/ConnectionNotes.h"
#include "remote/LoginQuestions.h"
#include "remote/ssh/KnownHosts.h"
#include "remote/ssh/SshConfig.h"

#include <QString>

// Where to connect and as whom.
struct ConnectOptions {
    QString host;
    qint64 port = 22;
    QString username;
    QString password; // sent as it is, even empty, where the server takes passwords
    HostKeyPolicy hostKeys;
    LoginQuestions questions;   // passphrases and prompts the password does not answer
    SshConfigFiles configFiles; // the OpenSSH configuration consulted for host
    ConnectionNotes notes;      // host-key verdicts and login methods, the jump host's too
    bool preferBbr = true;      // BBR for the TCP connection, where the kernel allows it
};

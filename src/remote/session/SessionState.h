#pragma once

#include "model/SpeedLimits.h"
#include "remote/ConnectionNotes.h"
#include "remote/HostKeyInfo.h"
#include "remote/LoginQuestions.h"
#include "remote/ssh/SshConfig.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Connection;
class ConnectionThread;

// An SFTPSession's fields, shared with its operations so that an operation
// that outlives the session object touches nothing freed.
struct SessionState {
    mutable std::mutex mutex; // never held while waiting for a server
    std::shared_ptr<ConnectionThread> current;
    // Connections still connecting, or closing after being replaced or
    // disconnected; dropped once their thread has ended.
    std::vector<std::shared_ptr<ConnectionThread>> others;
    QString pwd = QStringLiteral(".");
    QString knownHostsPath;
    HostKeyQuestion question;
    LoginQuestions loginQuestions;
    SshConfigFiles configFiles;
    std::function<void(const QString& why, bool dropped)> lost; // see SFTPSession::setConnectionLost
    ConnectionNotes notes;                                      // see SFTPSession::setNotes
    bool preferBbr = true;                                      // see SFTPSession::setPreferBbr
    SpeedLimits speedLimits;                                    // see SFTPSession::setSpeedLimits
    quint64 operations = 0;                                     // operations started on a connection so far

    // Under mutex: the connections whose thread has ended, taken out so
    // that the caller releases them after unlocking.
    std::vector<std::shared_ptr<ConnectionThread>> takeFinished();
    // A resolved folder becomes pwd only while its connection is current.
    void setPwd(const Connection& from, const QString& folder);
    // The connection takes the place of the current one, which closes once
    // the operations still running on it have ended. False if connection
    // is no longer one of this session's.
    bool install(const Connection& connection, const QString& folder);
};

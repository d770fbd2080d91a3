#pragma once

#include "remote/HostKeyInfo.h"
#include "remote/LoginQuestions.h"

#include <QHash>
#include <QSet>
#include <QString>

// What the user answered while connecting, so that a connect made again at
// once (see Connection::openLinkAndChannels) asks nothing twice: a host key
// trusted then is trusted again without a question (where it could not be
// recorded), and the passphrase last given for a key is tried once before
// the user is asked. A login prompt is asked again: its answer may have
// been a one-time code. Used on the connecting thread only; the questions
// it makes must not outlive it.
class ConnectAnswers final {
public:
    ConnectAnswers() = default;
    ConnectAnswers(const ConnectAnswers&) = delete;
    ConnectAnswers& operator=(const ConnectAnswers&) = delete;

    // Asks through ask and remembers the answer.
    HostKeyQuestion remembering(HostKeyQuestion ask);
    PassphraseQuestion remembering(PassphraseQuestion ask);
    // The connect is made again: the answers remembered are given back.
    void startAgain();
    // Connecting is over: every answer is dropped.
    void forget();

private:
    QSet<QString> m_trusted;               // host key fingerprints, with their host and port
    QHash<QString, QString> m_passphrases; // key path: the passphrase last given
    QHash<QString, QString> m_giveBack;    // key path: the passphrase to try once more
};

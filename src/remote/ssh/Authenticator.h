#pragma once

#include "model/APIFailure.h"
#include "remote/ConnectionNotes.h"
#include "remote/LoginQuestions.h"
#include "remote/LoginRefused.h"

#include <QString>
#include <QStringList>
#include <optional>

struct ssh_session_struct;

// What a login may use, besides the user name already set on the session.
struct LoginSettings {
    QString endpoint; // "host:port", for messages
    QString user;     // for the password question
    // The stored password, sent as it is, even empty; without one (a jump
    // host) the password method asks through questions.prompt.
    std::optional<QString> password;
    QStringList identityFiles; // IdentityFile; empty: ~/.ssh/id_ed25519, id_ecdsa, id_rsa
    bool identitiesOnly = false;
    QString agentSocket; // empty: no ssh-agent
    LoginQuestions questions;
    int timeoutSeconds = 30; // how long the session waits for each reply
    ConnectionNotes notes;   // told, once logged in, which method did it
};

// Logs a session in that has passed the host-key check, in OpenSSH's order:
// the keys of ssh-agent (with IdentitiesOnly only those of the identity
// files), the identity files (asking for a passphrase when a key needs one,
// never letting OpenSSL ask on the terminal), the password, then
// keyboard-interactive. Steps that the server accepts only in part
// (AuthenticationMethods a,b) go on with what it still asks for. Once logged
// in, tells settings.notes the methods that did it ("登录方式：…") and those
// tried before that the server refused. Throws
// LoginRefused (other failures: APIFailure) naming what was tried (an empty password as "空密码"), what
// the user left unanswered and which methods the server accepts; never a secret.
void logIn(ssh_session_struct* session, const LoginSettings& settings);

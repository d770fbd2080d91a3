#pragma once

#include <QString>
#include <functional>
#include <optional>

// A prompt of a keyboard-interactive login that the stored password does not
// answer, such as a one-time code; the texts are the server's own.
struct LoginPrompt {
    QString endpoint;    // "host:port"
    QString name;        // may be empty
    QString instruction; // may be empty
    QString text;        // e.g. "Verification code: "
    bool echo = false;   // false: a secret, typed hidden
};

// Asked, from the connecting thread, for the passphrase of a private key
// (keyPath as shown to the user); nullopt when the user cancels.
using PassphraseQuestion = std::function<std::optional<QString>(const QString& keyPath)>;
// Asked, from the connecting thread, for the answer to a login prompt;
// nullopt when the user cancels.
using LoginPromptQuestion = std::function<std::optional<QString>(const LoginPrompt&)>;

struct LoginQuestions {
    PassphraseQuestion passphrase;
    LoginPromptQuestion prompt;
};

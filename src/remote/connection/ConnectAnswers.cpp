/*
 * Wraps the user's questions in closures that record their answers here, and startAgain() turns
 * one attempt's passphrases into the next attempt's first answers.
 */
#include "remote/connection/ConnectAnswers.h"

#include <optional>
#include <utility>

namespace {

QString keyOf(const HostKeyInfo& info)
{
    return info.host % QLatin1Char(':') % QString::number(info.port) % QLatin1Char(' ') % info.fingerprint;
}

} // namespace

HostKeyQuestion ConnectAnswers::remembering(HostKeyQuestion ask)
{
    // An empty question stays empty, so Connection's test for one still holds.
    if (!ask)
        return {};
    return [this, ask = std::move(ask)](const HostKeyInfo& info) {
        if (m_trusted.contains(keyOf(info)))
            return true;
        const bool trusted = ask(info);
        // A refusal is not kept: the same key is asked about again.
        if (trusted)
            m_trusted.insert(keyOf(info));
        return trusted;
    };
}

PassphraseQuestion ConnectAnswers::remembering(PassphraseQuestion ask)
{
    if (!ask)
        return {};
    return [this, ask = std::move(ask)](const QString& keyPath) -> std::optional<QString> {
        if (const auto again = m_giveBack.constFind(keyPath); again != m_giveBack.constEnd()) {
            const QString passphrase = *again;
            // Offered once per attempt: if the key is asked for again, the user answers.
            m_giveBack.erase(again);
            // Recorded anew, so a third attempt has it too.
            m_passphrases.insert(keyPath, passphrase);
            return passphrase;
        }
        std::optional<QString> answer = ask(keyPath);
        if (answer)
            m_passphrases.insert(keyPath, *answer);
        return answer;
    };
}

void ConnectAnswers::startAgain()
{
    // Replaces what was left unoffered; m_trusted stays as it is.
    m_giveBack = std::exchange(m_passphrases, {});
}

void ConnectAnswers::forget()
{
    m_trusted.clear();
    m_passphrases.clear();
    m_giveBack.clear();
}

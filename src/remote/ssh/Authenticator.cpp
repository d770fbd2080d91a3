#include "remote/ssh/Authenticator.h"

#include "model/APIFailure.h"
#include "remote/ssh/AgentFilter.h"
#include "remote/ssh/AgentKeys.h"
#include "remote/ssh/SshConfig.h"
#include "remote/ssh/SshKeyBlob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <libssh/libssh.h>

#include <memory>
#include <unistd.h>

namespace {

constexpr int passphraseTries = 3;
constexpr int passwordTries = 3; // as OpenSSH's NumberOfPasswordPrompts

struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

// Overwrites a secret before its memory is released.
struct Secret {
    QByteArray bytes;
    explicit Secret(const QString& text) : bytes(text.toUtf8()) {}
    ~Secret() { bytes.fill('\0'); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
};

QStringList defaultIdentityFiles()
{
    const QString folder = QDir::homePath() + QStringLiteral("/.ssh/");
    return {folder + QStringLiteral("id_ed25519"), folder + QStringLiteral("id_ecdsa"),
            folder + QStringLiteral("id_rsa")};
}

QByteArray blobOf(ssh_key key)
{
    char* base64 = nullptr;
    if (!key || ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK)
        return {};
    QByteArray bytes = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    return bytes;
}

// The public half of an identity file: from its .pub file, or from the
// private key file itself where its format keeps it readable.
KeyPtr publicKeyOf(const QString& path)
{
    ssh_key key = nullptr;
    if (ssh_pki_import_pubkey_file(QFile::encodeName(path + QStringLiteral(".pub")).constData(), &key) ==
        SSH_OK)
        return KeyPtr(key);
    key = nullptr;
    if (ssh_pki_import_pubkey_file(QFile::encodeName(path).constData(), &key) == SSH_OK)
        return KeyPtr(key);
    return nullptr;
}

// Stands in for the passphrase libssh asks for when it was given none, and
// notes that the key is encrypted. Without a callback libssh lets OpenSSL
// read an encrypted PEM or PKCS#8 key's passphrase from the terminal or
// standard input itself.
int refusePassphrase(const char*, char*, size_t, int, int, void* encrypted)
{
    *static_cast<bool*>(encrypted) = true;
    return SSH_ERROR;
}

struct PrivateKey {
    KeyPtr key;
    bool encrypted = false; // read without a passphrase, it needed one
};

PrivateKey privateKeyOf(const QString& path, const char* passphrase)
{
    PrivateKey read;
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(QFile::encodeName(path).constData(), passphrase, &refusePassphrase,
                                    &read.encrypted, &key) == SSH_OK)
        read.key.reset(key);
    return read;
}

QString methodNames(int methods)
{
    QStringList names;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        names << QStringLiteral("publickey");
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        names << QStringLiteral("password");
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        names << QStringLiteral("keyboard-interactive");
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        names << QStringLiteral("hostbased");
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        names << QStringLiteral("gssapi-with-mic");
    return names.isEmpty() ? QStringLiteral("无") : names.join(QLatin1Char(','));
}

class Login {
public:
    Login(ssh_session session, const LoginSettings& settings) : m_session(session), m_settings(settings) {}

    void run()
    {
        const int none = ask([this] { return ssh_userauth_none(m_session, nullptr); });
        if (none == SSH_AUTH_SUCCESS) {
            note(QStringLiteral("无（服务器不要求认证）"));
            return;
        }
        check(none);
        m_methods = ssh_userauth_list(m_session, nullptr);
        for (const AgentIdentity& identity : agentIdentities(m_settings.agentSocket))
            m_agentKeys << identity.blob;
        m_files = m_settings.identityFiles.isEmpty() ? defaultIdentityFiles() : m_settings.identityFiles;
        // Each pass tries what is left; a partial success starts a new pass
        // with the methods the server still asks for.
        Step step = Step::Partial;
        while (step == Step::Partial)
            step = pass();
        if (step != Step::LoggedIn)
            refuse();
        note(m_accepted.join(QStringLiteral("，然后")));
    }

private:
    enum class Step { Refused, Partial, LoggedIn };

    // Partial after a partial success, Refused when nothing is left to try.
    Step pass()
    {
        if (m_methods & SSH_AUTH_METHOD_PUBLICKEY) {
            if (!m_agentTried) {
                m_agentTried = true;
                if (const Step step = settle(useAgent()); step != Step::Refused)
                    return step;
            }
            while (m_nextFile < m_files.size()) {
                const QString path = m_files.at(m_nextFile++);
                if (const Step step = settle(tryKeyFile(path)); step != Step::Refused)
                    return step;
            }
        }
        if ((m_methods & SSH_AUTH_METHOD_PASSWORD) && !m_passwordTried &&
            (m_settings.password || m_settings.questions.prompt)) {
            m_passwordTried = true;
            tried(m_settings.password && m_settings.password->isEmpty() ? QStringLiteral("空密码")
                                                                        : QStringLiteral("密码"));
            if (const Step step = settle(usePassword()); step != Step::Refused)
                return step;
        }
        if ((m_methods & SSH_AUTH_METHOD_INTERACTIVE) && !m_interactiveTried) {
            m_interactiveTried = true;
            tried(QStringLiteral("键盘交互"));
            if (const Step step = settle(interactive()); step != Step::Refused)
                return step;
        }
        return Step::Refused;
    }

    // The agent's keys; with IdentitiesOnly only those of the identity
    // files. libssh is shown them through a filter, as it would offer every
    // key the agent lists, and the filter tells which key signed the login.
    int useAgent()
    {
        QList<QByteArray> listed = m_agentKeys;
        if (m_settings.identitiesOnly) {
            listed.clear();
            for (const QString& path : std::as_const(m_files)) {
                const QByteArray blob = blobOf(publicKeyOf(path).get());
                if (m_agentKeys.contains(blob))
                    listed << blob;
            }
        }
        if (listed.isEmpty())
            return SSH_AUTH_DENIED;
        AgentFilter filter(m_settings.agentSocket, listed);
        if (filter.keyCount() == 0)
            return SSH_AUTH_DENIED;
        const int socket = filter.takeClientSocket();
        if (ssh_set_agent_socket(m_session, socket) != SSH_OK) {
            ::close(socket);
            return SSH_AUTH_DENIED;
        }
        m_agentOffered = listed;
        m_tried << QStringLiteral("ssh-agent 中的 %1 个密钥").arg(filter.keyCount());
        const int result = ask([this] { return ssh_userauth_agent(m_session, nullptr); });
        const PublicKeyText used = keyTextOfBlob(filter.signedKey());
        m_used =
            QStringLiteral("ssh-agent 中的密钥 (%1 %2)").arg(keyKindName(used.type), keyFingerprint(used));
        return result;
    }

    // The stored password, or where there is none the user's answers.
    int usePassword()
    {
        if (m_settings.password) {
            const Secret password(*m_settings.password);
            const int result =
                ask([&] { return ssh_userauth_password(m_session, nullptr, password.bytes.constData()); });
            m_passwordRefused = result == SSH_AUTH_DENIED;
            return result;
        }
        LoginPrompt prompt;
        prompt.endpoint = m_settings.endpoint;
        prompt.text = QStringLiteral("%1 的密码：").arg(m_settings.user);
        int result = SSH_AUTH_DENIED;
        for (int i = 0; i < passwordTries && result == SSH_AUTH_DENIED; ++i) {
            const std::optional<QString> answer = m_settings.questions.prompt(prompt);
            if (!answer && i == 0)
                untried(QStringLiteral("没有输入密码"));
            if (!answer)
                break;
            const Secret password(*answer);
            result =
                ask([&] { return ssh_userauth_password(m_session, nullptr, password.bytes.constData()); });
        }
        return result;
    }

    // The method under way, as the log names it; untried: not after all, the user gave no answer.
    void tried(const QString& method) { m_tried << (m_used = method); }
    void untried(const QString& why)
    {
        m_tried.removeLast();
        m_unanswered << why;
    }

    // Throws on a failure of the connection; after a refusal or a partial
    // success the server's list of methods is read again.
    Step settle(int result)
    {
        // What this attempt added to m_tried: accepted, or refused.
        const QStringList attempt = m_tried.mid(m_settled);
        m_settled = m_tried.size();
        if (result == SSH_AUTH_SUCCESS || result == SSH_AUTH_PARTIAL)
            m_accepted << m_used;
        else
            m_refused << attempt;
        if (result == SSH_AUTH_SUCCESS)
            return Step::LoggedIn;
        check(result);
        m_methods = ssh_userauth_list(m_session, nullptr);
        return result == SSH_AUTH_PARTIAL ? Step::Partial : Step::Refused;
    }

    // Runs one login request to the server, timed: the user's own time at a
    // prompt is not the server's.
    template <typename Request> int ask(Request request)
    {
        m_asked.start();
        return request();
    }

    void check(int result) const
    {
        if (result != SSH_AUTH_ERROR && result != SSH_AUTH_AGAIN)
            return;
        // A server that stops answering leaves libssh's last error from an
        // earlier step: say what happened instead.
        if (m_asked.isValid() && m_asked.elapsed() >= qint64(m_settings.timeoutSeconds - 1) * 1000)
            throw APIFailure(QStringLiteral("%1 在 %2 秒内没有回应登录请求，连接已停止")
                                 .arg(m_settings.endpoint)
                                 .arg(m_settings.timeoutSeconds));
        throw APIFailure(withDetail(QStringLiteral("登录 %1 失败").arg(m_settings.endpoint),
                                    QString::fromUtf8(ssh_get_error(m_session))));
    }

    int tryKeyFile(const QString& path)
    {
        if (!QFileInfo(path).isFile())
            return SSH_AUTH_DENIED;
        const KeyPtr publicKey = publicKeyOf(path);
        // A key the agent holds was offered with the agent's keys.
        if (publicKey && m_agentOffered.contains(blobOf(publicKey.get())))
            return SSH_AUTH_DENIED;
        m_tried << tildePath(path);
        m_used = QStringLiteral("密钥文件 ") + tildePath(path);
        if (publicKey) {
            const int offered =
                ask([&] { return ssh_userauth_try_publickey(m_session, nullptr, publicKey.get()); });
            if (offered != SSH_AUTH_SUCCESS)
                return offered;
        }
        PrivateKey privateKey = privateKeyOf(path, nullptr);
        if (!privateKey.key && privateKey.encrypted && m_settings.questions.passphrase) {
            for (int i = 0; i < passphraseTries && !privateKey.key; ++i) {
                const std::optional<QString> answer = m_settings.questions.passphrase(tildePath(path));
                if (!answer)
                    return SSH_AUTH_DENIED; // cancelled: on to the next method
                const Secret passphrase(*answer);
                privateKey = privateKeyOf(path, passphrase.bytes.constData());
            }
        }
        if (!privateKey.key)
            return SSH_AUTH_DENIED;
        return ask([&] { return ssh_userauth_publickey(m_session, nullptr, privateKey.key.get()); });
    }

    int interactive()
    {
        // The stored password answers the first lone hidden prompt, unless
        // the server has already refused it; any other prompt is the user's.
        bool passwordUsable = m_settings.password && !m_settings.password->isEmpty() && !m_passwordRefused;
        bool answered = false;
        int result = ask([this] { return ssh_userauth_kbdint(m_session, nullptr, nullptr); });
        while (result == SSH_AUTH_INFO) {
            const int count = ssh_userauth_kbdint_getnprompts(m_session);
            for (int i = 0; i < count; ++i) {
                char echo = 0;
                const char* text = ssh_userauth_kbdint_getprompt(m_session, unsigned(i), &echo);
                std::optional<QString> answer;
                if (count == 1 && !echo && passwordUsable) {
                    passwordUsable = false;
                    answer = *m_settings.password;
                } else if (m_settings.questions.prompt) {
                    LoginPrompt prompt;
                    prompt.endpoint = m_settings.endpoint;
                    prompt.name = QString::fromUtf8(ssh_userauth_kbdint_getname(m_session));
                    prompt.instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(m_session));
                    prompt.text = QString::fromUtf8(text);
                    prompt.echo = echo != 0;
                    answer = m_settings.questions.prompt(prompt);
                }
                if (!answer && !answered)
                    untried(QStringLiteral("没有回答键盘交互的提问"));
                if (!answer)
                    return SSH_AUTH_DENIED;
                const Secret secret(*answer);
                if (ssh_userauth_kbdint_setanswer(m_session, unsigned(i), secret.bytes.constData()) < 0)
                    return SSH_AUTH_ERROR;
            }
            answered = true; // the round's answers go to the server now
            result = ask([this] { return ssh_userauth_kbdint(m_session, nullptr, nullptr); });
        }
        return result;
    }

    // "登录方式：methods（user@host:port；之前尝试未成功：…）"
    void note(const QString& methods) const
    {
        if (!m_settings.notes)
            return;
        QString where = m_settings.user + QLatin1Char('@') + m_settings.endpoint;
        if (!m_refused.isEmpty())
            where += QStringLiteral("；之前尝试未成功：") + m_refused.join(QStringLiteral("、"));
        m_settings.notes(QStringLiteral("登录方式：%1（%2）").arg(methods, where));
    }

    // Names what the server refused, and what the user left unanswered (then nothing was refused).
    [[noreturn]] void refuse() const
    {
        QStringList said = m_unanswered;
        if (!m_tried.isEmpty())
            said.prepend(QStringLiteral("已尝试 ") + m_tried.join(QStringLiteral("、")));
        else if (said.isEmpty())
            said << QStringLiteral("没有可用的登录方式");
        const QString how = m_tried.isEmpty() && !m_unanswered.isEmpty() ? QStringLiteral("的登录没有完成")
                                                                         : QStringLiteral("拒绝了登录");
        throw LoginRefused(
            QStringLiteral("%1 %2：%3（服务器接受：%4）")
                .arg(m_settings.endpoint, how, said.join(QStringLiteral("；")), methodNames(m_methods)));
    }

    ssh_session m_session;
    const LoginSettings& m_settings;
    int m_methods = 0;
    QList<QByteArray> m_agentKeys;
    QList<QByteArray> m_agentOffered;
    QStringList m_files;
    qsizetype m_nextFile = 0;
    QStringList m_tried;
    qsizetype m_settled = 0;  // how much of m_tried settle() has seen
    QString m_used;           // the method of the attempt under way, as the log names it
    QStringList m_accepted;   // the methods the server accepted, in order
    QStringList m_refused;    // what was tried and refused
    QStringList m_unanswered; // methods left untried as the user gave no answer: "没有输入密码"
    bool m_agentTried = false;
    bool m_passwordTried = false;
    bool m_passwordRefused = false;
    bool m_interactiveTried = false;
    QElapsedTimer m_asked; // since the latest request to the server began
};

} // namespace

void logIn(ssh_session session, const LoginSettings& settings)
{
    Login(session, settings).run();
}

// A connect made again at once asks the user nothing already answered: a
// host key trusted is trusted again, the passphrase last given for a key is
// tried once more; nothing is kept once connecting is over.
#include "remote/connection/ConnectAnswers.h"

#include <QTest>

namespace {

HostKeyInfo keyOf(const QString& fingerprint)
{
    HostKeyInfo info;
    info.host = QStringLiteral("example.org");
    info.port = 2222;
    info.keyType = QStringLiteral("ssh-ed25519");
    info.fingerprint = fingerprint;
    return info;
}

} // namespace

class TestConnectAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void trustedKeyIsNotAskedAgain()
    {
        ConnectAnswers answers;
        QStringList asked;
        bool trust = false;
        const HostKeyQuestion question = answers.remembering(HostKeyQuestion([&](const HostKeyInfo& info) {
            asked << info.fingerprint;
            return trust;
        }));
        // Refused: asked again next time.
        QVERIFY(!question(keyOf(QStringLiteral("SHA256:a"))));
        answers.startAgain();
        trust = true;
        QVERIFY(question(keyOf(QStringLiteral("SHA256:a"))));
        answers.startAgain();
        QVERIFY(question(keyOf(QStringLiteral("SHA256:a"))));
        // Another key is another question.
        QVERIFY(question(keyOf(QStringLiteral("SHA256:b"))));
        QCOMPARE(asked, (QStringList{QStringLiteral("SHA256:a"), QStringLiteral("SHA256:a"),
                                     QStringLiteral("SHA256:b")}));
        answers.forget();
        QVERIFY(question(keyOf(QStringLiteral("SHA256:a"))));
        QCOMPARE(asked.size(), 4);
    }

    void lastPassphraseIsTriedOnceMore()
    {
        ConnectAnswers answers;
        QStringList given{QStringLiteral("wrong"), QStringLiteral("right"), QStringLiteral("typed again")};
        int asked = 0;
        const PassphraseQuestion question = answers.remembering(
            PassphraseQuestion([&](const QString&) -> std::optional<QString> { return given[asked++]; }));
        const QString key = QStringLiteral("~/.ssh/id_ed25519");
        // Not before the connect is made again.
        QCOMPARE(question(key), QStringLiteral("wrong"));
        QCOMPARE(question(key), QStringLiteral("right"));
        answers.startAgain();
        QCOMPARE(question(key), QStringLiteral("right"));
        QCOMPARE(asked, 2);
        // Once: refused again, the user is asked.
        QCOMPARE(question(key), QStringLiteral("typed again"));
        QCOMPARE(asked, 3);
        // And the last one again on a third attempt.
        answers.startAgain();
        QCOMPARE(question(key), QStringLiteral("typed again"));
        QCOMPARE(asked, 3);
        // Another key was never answered.
        given << QStringLiteral("other");
        QCOMPARE(question(QStringLiteral("~/.ssh/id_rsa")), QStringLiteral("other"));
    }

    void cancelledPassphraseIsNotGivenBack()
    {
        ConnectAnswers answers;
        int asked = 0;
        const PassphraseQuestion question =
            answers.remembering(PassphraseQuestion([&](const QString&) -> std::optional<QString> {
                ++asked;
                return std::nullopt;
            }));
        QCOMPARE(question(QStringLiteral("k")), std::nullopt);
        answers.startAgain();
        QCOMPARE(question(QStringLiteral("k")), std::nullopt);
        QCOMPARE(asked, 2);
    }

    void nothingIsKeptOnceConnected()
    {
        ConnectAnswers answers;
        int asked = 0;
        const PassphraseQuestion question =
            answers.remembering(PassphraseQuestion([&](const QString&) -> std::optional<QString> {
                ++asked;
                return QStringLiteral("secret");
            }));
        QCOMPARE(question(QStringLiteral("k")), QStringLiteral("secret"));
        answers.forget();
        answers.startAgain();
        QCOMPARE(question(QStringLiteral("k")), QStringLiteral("secret"));
        QCOMPARE(asked, 2);
    }

    void noQuestionStaysNone()
    {
        ConnectAnswers answers;
        QVERIFY(!answers.remembering(HostKeyQuestion()));
        QVERIFY(!answers.remembering(PassphraseQuestion()));
    }
};

QTEST_GUILESS_MAIN(TestConnectAnswers)
#include "tst_connect_answers.moc"

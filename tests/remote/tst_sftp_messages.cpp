// Messages that tell the user what to do: a login shell that talks before
// the SFTP server starts, and every status code a server may send, of
// version 3 and of the later versions some servers answer with.
#include "Await.h"
#include "ScriptedSftpServer.h"
#include "remote/SFTPSession.h"
#include "remote/sftp/SftpErrors.h"

#include <QTest>

// Two ways of testing meet here. The first test opens a real session to a scripted server that
// prints text ahead of the protocol and reads the error of the failed connect. The others build
// SftpStatusError directly, with no server, and compare its whole message. Qt Test pairs each slot
// with the function of the same name ending in _data and runs it once per row.
class TestSftpMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesTextBeforeTheSftpServer_data()
    {
        // `said` is what the server prints first; `shown` must follow directly after the fixed
        // opening of the error. Rows ending in the colon also prove that nothing more is quoted;
        // rows without it leave the rest open.
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("shown");
        QTest::newRow("greeting") << QStringLiteral("Welcome to build-01\nLast login: today\n")
                                  << QStringLiteral("“Welcome to build-01”、“Last login: today”：");
        // Five lines go in: the blank one is passed over and "four" is dropped, because the quote
        // ends after three lines.
        QTest::newRow("first three lines")
            << QStringLiteral("one\n\ntwo\nthree\nfour\n") << QStringLiteral("“one”、“two”、“three”：");
        // Fewer than four bytes: the SFTP server's first packet follows at once.
        QTest::newRow("bare echo") << QStringLiteral("\n") << QStringLiteral("（空行）：");
        // An SFTP packet opens with a four-byte length, so here that field would mix the two
        // letters with the first two bytes of the real packet. The message must still quote the
        // letters alone.
        QTest::newRow("printf ok") << QStringLiteral("ok") << QStringLiteral("“ok”：");
        QTest::newRow("one letter") << QStringLiteral("a") << QStringLiteral("“a”：");
        QTest::newRow("three bytes") << QStringLiteral("hi\n") << QStringLiteral("“hi”：");
        // The carriage return must go together with the line feed, or it would stand inside the
        // closing quote mark.
        QTest::newRow("chinese") << QStringLiteral("欢迎使用测试服务器\r\n")
                                 << QStringLiteral("“欢迎使用测试服务器”");
        // Leading blank lines and the indentation of the first real line are both dropped.
        QTest::newRow("blank lines first") << QStringLiteral("\n\n  conda: environment activated\n")
                                           << QStringLiteral("“conda: environment activated”");
        QTest::newRow("no line end") << QStringLiteral("hello") << QStringLiteral("“hello”");
        // A line of 500 characters is cut to 80, with the ellipsis inside the quote marks.
        QTest::newRow("long line") << QStringLiteral("x").repeated(500) + QStringLiteral("\n")
                                   << QStringLiteral("“") + QStringLiteral("x").repeated(80) +
                                          QStringLiteral("…”");
    }
    void namesTextBeforeTheSftpServer()
    {
        QFETCH(QString, said);
        QFETCH(QString, shown);
        ScriptedSftpServer server({QStringLiteral("--say-first"), said}, ScriptedSftpServer::Kind::Raw);
        // A machine that cannot run the scripted server skips the row instead of failing it.
        if (!server.start())
            QSKIP(qPrintable(server.skipReason()));
        SFTPSession session;
        const QString error = outcome(session.connect(server.site(), server.password()));
        QVERIFY2(error.startsWith(QStringLiteral("服务器在 SFTP 开始之前发来了文字") + shown),
                 qPrintable(error));
        // The advice must name both the cause, output in a non-interactive session, and a file
        // where the user can look for it.
        QVERIFY2(error.contains(QStringLiteral("非交互式会话")) &&
                     error.contains(QStringLiteral("~/.bashrc")),
                 qPrintable(error));
        QVERIFY(!session.isConnected());
    }

    void namesTheStatusInChinese_data()
    {
        // Status codes are unsigned 32-bit numbers. A signed column would turn the last row's
        // 4294967295 into -1.
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("text");
        const auto row = [](quint32 code, const char* name, const char16_t* text) {
            QTest::newRow(name) << code << QString::fromUtf16(text);
        };
        row(1, "eof", u"已到文件末尾");
        row(2, "no such file", u"没有这个文件或文件夹");
        row(3, "permission denied", u"没有权限");
        row(4, "failure", u"服务器拒绝了请求");
        row(8, "op unsupported", u"服务器不支持这个操作");
        row(9, "invalid handle", u"文件句柄无效");
        row(10, "no such path", u"路径不存在");
        row(11, "file already exists", u"已有同名的文件或文件夹");
        row(12, "write protect", u"存储介质有写保护");
        row(13, "no media", u"存储设备中没有介质");
        row(14, "no space on filesystem", u"服务器的磁盘空间不足");
        row(15, "quota exceeded", u"超出了磁盘配额");
        row(16, "unknown principal", u"服务器不认识这个用户或组");
        row(17, "lock conflict", u"文件被别的程序锁定");
        row(18, "dir not empty", u"文件夹不是空的");
        row(19, "not a directory", u"不是文件夹");
        row(20, "invalid filename", u"文件名无效");
        row(21, "link loop", u"符号链接形成了循环");
        row(22, "cannot delete", u"无法删除");
        row(23, "invalid parameter", u"请求的参数无效");
        row(24, "file is a directory", u"这是文件夹，不是文件");
        row(25, "byte range lock conflict", u"文件的这一段被别的程序锁定");
        row(26, "byte range lock refused", u"服务器拒绝锁定文件的这一段");
        row(27, "delete pending", u"文件正在被删除");
        row(28, "file corrupt", u"文件已损坏");
        row(29, "owner invalid", u"文件的所有者无效");
        row(30, "group invalid", u"文件的所属组无效");
        row(31, "no matching byte range lock", u"没有对应的文件锁");
        // 31 is the last code with a text of its own. From 32 on, the message falls back to the
        // number.
        row(32, "unknown", u"服务器返回错误代码 32");
        row(0xFFFFFFFF, "largest", u"服务器返回错误代码 4294967295");
    }
    void namesTheStatusInChinese()
    {
        QFETCH(quint32, code);
        QFETCH(QString, text);
        // With no text from the server, the message ends after the Chinese reason; the exact
        // comparison below would catch an empty pair of parentheses.
        const SftpStatusError error(QStringLiteral("新建文件夹"), QStringLiteral("/home/a/b"), code,
                                    QString());
        QCOMPARE(error.message(), QStringLiteral("新建文件夹 /home/a/b 失败：") + text);
        QCOMPARE(error.code(), code);
    }

    // The server's own words stay, in parentheses after the Chinese text.
    void keepsTheServersText()
    {
        const SftpStatusError error(QStringLiteral("新建文件夹"), QStringLiteral("/x"), 11,
                                    QStringLiteral("File already exists"));
        QCOMPARE(error.message(),
                 QStringLiteral("新建文件夹 /x 失败：已有同名的文件或文件夹（File already exists）"));
    }

    // A "failure" whose reason is a well-known English one reads as that
    // reason; other reasons, and other codes, keep their code's text.
    void namesWellKnownFailureReasons_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        // The reasons are plain ASCII, so Latin-1 decoding is exact; the Chinese texts need the
        // UTF-16 literals.
        const auto row = [](const char* name, quint32 code, const char* reason, const char16_t* text) {
            QTest::newRow(name) << code << QString::fromLatin1(reason) << QString::fromUtf16(text);
        };
        row("proftpd: not empty", 4, "Directory is not empty", u"文件夹不是空的");
        row("libc: not empty", 4, "Directory not empty", u"文件夹不是空的");
        row("proftpd: exists", 4, "File already exists", u"已有同名的文件或文件夹");
        row("libc: exists", 4, "File exists", u"已有同名的文件或文件夹");
        row("proftpd: disk full", 4, "Out of disk space", u"服务器的磁盘空间不足");
        row("libc: disk full", 4, "No space left on device", u"服务器的磁盘空间不足");
        row("quota", 4, "Disk quota exceeded", u"超出了磁盘配额");
        row("not a directory", 4, "Not a directory", u"不是文件夹");
        row("proftpd: invalid filename", 4, "Invalid filename", u"文件名无效");
        row("libc: name too long", 4, "File name too long", u"文件名无效");
        row("link loop", 4, "Link loop", u"符号链接形成了循环");
        row("is a directory", 4, "Is a directory", u"这是文件夹，不是文件");
        // Matching ignores case and outer spaces. The reason shown in parentheses is trimmed but
        // keeps the server's capitals.
        row("case and spaces", 4, " directory IS NOT empty ", u"文件夹不是空的");
        row("other reason", 4, "Failure", u"服务器拒绝了请求");
        // The whole reason has to match; a known phrase inside a longer sentence does not count.
        row("reason in a sentence", 4, "mkdir: File exists here", u"服务器拒绝了请求");
        // Just code 4 is read through its reason. Code 3 already says something definite and keeps
        // its own text.
        row("other code", 3, "Not a directory", u"没有权限");
    }
    void namesWellKnownFailureReasons()
    {
        QFETCH(quint32, code);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        const SftpStatusError error(QStringLiteral("删除"), QStringLiteral("/a"), code, reason);
        // For code 4 with "File exists" this gives "删除 /a 失败：已有同名的文件或文件夹（File exists）".
        QCOMPARE(error.message(), QStringLiteral("删除 /a 失败：") + text + QStringLiteral("（") +
                                      reason.trimmed() + QStringLiteral("）"));
        // Only the wording changes: "Directory not empty" reads like code 18, yet code() still
        // returns 4.
        QCOMPARE(error.code(), code);
    }
};

QTEST_GUILESS_MAIN(TestSftpMessages)
#include "tst_sftp_messages.moc"

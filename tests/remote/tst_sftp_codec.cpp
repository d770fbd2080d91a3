// The SFTP codec, without a network: request encodings, reply decoding, and
// the refusal of truncated, oversized and malformed packets.
#include "remote/sftp/PacketBuilder.h"
#include "remote/sftp/SftpDecoder.h"
#include "remote/sftp/SftpRequests.h"
#include "remote/sftp/WritePacket.h"

#include <QTest>
#include <QtEndian>

using namespace sftp;

namespace {

// Big-endian, as SFTP puts integers on the wire: 3 becomes 00 00 00 03. The array may start
// uninitialized because qToBigEndian writes all four bytes.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray u64(quint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The prefix counts bytes, not characters: the five characters of 新建文件夹 are 15 bytes in UTF-8, so
// the prefix is 00 00 00 0f. An empty array gives four zero bytes.
QByteArray str(const QByteArray& bytes)
{
    return u32(quint32(bytes.size())) + bytes;
}

// A reply packet without its length field.
QByteArray reply(PacketType type, quint32 id, const QByteArray& body)
{
    return QByteArray(1, char(type)) + u32(id) + body;
}

// The length covers what follows it and not its own four bytes: a five-byte packet is framed as 00
// 00 00 05 and takes nine bytes in all.
QByteArray framed(const QByteArray& packet)
{
    return u32(quint32(packet.size())) + packet;
}

} // namespace

// Expected packets and server replies are put together by the helpers above, not by the codec's
// own builder, so a mistake in the codec cannot appear on both sides of a comparison. Most checks
// are data-driven: a _data function fills the table and the test of the same name runs once for
// each row.
class TestSftpCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodesRequests_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expected");
        // The init packet carries the protocol version, 3, where the other requests have their id.
        QTest::newRow("init") << request::init() << framed(QByteArray(1, 1) + u32(3));
        QTest::newRow("realpath") << request::realpath(7, "/a b")
                                  << framed(QByteArray(1, 16) + u32(7) + str("/a b"));
        // 0x1A is write (0x02), create (0x08) and truncate (0x10) together. The closing zero is an
        // attribute block with no flags set.
        QTest::newRow("open for writing")
            << request::open(8, "f", 0x1A)
            << framed(QByteArray(1, 3) + u32(8) + str("f") + u32(0x1A) + u32(0));
        // The offset lies past 4 GiB, so one cut to 32 bits would come out as zero and fail here.
        QTest::newRow("read") << request::read(9, "h", 1ull << 33, 261120)
                              << framed(QByteArray(1, 5) + u32(9) + str("h") + u64(1ull << 33) + u32(261120));
        QTest::newRow("lstat") << request::lstat(10, "/l") << framed(QByteArray(1, 7) + u32(10) + str("/l"));
        QTest::newRow("mkdir with empty attributes")
            << request::mkdir(11, "新建文件夹")
            << framed(QByteArray(1, 14) + u32(11) + str("新建文件夹") + u32(0));
        QTest::newRow("rename") << request::rename(12, "/a", "/b")
                                << framed(QByteArray(1, 18) + u32(12) + str("/a") + str("/b"));
        // The flag word 0x4 announces permissions alone, so the mode follows it at once, with no
        // size or owner in between.
        QTest::newRow("setstat with permissions only")
            << request::setPermissions(14, "/a b", 0755)
            << framed(QByteArray(1, 9) + u32(14) + str("/a b") + u32(0x4) + u32(0755));
        QTest::newRow("fsetstat with permissions only")
            << request::setHandlePermissions(15, "h1", 0640)
            << framed(QByteArray(1, 10) + u32(15) + str("h1") + u32(0x4) + u32(0640));
        // Extended requests share type 200 and are told apart by the name after the id. The cast
        // is there because 200 does not fit a signed char.
        QTest::newRow("limits") << request::limits(13)
                                << framed(QByteArray(1, char(200)) + u32(13) + str("limits@openssh.com"));
        QTest::newRow("statvfs") << request::statvfs(16, "/srv/up")
                                 << framed(QByteArray(1, char(200)) + u32(16) + str("statvfs@openssh.com") +
                                           str("/srv/up"));
    }
    void encodesRequests()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex so that a failure prints readable bytes.
        QCOMPARE(packet.toHex(' '), expected.toHex(' '));
    }

    void buildsWritePacketsInPlace()
    {
        WritePacket packet(3, "hh", 1ull << 33, 8);
        QCOMPARE(packet.capacity(), 8u);
        memcpy(packet.data(), "abc", 3);
        packet.setDataLength(3); // the file had fewer bytes than asked for
        // Both lengths have to follow the shortened data: the string prefix is 3, not 8, and the
        // packet length is 1 + 4 + 6 + 8 + 7 = 26, where eight bytes of data would make it 31.
        // take() is called on an rvalue, so the packet is not used again.
        QCOMPARE(std::move(packet).take().toHex(' '),
                 framed(QByteArray(1, 6) + u32(3) + str("hh") + u64(1ull << 33) + str("abc")).toHex(' '));
    }

    void decodesReplies()
    {
        const Reply status =
            decodeReply(reply(PacketType::Status, 4, u32(2) + str("No such file") + str("en")));
        QCOMPARE(status.id, 4u);
        QCOMPARE(std::get<StatusReply>(status.body).code, status::noSuchFile);
        QCOMPARE(std::get<StatusReply>(status.body).message, QStringLiteral("No such file"));

        // Servers may leave out the texts.
        QCOMPARE(std::get<StatusReply>(decodeReply(reply(PacketType::Status, 5, u32(1))).body).code,
                 status::eof);

        // Held in a variable so that the bytes outlive the comparison, even if the decoded data
        // only refers to them.
        const QByteArray dataPacket = reply(PacketType::Data, 6, str("payload"));
        QCOMPARE(std::get<DataReply>(decodeReply(dataPacket).body).data, QByteArrayView("payload"));

        // The flags announce size, permissions, times and extended pairs, and the fields follow in
        // that order. The access time is 1 so that it cannot pass for the modification time. Flag
        // 0x2, the owner, is left out, hence no uid below.
        const QByteArray attrs = u32(0x1 | 0x4 | 0x8 | 0x80000000) + u64(1ull << 40) + u32(040755) + u32(1) +
                                 u32(1700000000) + u32(1) + str("vendor@x") + str("value");
        const Reply names =
            decodeReply(reply(PacketType::Name, 7, u32(1) + str("dir") + str("drwxr-xr-x dir") + attrs));
        const NameEntry& entry = std::get<NameReply>(names.body).entries.at(0);
        QCOMPARE(entry.filename, QByteArray("dir"));
        QCOMPARE(entry.attrs.size, std::optional<quint64>(1ull << 40));
        QCOMPARE(entry.attrs.permissions, std::optional<quint32>(040755));
        QCOMPARE(entry.attrs.mtime, std::optional<quint32>(1700000000));
        QVERIFY(!entry.attrs.uid);

        // The four values are the packet, read and write lengths and the open handles, in that
        // order.
        const ServerLimits limits =
            decodeLimits(QByteArray(u64(262144) + u64(261120) + u64(261120) + u64(1019)));
        QCOMPARE(limits.maxReadLength, 261120u);
        QCOMPARE(limits.maxOpenHandles, 1019u);

        // statvfs: the blocks free to users (f_bavail) of the fragment size (f_frsize).
        QByteArray space = u64(4096) + u64(1024) + u64(1000) + u64(300) + u64(250);
        // Six fillers complete the eleven fields of a statvfs reply. The five before them all
        // differ, so taking the wrong block size or count would change the product of 250 and
        // 1024.
        for (int field = 0; field < 6; ++field)
            space += u64(7);
        QCOMPARE(decodeFreeSpace(space), 250u * 1024u);
        QVERIFY_THROWS_EXCEPTION(ProtocolError, decodeFreeSpace(QByteArray(u64(4096) + u64(1024))));

        const VersionReply version =
            decodeVersion(QByteArray(QByteArray(1, 2) + u32(3) + str("limits@openssh.com") + str("1")));
        QCOMPARE(version.version, 3u);
        QVERIFY(version.hasExtension("limits@openssh.com", "1"));
        QVERIFY(!version.hasExtension("limits@openssh.com", "2"));

        // check-file replies, with the extension's name first as the draft has
        // it, and without.
        const QByteArray digest("\x01\x02\x03\x00\xff", 5);
        // With the empty lead the first string is already the algorithm, so the decoder has to
        // tell the two forms apart. The digest has no length prefix and contains a zero byte: it
        // runs to the end of the reply, not to the first zero.
        for (const QByteArray& lead : {str("check-file"), QByteArray()}) {
            const FileHash hash = decodeFileHash(QByteArray(lead + str("sha256") + digest));
            QCOMPARE(hash.algorithm, QByteArray("sha256"));
            QCOMPARE(hash.hash, digest);
        }
    }

    void framesTheStream_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qsizetype>("size");
        // Type, id and code make 9 bytes, 13 with the length field. Size 0 means that more bytes
        // are needed; "whole and more" passes 15 bytes and still expects 13.
        const QByteArray packet = framed(reply(PacketType::Status, 1, u32(0)));
        QTest::newRow("nothing yet") << QByteArray() << qsizetype(0);
        QTest::newRow("part of the length") << packet.left(3) << qsizetype(0);
        QTest::newRow("part of the body") << packet.left(packet.size() - 1) << qsizetype(0);
        QTest::newRow("whole") << packet << packet.size();
        QTest::newRow("whole and more") << packet + packet.left(2) << packet.size();
        // The limit itself is allowed, so a lone length field only waits for its body. One byte
        // more is refused in the malformed rows below.
        QTest::newRow("largest accepted") << u32(maxIncomingPacket) << qsizetype(0);
    }
    void framesTheStream()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qsizetype, size);
        QCOMPARE(completePacketSize(stream), size);
    }

    void refusesMalformedPackets_data()
    {
        QTest::addColumn<QByteArray>("stream"); // framed
        QTest::addColumn<QString>("detail");
        QTest::newRow("length over the limit")
            << u32(maxIncomingPacket + 1) + QByteArray(16, 'x') << QStringLiteral("超过上限");
        QTest::newRow("huge length") << u32(0xFFFFFFFF) << QStringLiteral("超过上限");
        // Three bytes cannot hold even a type and an id, which take five.
        QTest::newRow("length too short") << u32(3) + QByteArray(3, 'x') << QStringLiteral("过短");
        QTest::newRow("unknown type")
            << framed(reply(PacketType(150), 1, {})) << QStringLiteral("未知的回复类型 150");
        QTest::newRow("request type as reply")
            << framed(reply(PacketType::Open, 1, str("x"))) << QStringLiteral("未知的回复类型 3");
        QTest::newRow("no id") << framed(QByteArray(1, char(101)) + QByteArray(4, 0)).left(8)
                               << QStringLiteral("截断");
        QTest::newRow("string past the end")
            << framed(reply(PacketType::Data, 1, u32(100) + "abc")) << QStringLiteral("截断");
        QTest::newRow("status without code")
            << framed(reply(PacketType::Status, 1, {})) << QStringLiteral("截断");
        // The count promises billions of entries but the bytes of only one follow, so decoding
        // must end at the missing second entry.
        QTest::newRow("name count larger than the packet")
            << framed(reply(PacketType::Name, 1, u32(0xFFFFFFFF) + str("a") + str("b") + u32(0)))
            << QStringLiteral("截断");
        QTest::newRow("unknown attribute flag") << framed(reply(PacketType::Attrs, 1, u32(0x40)))
                                                << QStringLiteral("无法识别的属性标志 0x00000040");
        // The size flag calls for eight bytes and only four follow.
        QTest::newRow("attributes cut short")
            << framed(reply(PacketType::Attrs, 1, u32(0x1) + u32(0))) << QStringLiteral("截断");
        QTest::newRow("extended attribute count too large")
            << framed(reply(PacketType::Attrs, 1, u32(0x80000000) + u32(0x7FFFFFFF) + str("a") + str("b")))
            << QStringLiteral("截断");
        // The handle is complete within its packet; it is refused for its 300 bytes alone.
        QTest::newRow("handle too long") << framed(reply(PacketType::Handle, 1, str(QByteArray(300, 'h'))))
                                         << QStringLiteral("超过 256 字节");
    }
    void refusesMalformedPackets()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, detail);
        try {
            const qsizetype size = completePacketSize(stream);
            // An incomplete stream yields 0 and no exception, so it is turned into the same error
            // type here. The "no id" row, 8 bytes of a 9-byte packet, takes this path and never
            // reaches decodeReply.
            if (size == 0)
                throw ProtocolError(QStringLiteral("截断"));
            // decodeReply expects the packet from its type byte on, so the four length bytes are
            // cut off.
            decodeReply(QByteArrayView(stream).sliced(4, size - 4));
            QFAIL("the packet was accepted");
        } catch (const ProtocolError& error) {
            // The detail shows that the packet was refused for the reason its row names, not for
            // some other one.
            QVERIFY2(error.detail().contains(detail), qPrintable(error.detail()));
            QVERIFY(error.message().startsWith(QStringLiteral("服务器的 SFTP 回复格式有误")));
        }
    }
};

QTEST_GUILESS_MAIN(TestSftpCodec)
#include "tst_sftp_codec.moc"

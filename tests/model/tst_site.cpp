/*
 * Checks how a site record cleans up a typed address, names itself, compares, and travels to JSON
 * and back. The slots share no state: each builds its own records, many of them with the two
 * helpers in the unnamed namespace, so they can run in any order. A slot whose name ends in _data
 * fills a table, and Qt Test runs the slot it is named after once per row. The expected values are
 * written out by hand, so the rows double as a list of the rules Site must keep.
 */
#include "model/Site.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class TestSite final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalize_data();
    void normalize();
    void normalizeKeepsIdentityFields();
    void displayNameAndEndpoint_data();
    void displayNameAndEndpoint();
    void equalityAndHashCoverEveryField();
    void jsonRoundTrip();
    void jsonWritesExactlySevenMembers();
    void jsonRejects_data();
    void jsonRejects();
    void jsonIgnoresUnknownMembers();
    void jsonKeepsSpeedLimits();
    void jsonKeepsBookmarks();
    void freshSiteHasUpperCaseUuid();
};

namespace {

// The arguments follow the needs of the tables, not the member order of Site, where port comes
// before username. Id, name and allowInsecure are fixed, and a row that leaves out the port means
// 22.
Site site(const QString& host, const QString& username = {}, const QString& remotePath = {}, qint64 port = 22)
{
    return Site{QStringLiteral("ID"), QStringLiteral("n"), host, port, username, false, remotePath};
}

// Made by toJson itself, so the tests that spoil or add one member start from a form that is
// otherwise accepted. It holds neither speedLimits nor bookmarks.
QJsonObject validJson()
{
    return site(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("/p"), 2222).toJson();
}

} // namespace

void TestSite::normalize_data()
{
    QTest::addColumn<Site>("before");
    QTest::addColumn<Site>("after");
    const QString at = QStringLiteral("@");

    // The scheme is matched whatever its case, and the user, port and path found in the host move
    // to their own fields.
    QTest::newRow("scheme, user, port and path")
        << site(QStringLiteral("SFTP://deploy@10.0.0.5:2222/srv/www"))
        << site(QStringLiteral("10.0.0.5"), QStringLiteral("deploy"), QStringLiteral("/srv/www"), 2222);
    QTest::newRow("ssh scheme") << site(QStringLiteral("ssh://10.0.0.5"), QStringLiteral("admin"))
                                << site(QStringLiteral("10.0.0.5"), QStringLiteral("admin"));
    QTest::newRow("both schemes") << site(QStringLiteral("sftp://ssh://h"), QStringLiteral("u"))
                                  << site(QStringLiteral("h"), QStringLiteral("u"));
    // The user is cut from the host even when the field is filled: deploy is dropped and admin
    // stays.
    QTest::newRow("user field wins") << site(QStringLiteral("deploy@10.0.0.5"), QStringLiteral("admin"))
                                     << site(QStringLiteral("10.0.0.5"), QStringLiteral("admin"));
    // The first at sign divides, so the rest, with the second one, is the host.
    QTest::newRow("second at sign stays")
        << site(QStringLiteral("a@b@h")) << site(QStringLiteral("b@h"), QStringLiteral("a"));
    QTest::newRow("path field wins") << site(QStringLiteral("10.0.0.5/data"), {}, QStringLiteral("/home/x"))
                                     << site(QStringLiteral("10.0.0.5"), {}, QStringLiteral("/home/x"));
    // Full-width digits, the colon and both kinds of wide stop turn into ASCII before the port is
    // read, and the wide spaces at the ends go.
    QTest::newRow("full-width digits and stops") << site(QStringLiteral("　１０。０．０．５：２２２２　"))
                                                 << site(QStringLiteral("10.0.0.5"), {}, {}, 2222);
    QTest::newRow("full-width letters stay")
        << site(QStringLiteral("ｈｏｓｔ")) << site(QStringLiteral("ｈｏｓｔ"));
    // With several colons no port is split off and the address stays whole. The 0 comes from the
    // port field and becomes 22.
    QTest::newRow("ipv6, port 0") << site(QStringLiteral("fe80::1"), {}, {}, 0)
                                  << site(QStringLiteral("fe80::1"), {}, {}, 22);
    QTest::newRow("bracketed ipv6 keeps port")
        << site(QStringLiteral("[::1]:2200")) << site(QStringLiteral("[::1]:2200"));
    // What follows the colon is split off only if it reads as a whole number above zero. Otherwise
    // the host keeps it, colon included, as here and in the next three rows, and the port stays
    // 22.
    QTest::newRow("non-numeric port")
        << site(QStringLiteral("10.0.0.5:abc")) << site(QStringLiteral("10.0.0.5:abc"));
    QTest::newRow("port zero") << site(QStringLiteral("10.0.0.5:0")) << site(QStringLiteral("10.0.0.5:0"));
    QTest::newRow("negative port") << site(QStringLiteral("10.0.0.5:-3"))
                                   << site(QStringLiteral("10.0.0.5:-3"));
    QTest::newRow("colon at end") << site(QStringLiteral("10.0.0.5:")) << site(QStringLiteral("10.0.0.5:"));
    QTest::newRow("plus sign") << site(QStringLiteral("10.0.0.5:+2200"))
                               << site(QStringLiteral("10.0.0.5"), {}, {}, 2200);
    // Twenty digits exceed the qint64 maximum of 9223372036854775807, so the text stays in the
    // host instead of wrapping into some other port.
    QTest::newRow("port beyond 64 bits")
        << site(QStringLiteral("h:99999999999999999999")) << site(QStringLiteral("h:99999999999999999999"));
    QTest::newRow("no upper bound") << site(QStringLiteral("h:70000"))
                                    << site(QStringLiteral("h"), {}, {}, 70000);
    QTest::newRow("port -1 defaults") << site(QStringLiteral("h"), {}, {}, -1) << site(QStringLiteral("h"));
    // The field counts as filled while it still holds its two spaces, so bob is dropped; trimming
    // then leaves no user at all.
    QTest::newRow("spaces as user name")
        << site(QStringLiteral("bob") + at + QStringLiteral("10.0.0.5"), QStringLiteral("  "))
        << site(QStringLiteral("10.0.0.5"));
    // Only the outer ends of the typed host are trimmed, before the split. The part between at
    // sign and colon keeps its space on either side.
    QTest::newRow("inner spaces not trimmed again")
        << site(QStringLiteral("u@ h :22")) << site(QStringLiteral(" h "), QStringLiteral("u"));
    QTest::newRow("user and path trimmed")
        << site(QStringLiteral("h"), QStringLiteral(" u\n"), QStringLiteral(" /p "))
        << site(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("/p"));
    QTest::newRow("only spaces") << site(QStringLiteral("   ")) << site(QString());
}

void TestSite::normalize()
{
    QFETCH(Site, before);
    QFETCH(Site, after);
    before.normalize();
    QCOMPARE(before.host, after.host);
    QCOMPARE(before.username, after.username);
    QCOMPARE(before.remotePath, after.remotePath);
    QCOMPARE(before.port, after.port);
}

void TestSite::normalizeKeepsIdentityFields()
{
    // allowInsecure starts as true because a fresh site has false, and a reset would go unseen.
    // The blank name survives normalize, yet displayName passes over it and shows the host left
    // after the split.
    Site s{QStringLiteral("X"), QStringLiteral("  "), QStringLiteral("u@h"), 22, {}, true, {}};
    s.normalize();
    QCOMPARE(s.id, QStringLiteral("X"));
    QCOMPARE(s.name, QStringLiteral("  "));
    QCOMPARE(s.allowInsecure, true);
    QCOMPARE(s.displayName(), QStringLiteral("h"));
}

void TestSite::displayNameAndEndpoint_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("named") << QStringLiteral(" NAS\n") << QStringLiteral("10.0.0.5") << qint64(2222)
                           << QStringLiteral("NAS") << QStringLiteral("10.0.0.5:2222");
    QTest::newRow("blank name shows host untrimmed")
        << QStringLiteral(" \u3000") << QStringLiteral(" h ") << qint64(22) << QStringLiteral(" h ")
        << QStringLiteral(" h :22");
    // The endpoint is host, colon and port joined as they are, with no brackets round an IPv6
    // address.
    QTest::newRow("ipv6 endpoint") << QString() << QStringLiteral("fe80::1") << qint64(22)
                                   << QStringLiteral("fe80::1") << QStringLiteral("fe80::1:22");
}

void TestSite::displayNameAndEndpoint()
{
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(qint64, port);
    const Site s{QStringLiteral("ID"), name, host, port, {}, false, {}};
    QTEST(s.displayName(), "displayName");
    QTEST(s.endpoint(), "endpoint");
}

void TestSite::equalityAndHashCoverEveryField()
{
    const Site base = site(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("/p"));
    // One copy per field, each changed in that field alone: a field left out of the comparison or
    // the hash leaves its copy looking like base. Limits and bookmarks get the same check in their
    // own tests.
    QList<Site> variants(7, base);
    variants[0].id = QStringLiteral("other");
    variants[1].name = QStringLiteral("other");
    variants[2].host = QStringLiteral("other");
    variants[3].port = 23;
    variants[4].username = QStringLiteral("other");
    variants[5].allowInsecure = true;
    variants[6].remotePath = QStringLiteral("other");
    for (const Site& v : variants) {
        QVERIFY(v != base);
        // Stricter than a hash has to be, as unequal values may share one, but it shows that the
        // field takes part.
        QVERIFY(qHash(v) != qHash(base));
    }
    QCOMPARE(base, Site(base));
    QCOMPARE(qHash(base), qHash(Site(base)));
}

void TestSite::jsonRoundTrip()
{
    // The largest qint64 shows that the port does not pass through a double, which would round it
    // to 9223372036854775808. The empty path shows that an empty string is still written, since
    // reading refuses a missing member.
    const Site s{QStringLiteral("A-1"),
                 QStringLiteral("名字"),
                 QStringLiteral("h"),
                 std::numeric_limits<qint64>::max(),
                 QStringLiteral("u"),
                 true,
                 QString()};
    const QByteArray bytes = QJsonDocument(s.toJson()).toJson();
    const auto back = Site::fromJson(QJsonDocument::fromJson(bytes).object());
    QVERIFY(back);
    QCOMPARE(*back, s);
}

void TestSite::jsonWritesExactlySevenMembers()
{
    const QJsonObject o = Site{}.toJson();
    QStringList keys = o.keys();
    keys.sort();
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // further macro arguments.
    QCOMPARE(keys, (QStringList{QStringLiteral("allowInsecure"), QStringLiteral("host"), QStringLiteral("id"),
                                QStringLiteral("name"), QStringLiteral("port"), QStringLiteral("remotePath"),
                                QStringLiteral("username")}));
}

// Each row spoils a single member of an accepted object, so the refusal can be put down to that
// member.
void TestSite::jsonRejects_data()
{
    QTest::addColumn<QByteArray>("json");
    const auto with = [](const char* member, const QJsonValue& value) {
        QJsonObject o = validJson();
        o.insert(QString::fromLatin1(member), value);
        return QJsonDocument(o).toJson();
    };
    const auto without = [](const char* member) {
        QJsonObject o = validJson();
        o.remove(QString::fromLatin1(member));
        return QJsonDocument(o).toJson();
    };
    QTest::newRow("missing allowInsecure") << without("allowInsecure");
    QTest::newRow("missing id") << without("id");
    QTest::newRow("missing remotePath") << without("remotePath");
    QTest::newRow("null name") << with("name", QJsonValue::Null);
    QTest::newRow("port as string") << with("port", QStringLiteral("22"));
    QTest::newRow("fractional port") << with("port", 22.5);
    // The number goes in as text: 1e30 is valid JSON but far beyond qint64. The search text relies
    // on the indented form, with a space after the colon; if it matched nothing, port 1 would
    // remain and the row would fail.
    QTest::newRow("port beyond 64 bits")
        << QByteArray(with("port", 1).replace("\"port\": 1", "\"port\": 1e30"));
    QTest::newRow("insecure as number") << with("allowInsecure", 1);
    QTest::newRow("host as array") << with("host", QJsonArray());
    // Limits and bookmarks may be absent, but once present they must be well formed, or the whole
    // site is refused.
    QTest::newRow("speedLimits as number") << with("speedLimits", 1000);
    QTest::newRow("speedLimits without download")
        << with("speedLimits", QJsonObject{{QStringLiteral("upload"), 1000}});
    QTest::newRow("bookmarks as object") << with("bookmarks", QJsonObject());
    QTest::newRow("bookmark without remote")
        << with("bookmarks", QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("n")},
                                                    {QStringLiteral("local"), QStringLiteral("/l")}}});
    QTest::newRow("bookmark as string") << with("bookmarks", QJsonArray{QStringLiteral("n")});
    QTest::newRow("negative speed limit")
        << with("speedLimits", QJsonObject{{QStringLiteral("upload"), -1}, {QStringLiteral("download"), 0}});
}

void TestSite::jsonRejects()
{
    QFETCH(QByteArray, json);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Without this check, malformed text would yield an empty object, which is refused as well,
    // and the row would pass for the wrong reason.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(!Site::fromJson(doc.object()));
}

void TestSite::jsonIgnoresUnknownMembers()
{
    QJsonObject o = validJson();
    o.insert(QStringLiteral("password"), QStringLiteral("ignored"));
    const auto back = Site::fromJson(o);
    QVERIFY(back);
    QCOMPARE(back->toJson(), validJson());
}

// A site with limits keeps them; one without writes no member, so that
// older versions (which ignore unknown members) and older files read alike.
void TestSite::jsonKeepsSpeedLimits()
{
    Site limited = site(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("/p"), 22);
    // Limits one direction only; the 0 for the other must be written too, since reading needs both
    // members.
    limited.speedLimits = SpeedLimits{1'000'000, 0};
    const QJsonObject stored = limited.toJson();
    QCOMPARE(stored.value(QStringLiteral("speedLimits")).toObject(),
             (QJsonObject{{QStringLiteral("upload"), 1'000'000}, {QStringLiteral("download"), 0}}));
    const auto back = Site::fromJson(QJsonDocument::fromJson(QJsonDocument(stored).toJson()).object());
    QVERIFY(back);
    QCOMPARE(*back, limited);
    const Site plain = site(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("/p"), 22);
    QVERIFY(limited != plain);
    QVERIFY(qHash(limited) != qHash(plain));

    const auto older = Site::fromJson(validJson());
    QVERIFY(older);
    QCOMPARE(older->speedLimits, SpeedLimits{});
    QVERIFY(!older->toJson().contains(QStringLiteral("speedLimits")));
}

// Bookmarks keep their order; a site without any writes no member.
void TestSite::jsonKeepsBookmarks()
{
    Site marked = site(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("/p"), 22);
    marked.bookmarks = {
        Bookmark{QStringLiteral("网站"), QStringLiteral("/home/me/www"), QStringLiteral("/srv/www")},
        Bookmark{QStringLiteral("日志"), QStringLiteral("/tmp"), QStringLiteral("/var/log")}};
    const QJsonObject stored = marked.toJson();
    QCOMPARE(stored.value(QStringLiteral("bookmarks")).toArray().first().toObject(),
             (QJsonObject{{QStringLiteral("name"), QStringLiteral("网站")},
                          {QStringLiteral("local"), QStringLiteral("/home/me/www")},
                          {QStringLiteral("remote"), QStringLiteral("/srv/www")}}));
    const auto back = Site::fromJson(QJsonDocument::fromJson(QJsonDocument(stored).toJson()).object());
    QVERIFY(back);
    QCOMPARE(*back, marked);
    const Site plain = site(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("/p"), 22);
    QVERIFY(marked != plain);
    QVERIFY(qHash(marked) != qHash(plain));
    QVERIFY(!plain.toJson().contains(QStringLiteral("bookmarks")));
}

void TestSite::freshSiteHasUpperCaseUuid()
{
    const Site a = Site::fresh();
    const Site b = Site::fresh();
    QVERIFY(a.id != b.id);
    // 32 hex digits and 4 hyphens make 36; the braces that QUuid writes by default would make it
    // 38.
    QCOMPARE(a.id.size(), 36);
    QCOMPARE(a.id, a.id.toUpper());
    QCOMPARE(a.name, QStringLiteral("新站点"));
    QCOMPARE(a.port, 22);
    QVERIFY(a.host.isEmpty() && a.username.isEmpty() && a.remotePath.isEmpty() && !a.allowInsecure);
}

QTEST_GUILESS_MAIN(TestSite)
#include "tst_site.moc"

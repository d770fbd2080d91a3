/*
 * Types into the site editor as a user would and compares what it shows with the draft kept by
 * Store. init() builds a fresh window before each test function and data row, and cleanup() drops
 * it. A test opens the editor through beginNewSite(), beginEditSite() or Ctrl+N, reaches the
 * inputs by row with field(), and reads the outcome from the store's sites, draft and toast. Edits
 * go both ways: keys change the draft, and setDraft() changes the fields. The contrast helpers
 * serve the check box test, which measures colours in a grabbed picture.
 */
#include "WindowFixture.h"
#include "remote/KeychainStore.h"
#include "ui/sites/SiteEditor.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/CheckBox.h"
#include "ui/widgets/Toast.h"
#include "ui/window/BrowserView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

// The site editor sheet: what it shows, how it edits Store's draft, and
// its keys.
class TestSiteEditor final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void newSite();
    void typingEditsTheDraft();
    void portRejectsLetters();
    void escapeCancels();
    void returnSaves_data();
    void returnSaves();
    void editExisting();
    void portIsPlainDigits();
    void refusalShowsInTheEditor();
    void opensInTheNameField_data();
    void opensInTheNameField();
    void checkBoxStandsOut();

private:
    // The editor's line edits from top to bottom, so that a Row value is an index into the list.
    QList<QLineEdit*> fields() const;
    QLineEdit* field(int row) const { return fields().at(row); }

    std::unique_ptr<WindowFixture> m_f;
    // Comes from the window in m_f, so init() fetches it anew for each fixture.
    SiteEditor* m_editor = nullptr;
};

namespace {

// The order of the inputs on the sheet, from the top. A field added or moved there shifts these
// values, and newSite() checks the count of six.
enum Row { nameRow, hostRow, portRow, userRow, passwordRow, remoteRow };

// WCAG relative luminance and contrast ratio.
double luminance(QColor c)
{
    // Turns an sRGB channel of 0 to 1 into linear light: a straight line near black, a power curve
    // above. For example 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestSiteEditor::initTestCase()
{
    TestSettings::isolate();
    Theme::apply(*qApp);
}

void TestSiteEditor::init()
{
    m_f = std::make_unique<WindowFixture>();
    // A failure here makes QtTest skip the test function, so the tests can count on a shown
    // window.
    QVERIFY(m_f->show());
    m_editor = m_f->window->browser()->siteEditor();
}

void TestSiteEditor::cleanup()
{
    m_f.reset();
}

QList<QLineEdit*> TestSiteEditor::fields() const
{
    QList<QLineEdit*> all = m_editor->findChildren<QLineEdit*>();
    // findChildren() follows the object tree, not the layout, hence the sort. Heights are taken in
    // window coordinates, because y() counts from the parent and would not compare between fields
    // with different parents.
    std::sort(all.begin(), all.end(), [](QLineEdit* a, QLineEdit* b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    return all;
}

void TestSiteEditor::newSite()
{
    m_f->store->beginNewSite();
    QTRY_VERIFY(m_editor->isVisible());
    QCOMPARE(m_editor->width(), 480);
    QCOMPARE(m_editor->windowTitle(), QStringLiteral("新站点"));
    const QList<QLabel*> labels = m_editor->findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* label : labels)
        texts << label->text();
    for (const QString& caption :
         {QStringLiteral("新站点"), QStringLiteral("名称"), QStringLiteral("主机"), QStringLiteral("端口"),
          QStringLiteral("用户名"), QStringLiteral("密码"), QStringLiteral("远程起始目录")})
        QVERIFY2(texts.contains(caption), qPrintable(caption));

    const QList<QLineEdit*> rows = fields();
    // Checked before the rows are read by index, as at() must not go past the end.
    QCOMPARE(rows.size(), 6);
    QStringList shown, placeholders;
    for (const QLineEdit* row : rows) {
        shown << row->text();
        placeholders << row->placeholderText();
    }
    // A new draft starts with a name and port 22; the other fields are empty and show their
    // placeholders.
    QCOMPARE(shown, (QStringList{QStringLiteral("新站点"), QString(), QStringLiteral("22"), QString(),
                                 QString(), QString()}));
    QCOMPARE(placeholders.at(nameRow), QStringLiteral("例如 NAS"));
    QVERIFY(placeholders.at(hostRow).contains(QStringLiteral(" 或 ")));
    QCOMPARE(placeholders.at(portRow), QStringLiteral("22"));
    QCOMPARE(placeholders.at(userRow), QStringLiteral("必填"));
    QCOMPARE(placeholders.at(passwordRow), QStringLiteral("登录密码"));
    QCOMPARE(placeholders.at(remoteRow), QStringLiteral("可空，例如 /home/user"));
    QCOMPARE(rows.at(passwordRow)->echoMode(), QLineEdit::Password);

    auto* box = m_editor->findChild<QCheckBox*>();
    QCOMPARE(box->text(), QStringLiteral("跳过主机密钥校验"));
    QVERIFY(!box->isChecked());
}

void TestSiteEditor::typingEditsTheDraft()
{
    m_f->store->beginNewSite();
    QLineEdit* name = field(nameRow);
    // The new draft already has a name; without the selection the typed text would be added to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("NAS"));
    QCOMPARE(m_f->store->draft().name, QStringLiteral("NAS"));
    QTest::keyClicks(field(hostRow), QStringLiteral("10.0.0.5"));
    QCOMPARE(m_f->store->draft().host, QStringLiteral("10.0.0.5"));
    QTest::keyClicks(field(passwordRow), QStringLiteral("geheim"));
    // The password is read from the store on its own, as it is no part of the draft Site.
    QCOMPARE(m_f->store->draftPassword(), QStringLiteral("geheim"));
    m_editor->findChild<QCheckBox*>()->click();
    QVERIFY(m_f->store->draft().allowInsecure);

    // A change of the draft elsewhere shows in the field.
    Site draft = m_f->store->draft();
    draft.username = QStringLiteral("root");
    // setDraft() takes a whole Site, so the change starts from a copy of the current draft; a new
    // Site would wipe what was typed above.
    m_f->store->setDraft(draft);
    QCOMPARE(field(userRow)->text(), QStringLiteral("root"));
}

void TestSiteEditor::portRejectsLetters()
{
    m_f->store->beginNewSite();
    QLineEdit* port = field(portRow);
    // The letter is refused and the 22 of a new draft stays.
    QTest::keyClicks(port, QStringLiteral("x"));
    QCOMPARE(port->text(), QStringLiteral("22"));
    port->clear();
    // The letters between are dropped one by one, which leaves 2222.
    QTest::keyClicks(port, QStringLiteral("2a2b2c2"));
    QCOMPARE(port->text(), QStringLiteral("2222"));
    QCOMPARE(m_f->store->draft().port, qint64(2222));
    // An empty field is no number: the port stays at its last one.
    QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
    // Emptied by keys as a user does it: QLineEdit sends textEdited for these, but not for
    // clear().
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(m_f->store->draft().port, qint64(2222));
}

void TestSiteEditor::escapeCancels()
{
    m_f->store->beginNewSite();
    QTRY_VERIFY(m_editor->isVisible());
    QTest::keyClicks(field(hostRow), QStringLiteral("nas.local"));
    QTest::keyClick(field(hostRow), Qt::Key_Escape);
    // Store's flag and the window go together: Escape clears the one and hides the other, and no
    // site is added.
    QVERIFY(!m_f->store->showSiteEditor());
    QVERIFY(!m_editor->isVisible());
    QVERIFY(m_f->store->sites().isEmpty());
    QCOMPARE(m_f->store->draft().host, QStringLiteral("nas.local")); // kept until the next begin
}

void TestSiteEditor::returnSaves_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("toast");
    // Both rows get a user name in the test, so the host alone decides whether the site is saved.
    QTest::newRow("empty host") << QString() << false << QStringLiteral("先填主机地址");
    QTest::newRow("complete") << QStringLiteral("nas.local") << true << QString();
}

void TestSiteEditor::returnSaves()
{
    QFETCH(QString, host);
    QFETCH(bool, saved);
    QFETCH(QString, toast);
    m_f->store->beginNewSite();
    QTRY_VERIFY(m_editor->isVisible());
    QTest::keyClicks(field(hostRow), host);
    QTest::keyClicks(field(userRow), QStringLiteral("admin"));
    QTest::keyClick(field(userRow), Qt::Key_Return);
    QCOMPARE(m_f->store->sites().size(), saved ? 1 : 0);
    // A refused save leaves the editor open for correction; a successful one closes it.
    QCOMPARE(m_editor->isVisible(), !saved);
    QCOMPARE(m_f->store->showSiteEditor(), !saved);
    // An empty toast column means that the toast is not compared, not that it has to be empty.
    if (!toast.isEmpty())
        QCOMPARE(m_f->store->toast(), toast);
}

void TestSiteEditor::editExisting()
{
    const Site site{QStringLiteral("E0000000-0000-0000-0000-000000000001"),
                    QStringLiteral("备份机"),
                    QStringLiteral("10.1.2.3"),
                    2222,
                    QStringLiteral("backup"),
                    true,
                    QStringLiteral("/srv")};
    // The password is kept under the site's id and not in Site, so it has to be stored before the
    // editor opens on the site.
    KeychainStore::setPassword(QStringLiteral("s3cret"), site.id);
    m_f->store->beginEditSite(site);
    QTRY_VERIFY(m_editor->isVisible());
    QCOMPARE(m_editor->windowTitle(), QStringLiteral("编辑站点"));
    QCOMPARE(field(nameRow)->text(), QStringLiteral("备份机"));
    QCOMPARE(field(hostRow)->text(), QStringLiteral("10.1.2.3"));
    // Read back through the field's own locale, so this holds however the digits are written;
    // portIsPlainDigits() checks the writing itself.
    QCOMPARE(field(portRow)->locale().toLongLong(field(portRow)->text()), qint64(2222));
    QCOMPARE(field(passwordRow)->text(), QStringLiteral("s3cret"));
    QCOMPARE(field(remoteRow)->text(), QStringLiteral("/srv"));
    QVERIFY(m_editor->findChild<QCheckBox*>()->isChecked());
    // Taken out here because cleanup() does no more than drop the fixture.
    KeychainStore::deletePassword(site.id);
}

void TestSiteEditor::portIsPlainDigits()
{
    // Whatever the locale groups digits with, the port never shows a separator.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Site site = testSite(QStringLiteral("E0000000-0000-0000-0000-000000000002"), QStringLiteral("高端口"));
    site.port = 2299;
    m_f->store->beginEditSite(site);
    QTRY_VERIFY(m_editor->isVisible());
    QLineEdit* port = field(portRow);
    QCOMPARE(port->text(), QStringLiteral("2299"));

    // A typed separator is refused; the digits still make the port.
    port->clear();
    // The comma is dropped like a letter, and the draft gets 12345 rather than a number cut off at
    // 12.
    QTest::keyClicks(port, QStringLiteral("12,345"));
    QCOMPARE(port->text(), QStringLiteral("12345"));
    QCOMPARE(m_f->store->draft().port, qint64(12345));
    // The default locale belongs to the whole process and would otherwise reach the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

void TestSiteEditor::refusalShowsInTheEditor()
{
    // Return on a site without a host: the editor is a window of its own
    // over the browser, so the reason shows on its message line; the
    // window's toast under it stays hidden.
    m_f->store->beginNewSite();
    QTRY_VERIFY(m_editor->isVisible());
    // Host and user name are both empty here; the host is the one reported first.
    QTest::keyClick(field(nameRow), Qt::Key_Return);
    QCOMPARE(m_f->store->toast(), QStringLiteral("先填主机地址"));
    QVERIFY(m_editor->isVisible());
    const QLabel* message = m_editor->message();
    QVERIFY(m_editor->isAncestorOf(message));
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("先填主机地址"));
    // The label's rectangle is moved into the editor's coordinates, which shows that no part of
    // the message is cut off by the window.
    QVERIFY(m_editor->rect().contains(QRect(message->mapTo(m_editor, QPoint()), message->size())));
    QVERIFY(!m_f->window->browser()->toast()->isVisible());

    // The message stays after the toast's time, until the draft changes.
    QTRY_VERIFY_WITH_TIMEOUT(m_f->store->toast().isEmpty(), 10000);
    QCOMPARE(message->text(), QStringLiteral("先填主机地址"));
    QTest::keyClicks(field(hostRow), QStringLiteral("nas.local"));
    QVERIFY(message->text().isEmpty());
    // With the host given, the save gets as far as the missing user name and is refused for that.
    QTest::keyClick(field(hostRow), Qt::Key_Return);
    QCOMPARE(message->text(), QStringLiteral("SFTP 需要用户名"));

    // Once the editor is closed the window's toast shows again.
    QTest::keyClick(field(hostRow), Qt::Key_Escape);
    QVERIFY(!m_editor->isVisible());
    m_f->store->flash(QStringLiteral("已断开"));
    QVERIFY(m_f->window->browser()->toast()->isVisible());
}

void TestSiteEditor::opensInTheNameField_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("name");
    QTest::newRow("new site (Ctrl+N)") << false << QStringLiteral("新站点");
    QTest::newRow("editing") << true << QStringLiteral("备份机");
}

void TestSiteEditor::opensInTheNameField()
{
    // The editor was last left from the password field.
    QFETCH(bool, existing);
    QFETCH(QString, name);
    m_f->store->beginNewSite();
    QTRY_VERIFY(m_editor->isVisible());
    field(passwordRow)->setFocus();
    QTest::keyClicks(field(passwordRow), QStringLiteral("pw"));
    QTest::keyClick(field(passwordRow), Qt::Key_Escape);
    QVERIFY(!m_editor->isVisible());
    // The editor is a window of its own, so the main window must be active again before Ctrl+N is
    // sent to it.
    QVERIFY(QTest::qWaitForWindowActive(m_f->window.get()));

    if (existing)
        m_f->store->beginEditSite(
            testSite(QStringLiteral("E0000000-0000-0000-0000-000000000003"), QStringLiteral("备份机")));
    else
        QTest::keyClick(m_f->window.get(), Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(m_editor->isVisible());
    // Focus may arrive after the window is shown, so it is waited for. The name must also be
    // selected, or the typing below would not replace it.
    QTRY_COMPARE(QApplication::focusWidget(), field(nameRow));
    QCOMPARE(field(nameRow)->selectedText(), name);

    // What is typed next replaces the name, and nothing else.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("mybox"));
    QCOMPARE(m_f->store->draft().name, QStringLiteral("mybox"));
    // Empty for both rows: the "pw" of the cancelled draft is gone, and none of the new typing
    // landed in the password field.
    QCOMPARE(m_f->store->draftPassword(), QString());
}

void TestSiteEditor::checkBoxStandsOut()
{
    // The box of "跳过主机密钥校验" against the sheet, unchecked and checked:
    // at least 3:1, the contrast asked of controls' graphics.
    m_f->store->beginNewSite();
    QTRY_VERIFY(m_editor->isVisible());
    auto* box = m_editor->findChild<CheckBox*>();
    QVERIFY(box);
    for (const bool checked : {false, true}) {
        box->setChecked(checked);
        // Grabbed again in each round, since the picture does not follow the box's state.
        const QImage sheet = m_editor->grab().toImage();
        // indicatorRect() counts from the check box, while the picture starts at the editor's
        // corner.
        const QRect indicator(box->mapTo(m_editor, box->indicatorRect().topLeft()),
                              box->indicatorRect().size());
        const qreal ratio = sheet.devicePixelRatio();
        // Positions are in points but the picture is in device pixels: at a ratio of 1.5, x = 10
        // reads pixel 15.
        const auto pixel = [&](int x, int y) { return sheet.pixelColor(int(x * ratio), int(y * ratio)); };
        // Four points left of the indicator, outside it, where the sheet shows.
        const QColor background = pixel(indicator.left() - 4, indicator.center().y());
        // The box's edge (unchecked) or its fill (checked).
        const QColor mark = checked ? pixel(indicator.left() + 3, indicator.top() + 3)
                                    : pixel(indicator.left() + 1, indicator.center().y());
        QVERIFY2(contrast(mark, background) >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3")
                                                                   .arg(mark.name(), background.name())
                                                                   .arg(contrast(mark, background))));
    }
}

QTEST_MAIN(TestSiteEditor)
#include "tst_siteeditor.moc"

/*
 * Checks what the theme and two shared controls really produce on screen: the font faces behind
 * Chinese text, a button's colours and presses, and a field's measures. initTestCase() applies the
 * theme once, before the tests that compare with its fonts and colours. Two tests run once per row
 * of their _data() method, while the others build a small widget and inspect it.
 */
#include "ui/theme/Theme.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/FieldBox.h"

#include <QApplication>
#include <QGlyphRun>
#include <QLineEdit>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

// The theme's fonts and the shared controls.
class TestTheme final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hanGlyphsComeFromTheChineseFace_data();
    void hanGlyphsComeFromTheChineseFace();
    void barButtonColours_data();
    void barButtonColours();
    void disabledBarButtonIgnoresPresses();
    void fieldBoxSpansItsContainer();
};

void TestTheme::initTestCase()
{
    Theme::apply(*qApp);
}

void TestTheme::hanGlyphsComeFromTheChineseFace_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("face");
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    QTest::newRow("title") << Theme::title() << sans;
    QTest::newRow("body") << Theme::body() << sans;
    QTest::newRow("bodyStrong") << Theme::bodyStrong() << sans;
    QTest::newRow("meta") << Theme::meta() << sans;
    // Paths use the monospaced face, so their row expects another family than the rest.
    QTest::newRow("path") << Theme::path() << QStringLiteral("Noto Sans Mono CJK SC");
}

void TestTheme::hanGlyphsComeFromTheChineseFace()
{
    QFETCH(QFont, font);
    QFETCH(QString, face);
    // Left to the fallback, these characters would come from the Japanese face.
    QTextLayout layout(QStringLiteral("新建文件夹直骨"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Without this, an empty list would pass the loop below with nothing compared.
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun& run : runs)
        QCOMPARE(run.rawFont().familyName(), face);
}

void TestTheme::barButtonColours_data()
{
    QTest::addColumn<BarButton::Role>("role");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("no role") << BarButton::Role::none << Theme::text();
    QTest::newRow("destructive") << BarButton::Role::destructive << Theme::err();
}

void TestTheme::barButtonColours()
{
    QFETCH(BarButton::Role, role);
    QFETCH(QColor, colour);
    BarButton button(QStringLiteral("删除"), role, true, [] {});
    QCOMPARE(button.palette().color(QPalette::Active, QPalette::ButtonText), colour);
    // Disabled, the same colour, dimmed.
    const QColor dimmed = button.palette().color(QPalette::Disabled, QPalette::ButtonText);
    // rgb() leaves alpha out, so this compares the hue and shade alone; the dimming is checked
    // through alpha below.
    QCOMPARE(dimmed.rgb(), colour.rgb());
    QVERIFY(dimmed.alphaF() < 0.5f);
    QCOMPARE(button.font().weight(), QFont::DemiBold);
}

void TestTheme::disabledBarButtonIgnoresPresses()
{
    int pressed = 0;
    BarButton button(QStringLiteral("下载"), BarButton::Role::none, false, [&pressed] { ++pressed; });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed, 0);
    // The same button now counts a press, which shows that the zero above came from its being
    // disabled and not from a click that missed.
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed, 1);
}

void TestTheme::fieldBoxSpansItsContainer()
{
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    // No margins, so that the box can fill all 400 pixels of the container.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(QStringLiteral("22"));
    auto* box = new FieldBox(field);
    layout->addWidget(box);
    // Takes up the spare height; otherwise the box could be stretched beyond its own.
    layout->addStretch();
    container.resize(400, 200);
    container.show();
    // The layout has placed the widgets once the window is up, so measuring comes after this.
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    QCOMPARE(box->width(), 400);
    QVERIFY(!field->hasFrame());
    // The text starts 12 from the border (the line edit keeps 2 of its own).
    QCOMPARE(field->x() + 2, 12);
    QCOMPARE(field->y(), 10);
    // The box adds 10 above and 10 below the field.
    QCOMPARE(box->height(), field->height() + 20);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"

/*
 * Checks the theme by what gets drawn: the face each glyph comes from, the colours of buttons, and
 * the exact pixels of outlines and icons. initTestCase() applies the theme once, before the data
 * functions ask it for fonts and colours. The pixel tests draw into a QImage at a given device
 * pixel ratio, so fractional scales are covered whatever screen the tests run on. Controls are
 * built alone, without a window or Store around them.
 */
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/FieldBox.h"

#include <QApplication>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

// The theme's fonts, icons and the shared controls.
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
    void fieldOutlineOnWholePixels_data();
    void fieldOutlineOnWholePixels();
    void iconsDrawnAtTheScreensPixels_data();
    void iconsDrawnAtTheScreensPixels();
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
    // Paths use the monospaced face, which has a Chinese variant of its own.
    QTest::newRow("path") << Theme::path() << QStringLiteral("Noto Sans Mono CJK SC");
}

void TestTheme::hanGlyphsComeFromTheChineseFace()
{
    QFETCH(QFont, font);
    QFETCH(QString, face);
    // Left to the fallback, these characters would come from the Japanese face.
    QTextLayout layout(QStringLiteral("新建文件夹直骨"), font);
    // Glyph runs exist only for text that has been laid out in a line; without these three calls
    // the list would be empty.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    QVERIFY(!runs.isEmpty());
    // A run holds glyphs of one font, so a character taken from a fallback face shows up as a run
    // with another family name.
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
    // rgb() leaves the alpha out, so this compares the colour alone; the dimming is checked by the
    // alpha below.
    QCOMPARE(dimmed.rgb(), colour.rgb());
    QVERIFY(dimmed.alphaF() < 0.5f);
    QCOMPARE(button.font().weight(), QFont::DemiBold);
}

void TestTheme::disabledBarButtonIgnoresPresses()
{
    int pressed = 0;
    // The false builds the button disabled, and the callback counts the presses that get through.
    BarButton button(QStringLiteral("下载"), BarButton::Role::none, false, [&pressed] { ++pressed; });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed, 0);
    // The same click now counts, which shows that the first one was stopped by the disabled state
    // and not by a missing callback.
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(pressed, 1);
}

void TestTheme::fieldBoxSpansItsContainer()
{
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    // Without margins the box can take the container's whole width of 400.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(QStringLiteral("22"));
    auto* box = new FieldBox(field);
    layout->addWidget(box);
    // The stretch takes up the spare height, so the box keeps its own and can be compared with the
    // field's.
    layout->addStretch();
    container.resize(400, 200);
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    QCOMPARE(box->width(), 400);
    QVERIFY(!field->hasFrame());
    // The text starts 12 from the border (the line edit keeps 2 of its own).
    QCOMPARE(field->x() + 2, 12);
    QCOMPARE(field->y(), 10);
    // The field lies 10 below the top edge, and the 20 leaves the same 10 under it.
    QCOMPARE(box->height(), field->height() + 20);
}

void TestTheme::fieldOutlineOnWholePixels_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("top"); // where the box starts, in points
    QTest::addColumn<int>("linePixels");
    QTest::newRow("1") << 1.0 << 1 << 1;
    // At 1.5 a top of 2 falls on device pixel 3, and a top of 1 on 1.5, between two pixels. The
    // outline is one point, 1.5 pixels, and is expected as 2 whole ones in both cases.
    QTest::newRow("1.5, on a whole pixel") << 1.5 << 2 << 2;
    QTest::newRow("1.5, halfway into one") << 1.5 << 1 << 2;
    QTest::newRow("2") << 2.0 << 1 << 2;
}

void TestTheme::fieldOutlineOnWholePixels()
{
    // Down the middle of a field's box: the window's background, then the
    // outline's colour on whole pixels, then the box's fill; no pixel blends
    // two of them, wherever the box starts.
    QFETCH(qreal, scale);
    QFETCH(int, top);
    QFETCH(int, linePixels);
    // The field stays empty, as text in the middle column would break up the run of the fill.
    FieldBox box(new QLineEdit);
    box.adjustSize();
    // Room for the window's background: top points above the box and 4 below it.
    QImage picture((box.size() + QSize(0, top + 4)) * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Theme::bg());
    // DrawChildren without DrawWindowBackground keeps the box from painting a window background
    // over the colour filled in above.
    box.render(&picture, QPoint(0, top), QRegion(), QWidget::DrawChildren);

    QList<QRgb> runs;
    QList<int> lengths;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb colour = picture.pixel(picture.width() / 2, y);
        // A new run starts where the colour changes. A column of two background, two outline and
        // five fill pixels gives three runs with the lengths 2, 2 and 5.
        if (runs.isEmpty() || runs.last() != colour) {
            runs << colour;
            lengths << 0;
        }
        ++lengths.last();
    }
    // A blended pixel would be a run of its own and shift this list. The fourth run is the lower
    // outline; what comes after it is not compared.
    QCOMPARE(runs.mid(0, 4), QList<QRgb>({Theme::bg().rgba(), Theme::line().rgba(), Theme::panel().rgba(),
                                          Theme::line().rgba()}));
    QCOMPARE(lengths.at(1), linePixels);
    QCOMPARE(lengths.at(3), linePixels);
}

void TestTheme::iconsDrawnAtTheScreensPixels_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
    QTest::newRow("3") << 3.0;
}

void TestTheme::iconsDrawnAtTheScreensPixels()
{
    // At any scale the icon is its SVG drawn at that many device pixels,
    // not a picture of another size scaled (which blurs it), whether asked
    // for as a pixmap or painted as the views paint it.
    QFETCH(qreal, scale);
    const QIcon icon = Icons::tinted(Icons::Shape::folder, Theme::accent(), 16);
    // 16 points make 16, 24, 32 and 48 pixels at the four scales, so the cut to int loses nothing.
    const int pixels = int(16 * scale);
    QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        // The painter has a block of its own so that it has finished before the image is used.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(QStringLiteral(":/icons/folder.svg")).render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the alpha of the drawn shape and replaces its colour, so the fill below
        // tints the icon and leaves the rest transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(drawn.rect(), Theme::accent());
    }
    // Set after the drawing, which was done in device pixels; set earlier, the painter would have
    // scaled the rectangle a second time.
    drawn.setDevicePixelRatio(scale);

    const QPixmap asked = icon.pixmap(QSize(16, 16), scale);
    QCOMPARE(asked.devicePixelRatio(), scale);
    // Converted to the format of the reference picture, so that the comparison is one of pixels.
    QCOMPARE(asked.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn);

    QImage painted(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before painting this time, so the 16 by 16 rectangle below is in points and fills the
    // picture: 48 pixels a side at scale 3.
    painted.setDevicePixelRatio(scale);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        icon.paint(&painter, QRect(0, 0, 16, 16));
    }
    QCOMPARE(painted, drawn);
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"

#include "app/PelinorApp.h"
#include <QStandardPaths>

#include <QMainWindow>
#include <QTest>
#include <algorithm>
#include <utility>

// The application as the launcher starts it: names, icon and the one window.
class TestPelinorApp final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesMatchTheLauncher();
    void iconIsOurs();
    void oneDarkWindowTitledPelinor();
    void qtTextsInChinese();
};

void TestPelinorApp::namesMatchTheLauncher()
{
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.pelinor.Pelinor"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("pelinor"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("pelinor"));
}

void TestPelinorApp::iconIsOurs()
{
    const QIcon icon = QGuiApplication::windowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    // The tile's dark fill at the centre-left, between the two arrows.
    QCOMPARE(image.pixelColor(32, 20).name(), QStringLiteral("#353b45"));
}

void TestPelinorApp::oneDarkWindowTitledPelinor()
{
    QMainWindow* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top))
            window = main;
    }
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->windowTitle().contains(QStringLiteral("Pelinor")));
    QVERIFY(window->palette().color(QPalette::Window).lightness() < 80);
}

void TestPelinorApp::qtTextsInChinese()
{
    // The folder chooser's and the text fields' own texts come from Qt's
    // translations, which the package depends on.
    for (const auto& [context, text] : {std::pair("QFileDialog", "Look in:"), std::pair("QLineEdit", "&Undo"),
                                        std::pair("QLineEdit", "&Paste")}) {
        const QString shown = QCoreApplication::translate(context, text);
        QVERIFY2(shown != QLatin1String(text), text);
        QVERIFY2(std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.unicode() >= 0x4e00; }),
                 qPrintable(shown));
    }
}

int main(int argc, char* argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    PelinorApp app(argc, argv);
    TestPelinorApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pelinorapp.moc"

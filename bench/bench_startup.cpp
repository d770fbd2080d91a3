// Start-up time: from starting a process to its main window painted
// (offscreen), median of 10. The process is this program run again as
// Pelinor (PelinorApp, exactly what the pelinor executable's main does) or,
// as the anchor, as a bare Qt Widgets window with one label: what any Qt
// application pays before its own code runs. Both get a home of their own
// whose Downloads folder, the one Pelinor lists at start, holds 1,000 files.
//
//   bench_startup [runs]        (QT_QPA_PLATFORM=offscreen)
#include "BenchFolder.h"
#include "BenchTiming.h"
#include "app/PelinorApp.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

const char* const pelinorRole = "--child-pelinor";
const char* const bareRole = "--child-bare";

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Prints the monotonic clock once the first paint of a window has been
// delivered, then ends the event loop.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!m_seen && event->type() == QEvent::Paint && widget && widget->isWindow()) {
            m_seen = true;
            // Runs once the whole window, children included, has been painted.
            QTimer::singleShot(0, this, [] {
                std::printf("%lld\n", static_cast<long long>(monotonicNs()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

int runChild(bool pelinor, int argc, char* argv[])
{
    FirstPaint probe;
    if (pelinor) {
        PelinorApp app(argc, argv);
        app.installEventFilter(&probe);
        return PelinorApp::exec();
    }
    QApplication app(argc, argv);
    app.installEventFilter(&probe);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Pelinor"), &window));
    window.resize(1100, 700);
    window.show();
    return QApplication::exec();
}

constexpr int downloadsEntries = 1000;

// Milliseconds from starting the child to its first paint; negative on failure.
double timeChild(const char* role, const QString& home)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    child.setProcessEnvironment(environment);
    const qint64 started = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(role)});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", role, child.readAllStandardError().constData());
        return -1;
    }
    const qint64 painted = child.readAllStandardOutput().trimmed().toLongLong();
    return double(painted - started) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], pelinorRole) == 0)
        return runChild(true, argc, argv);
    if (argc > 1 && qstrcmp(argv[1], bareRole) == 0)
        return runChild(false, argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    const QTemporaryDir home;
    const QString downloads = home.filePath(QStringLiteral("Downloads"));
    if (!QDir().mkpath(downloads) || !QDir().mkpath(home.filePath(QStringLiteral(".config"))) ||
        fillFolder(downloads, downloadsEntries, [](int i) { return QByteArray(i % 7, 'x'); }).size() !=
            downloadsEntries)
        return 1;
    // One of each first, so that both find the font and library caches warm.
    if (timeChild(pelinorRole, home.path()) < 0 || timeChild(bareRole, home.path()) < 0)
        return 1;
    std::vector<double> pelinor, bare;
    for (int i = 0; i < runs; ++i) {
        pelinor.push_back(timeChild(pelinorRole, home.path()));
        bare.push_back(timeChild(bareRole, home.path()));
    }
    if (std::any_of(pelinor.begin(), pelinor.end(), [](double t) { return t < 0; }) ||
        std::any_of(bare.begin(), bare.end(), [](double t) { return t < 0; }))
        return 1;
    const double p = median(pelinor), b = median(bare);
    std::printf("start-up to the main window painted, offscreen, %d files in Downloads (median of %d)\n",
                downloadsEntries, runs);
    std::printf("  Pelinor                     %8.1f ms   (goal <= 300)\n", p);
    std::printf("  bare Qt window with a label %8.1f ms\n", b);
    std::printf("  ratio Pelinor / bare Qt     %8.2f\n", p / b);
    return 0;
}

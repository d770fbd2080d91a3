// Lists a local folder of many files through Store::refreshLocal and through
// `ls -l` (which also reads every entry's size and time), and prints both
// medians and their ratio.
#include "BenchDialogs.h"
#include "BenchFolder.h"
#include "BenchTiming.h"
#include "TestSettings.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

double timeLs(const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
    ls.waitForFinished(-1);
    return millisecondsSince(clock);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestSettings::isolate();
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int rounds = 7;

    QTemporaryDir dir(QStringLiteral("/tmp/pelinor-bench-XXXXXX"));
    if (fillFolder(dir.path(), count, [](int i) { return QByteArray(i % 7, 'x'); }).size() != count)
        return 1;
    TestSettings::store(TestSettings::Key::localRoot, dir.path());

    BenchDialogs dialogs;
    Store store(dialogs); // lists once: a warm cache for both sides
    timeLs(dir.path());
    std::vector<double> pelinor, ls;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        store.refreshLocal();
        pelinor.push_back(millisecondsSince(clock));
        ls.push_back(timeLs(dir.path()));
    }
    if (store.localItems().size() != count)
        return 1;
    const double p = median(pelinor), l = median(ls);
    std::printf("local listing of %d entries (median of %d)\n", count, rounds);
    std::printf("  Pelinor refreshLocal  %8.1f ms\n", p);
    std::printf("  ls -l                 %8.1f ms\n", l);
    std::printf("  ratio Pelinor / ls -l %8.2f   (goal <= 1.50)\n", p / l);
    QSettings(QStringLiteral("pelinor"), QStringLiteral("pelinor")).clear();
    return 0;
}

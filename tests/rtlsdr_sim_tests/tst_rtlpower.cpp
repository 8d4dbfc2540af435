/*
 * Runs the installed rtl_power tool as a child process, with LD_LIBRARY_PATH pointing at the
 * simulated library and one tone configured, then parses its CSV output. The test passes when the
 * tool exits with 0, its log names the simulated serial, and the strongest bin lies within one
 * step of 100.5 MHz and more than 20 dB above the median level.
 */
#include <QtTest>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

#include "helper_simlibrary.h"
#include "testenv.h"

// rtl_power, linked against librtlsdr, run with the simulated library in its place: it must
// find the simulated receiver and see the simulated tone at its frequency.
class TstRtlPower : public QObject
{
    Q_OBJECT
private slots:
    void findsToneThroughTheLibraryInterface()
    {
        const QString rtlPower = QStandardPaths::findExecutable(QStringLiteral("rtl_power"));
        if (rtlPower.isEmpty())
            QSKIP("rtl_power is not installed (Debian package rtl-sdr)");

        const QString dir = TestEnv::root() + QStringLiteral("/rtlpower");
        QVERIFY(QDir().mkpath(dir));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), simLibraryDir());
        // Tone given as frequency:level, placed inside the 99–101 MHz sweep.
        env.insert(QStringLiteral("ONDARO_SIM_TONES"), QStringLiteral("100500000:-20"));
        env.insert(QStringLiteral("ONDARO_SIM_PACED"), QStringLiteral("0"));
        env.insert(QStringLiteral("ONDARO_SIM_SERIAL"), QStringLiteral("SIMULATED-7"));

        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setWorkingDirectory(dir);
        // rtl_power options: sweep 99–101 MHz in 10 kHz bins, integrate 1 s, stop after one sweep,
        // write out.csv.
        proc.start(rtlPower, {QStringLiteral("-f"), QStringLiteral("99M:101M:10k"), QStringLiteral("-i"),
                              QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("out.csv")});
        QVERIFY(proc.waitForStarted(30000));
        QVERIFY2(proc.waitForFinished(120000), "rtl_power did not end");
        const QByteArray log = proc.readAllStandardError();
        QVERIFY2(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0, log.constData());
        QVERIFY2(log.contains("SIMULATED-7"), log.constData());

        QFile csv(dir + QStringLiteral("/out.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        double bestDb = -1e9, bestHz = 0, step = 0;
        QVector<double> levels;
        // rtl_power rows hold date, time, low Hz, high Hz, step Hz, sample count, then one dB
        // value per bin from column 6; short rows such as the trailing blank line are skipped.
        for (const QByteArray &line : csv.readAll().split('\n')) {
            const QList<QByteArray> cols = line.split(',');
            if (cols.size() < 7)
                continue;
            const double low = cols[2].trimmed().toDouble();
            step = cols[4].trimmed().toDouble();
            for (int i = 6; i < cols.size(); ++i) {
                bool ok = false;
                const double db = cols[i].trimmed().toDouble(&ok);
                QVERIFY(ok);
                levels.append(db);
                if (db > bestDb) {
                    bestDb = db;
                    // For example, low 99000000, step 10000, column 56 gives 99000000 + 50 × 10000
                    // = 99500000 Hz.
                    bestHz = low + (i - 6) * step;
                }
            }
        }
        QVERIFY(!levels.isEmpty());
        // A step above the requested 10 kHz would make the one-step tolerance below too loose.
        QVERIFY(step > 0 && step <= 10000);
        QVERIFY2(std::abs(bestHz - 100500000.0) <= step, qPrintable(QString::number(bestHz, 'f', 1)));
        std::sort(levels.begin(), levels.end());
        QVERIFY2(bestDb - levels[levels.size() / 2] > 20, qPrintable(QString::number(bestDb)));
    }
};

QTEST_GUILESS_MAIN(TstRtlPower)
#include "tst_rtlpower.moc"

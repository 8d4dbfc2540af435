// recordstatus_tool watch <file>        prints "READY", then "STATUS <seq> <action> <result> <message>"
//                                        per change; ends when standard input closes
// recordstatus_tool write <file> <n>    saves n statuses with large messages as fast as it can
#include "common_files/ondarorecordstatus.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

// Builds a message of about 32 KiB: 32768 'x' characters between a "begin" and an "end" marker
// that both carry seq, so a reader of a printed STATUS line can compare its two ends.
QString bigMessage(quint32 seq)
{
    return QStringLiteral("begin %1 ").arg(seq) + QString(32768, QLatin1Char('x')) + QStringLiteral(" end %1").arg(seq);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A mode and a file path are needed; exit code 2 means too few arguments. Any mode other than
    // "write" runs the watcher.
    if (args.size() < 3)
        return 2;
    const QString path = args.at(2);

    if (args.at(1) == QLatin1String("write")) {
        // n defaults to 100; a count that does not parse gives 0, and the loop then saves nothing
        // and exits with 0.
        const int n = args.size() > 3 ? args.at(3).toInt() : 100;
        for (int i = 1; i <= n; ++i) {
            StructOndaroRecordStatus st;
            st.ulSequenceNumber = quint32(i);
            st.eLastAction = RecordAction_Record;
            st.eLastActionResult = RecordResult_Running;
            st.clstrStatusMsg = bigMessage(quint32(i));
            if (!QOndaroRecordStatus::SaveStatus(path, st))
                return 1;
        }
        return 0;
    }

    QOndaroRecordStatus watcher;
    QObject::connect(&watcher, &QOndaroRecordStatus::Signal_FileChanged, [](const StructOndaroRecordStatus &st) {
        std::printf("STATUS %u %d %d %s\n", st.ulSequenceNumber, int(st.eLastAction), int(st.eLastActionResult),
                    st.clstrStatusMsg.toUtf8().constData());
        // Standard output to a pipe is block-buffered, so each line is flushed at once for the
        // reading process.
        std::fflush(stdout);
    });
    if (!watcher.setWatchFile(path, 0))
        return 1;
    // READY comes only after the watch is set, so changes from here on are reported.
    std::printf("READY\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char buf[64];
        // Reading drains the waiting bytes so the notifier does not fire again for them; 0 (end of
        // input) or an error ends the event loop.
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
            app.quit();
    });
    return app.exec();
}

// The steward's main window as the program shows it, for the run under a real X server: the
// locations' port and trusted root come from the command line (the program itself always uses
// its standard port and its own certificate folder). For the person at the keyboard (xdotool)
// it writes where its controls are and what the first location's state is, and saves a picture
// of the window when asked. With a foreign root, location 2 trusts only that root and location 3
// logs in with a wrong password. Besides the state it lists every step the first location's
// client reported ("step=..."), the location's status text and its work folder.
//   steward_xvfb_host <settings.ini> <port> <root> <program folder> [<foreign root>] <out folder>
#include "appsupport/prompt.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qwidget/qondarostewardmainwindow.h"
#include "qwidget/qtreeviewdevice.h"
#include "qwidget/qwidgetcontrol.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

namespace {
void writeAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(data);
        f.commit();
    }
}
QByteArray centre(const QWidget *w, const QRect &local)
{
    const QPoint p = w->mapToGlobal(local.center());
    return QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y());
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brannoc GmbH"));
    QApplication::setApplicationName(QStringLiteral("OndaroSteward"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 6 && args.size() != 7) {
        fprintf(stderr, "usage: steward_xvfb_host <ini> <port> <root> <program folder> [<foreign root>] <out folder>\n");
        return 2;
    }
    const quint16 port = quint16(args[2].toUInt());
    const QString ca = args[3];
    const QString foreign = args.size() == 7 ? args[5] : QString();
    const QString out = args.last();
    OndaroWidgetPrompt prompt;
    QOndaroStewardMainWindow window(&prompt, args[1], [port, ca, foreign](QOndaroClient *c) {
        c->setServerPort(port);
        c->setRootCertificate(foreign.isEmpty() || c->deviceNr() != 2 ? ca : foreign);
        c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        if (!foreign.isEmpty() && c->deviceNr() == 3)
            c->setCredentials(QStringLiteral("root"), QStringLiteral("not the password"));
    });
    window.Doc()->SetConfigProgram(args[4] + QStringLiteral("/OndaroConfig"));
    window.show();

    QTimer report;
    QSet<QString> steps;
    QString stepLines;
    const QOndaroClient *watched = nullptr;
    QObject::connect(&report, &QTimer::timeout, [&] {
        QOndaroStewardDoc *doc = window.Doc();
        QWidgetControl *panel = window.ControlPanel();
        QTreeViewDevice *tree = window.DeviceView();
        if (!window.isVisible() || !panel || !tree || doc->Devices().isEmpty())
            return;
        const StructDeviceInstance *d = doc->Devices().first();
        if (d->pclClient && d->pclClient != watched) {
            watched = d->pclClient;
            QObject::connect(watched, &QOndaroClient::signalProgress, &report,
                             [&](unsigned int, OndaroControlState, float, const QString &step) {
                                 if (!step.isEmpty() && !steps.contains(step)) {
                                     steps.insert(step);
                                     stepLines += QStringLiteral("step=%1\n").arg(step);
                                 }
                             });
        }
        auto isIdle = [](const StructDeviceInstance *x) {
            return !x->ucActiveCommand && !x->usRequestFlags && !x->pclImport
                   && !(x->pclClient && x->pclClient->isJobRunning());
        };
        const bool idle = isIdle(d);
        bool othersIdle = true;
        QString others;
        for (const StructDeviceInstance *x : doc->Devices().mid(1)) {
            othersIdle = othersIdle && isIdle(x);
            others += QStringLiteral("dev%1=%2\n").arg(x->ulDeviceNr).arg(x->clstrStatus);
        }
        const QStandardItem *row = doc->Model()->FindDevice(d->ulDeviceNr);
        const QString word = row ? doc->Model()->item(row->row(), QModelDevices::Column_Status)->text() : QString();
        QByteArray coords;
        if (row)
            coords += "row " + centre(tree->viewport(), tree->visualRect(row->index())) + '\n';
        coords += "sync " + centre(panel->Button(QWidgetControl::Control_Sync), panel->Button(0)->rect()) + '\n';
        coords += "startstop "
                  + centre(panel->Button(QWidgetControl::Control_StartStop), panel->Button(2)->rect()) + '\n';
        writeAtomically(out + QStringLiteral("/coords.txt"), coords);
        writeAtomically(out + QStringLiteral("/state.txt"),
                        (QStringLiteral("idle=%1\nword=%2\nshown=%3\nbutton=%4\nenabled=%5\nothers=%6\n")
                             .arg(idle ? 1 : 0)
                            .arg(word)
                            .arg(panel->DeviceNr())
                            .arg(panel->Button(QWidgetControl::Control_StartStop)->text())
                             .arg(panel->Button(QWidgetControl::Control_StartStop)->isEnabled() ? 1 : 0)
                             .arg(othersIdle ? 1 : 0)
                         + others + stepLines
                         + QStringLiteral("status=%1\nfolder=%2\n")
                               .arg(QString(d->clstrStatus).replace(QLatin1Char('\n'), QLatin1Char(' ')), d->clstrTempPath))
                            .toUtf8());
        QFile request(out + QStringLiteral("/shot.req"));
        if (request.open(QIODevice::ReadOnly)) {
            const QString label = QString::fromUtf8(request.readAll()).trimmed();
            request.close();
            if (!label.isEmpty())
                window.grab().save(out + QLatin1Char('/') + label + QStringLiteral(".png"));
            request.remove();
        }
    });
    report.start(250);
    return QApplication::exec();
}

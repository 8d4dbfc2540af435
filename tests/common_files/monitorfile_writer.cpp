// Test tool: writes a monitor file on command, one event record per "write N" line on
// standard input; answers every command with a line on standard output.
#include "ondarofileformat.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const int64_t start = 1700000000;
    StructMonitorFileHeader header;
    std::memset(&header, 0, sizeof header);
    header.Version = 1;
    header.CreateTime = start;
    header.FileId = Codec_Make_FileId(start);
    std::strcpy(header.LocationName, "Follow");
    COndaroFileFormat file;
    const QString err = file.Write_Open(QString::fromLocal8Bit(argv[1]), header, MonitorFileOption_Periodic);
    QTextStream in(stdin), out(stdout);
    if (!err.isEmpty()) {
        out << "error " << err << Qt::endl;
        return 1;
    }
    out << "open" << Qt::endl;
    QString line;
    while (in.readLineInto(&line)) {
        if (line.startsWith(QLatin1String("write "))) {
            const uint32_t id = line.mid(6).toUInt();
            StructGeneralEvent ev;
            std::memset(&ev, 0, sizeof ev);
            ev.Version = 1;
            ev.EventType = EventType_Info;
            ev.AssignEventNr = id;
            ev.EventStart = start;
            ev.EventEnd = start + 10 * int64_t(id); // each record passes the next flush time
            std::strcpy(ev.Text, "follow");
            const uint8_t r = file.Write_Event(ev, nullptr);
            out << "written " << id << ' ' << r << Qt::endl;
        } else if (line == QLatin1String("quit")) {
            break;
        }
    }
    file.Write_Close(nullptr);
    out << "closed" << Qt::endl;
    return 0;
}

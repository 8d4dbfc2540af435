// OndaroMakeCfgDb: creates the configuration database of one location, as the steward and the
// configuration program use it, from the location's own files.
//
//   OndaroMakeCfgDb --db FILE --devcfg generate.velcfg --reccfg record.velcfg
//
// The database FILE must not exist yet; it is created with the configuration tables. The device
// configuration (what the recorder wrote with --generate) binds its receivers to its location.
// The record configuration file (e.g. one written by OndaroMakeCfg) gives the record and event
// configurations and the record and event jobs; the jobs are assigned to the location of the
// device configuration, and the receivers come from the device configuration only. Everything is
// stored in one transaction. At the end the location is exported once, as the steward exports it
// before an upload, so that a database that could not be synchronised is refused here.
//
// As the configuration program's unattended import, it takes nothing half: a file cut short or
// damaged (records the reader skipped), or a record that could not be stored, is a failure that
// names what was lost. The database is built under a temporary name beside FILE and put in place
// only when it is complete, never over anything that stands at FILE (a symbolic link, even one
// that leads nowhere, is refused: the database is not made at the link's target). On any failure
// nothing is left at FILE and the exit code is 1.
#include "ondarofileformat.h"
#include "qondaroexport2file.h"
#include "sqladdconfig.h"
#include "sqlcreate.h"
#include "sqldriver.h"
#include "sqlget.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>

namespace {

struct Counts {
    int receivers = 0, recordCfgs = 0, eventCfgs = 0, recordJobs = 0, eventJobs = 0;
};

// The records of a configuration file after its header, handed to take() one by one; the
// header goes to *header. Empty on success, else the reader's or take()'s error. What the reader
// passed over (cut or damaged data, unreadable bytes) is a loss: it is named as the error too.
template <typename Take> QString readFile(const QString &path, StructMonitorFileHeader *header, Take take)
{
    COndaroConfig reader;
    QString error = reader.Read_Open(path, header, 0);
    if (!error.isEmpty())
        return QStringLiteral("%1: %2").arg(path, error);
    auto record = std::make_unique<StructMonitorRecord>();
    for (;;) {
        QString readError;
        const uint8_t result = reader.Read_Record(record.get(), &readError);
        if (result == MonitorFile_EndOfFile || result == MonitorFile_NoNewData)
            break;
        if (result != MonitorFile_Ok) {
            error = QStringLiteral("%1: %2").arg(path, readError);
            break;
        }
        error = take(record.get());
        if (!error.isEmpty())
            break;
    }
    if (error.isEmpty()) {
        const uint64_t warnings = reader.Read_GetWarnings();
        QStringList losses;
        if (warnings & MonitorWarning_Corrupt)
            losses << QStringLiteral("%1: cut or damaged data skipped").arg(path);
        if (warnings & MonitorWarning_Skipped)
            losses << QStringLiteral("%1: unreadable data skipped").arg(path);
        if (!losses.isEmpty())
            error = QStringLiteral("records lost, nothing stored:\n  %1").arg(losses.join(QStringLiteral("\n  ")));
    }
    reader.Read_Close();
    return error;
}

QString fieldText(const char *field, size_t size)
{
    return QString::fromUtf8(field, int(qstrnlen(field, uint(size))));
}

class ConfigDb
{
public:
    ~ConfigDb()
    {
        // The objects holding queries on the connection go before the connection.
        get.reset();
        add.reset();
        if (driver) {
            driver->close();
            driver.reset();
            QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        }
    }

    QString create(const QString &file)
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            return QStringLiteral("SQLite is not supported");
        driver = std::make_unique<CSQLdriver_Sqlite>();
        driver->setDatabaseName(file);
        if (!driver->open())
            return QStringLiteral("cannot create %1: %2").arg(file, driver->lastError().text());
        CSQLcreate tables(driver.get());
        const QString error = tables.CreateConfigTables();
        if (!error.isEmpty())
            return error;
        add = std::make_unique<CSQLaddConfig>(driver.get());
        get = std::make_unique<CSQLget>(driver.get());
        return QString();
    }

    // Stores what the adder takes; empty on success, else its error.
    QString stored(bool ok)
    {
        if (ok)
            return QString();
        const QString error = add->clstrLastError;
        add->clstrLastError.clear();
        return error.isEmpty() ? QStringLiteral("a record could not be stored") : error;
    }

    std::unique_ptr<CSQLdriver_Sqlite> driver;
    std::unique_ptr<CSQLaddConfig> add;
    std::unique_ptr<CSQLget> get;
};

QString fill(ConfigDb &db, const QString &devcfg, const QString &reccfg, StructMonitorFileHeader *location,
             Counts *counts)
{
    QList<uint32_t> receivers;
    QString error = readFile(devcfg, location, [&](StructMonitorRecord *r) {
        if (r->RecordKind != MonitorRecord_SdrInfo)
            return QString();
        receivers << r->SdrInfo.SdrNr;
        ++counts->receivers;
        return db.stored(db.add->AddData_DeviceSdr(r, location));
    });
    if (!error.isEmpty())
        return error;
    if (location->LocationNr == 0)
        return QStringLiteral("%1 names no location").arg(devcfg);
    if (receivers.isEmpty())
        return QStringLiteral("%1 lists no receiver").arg(devcfg);

    StructMonitorFileHeader recordHeader;
    StructImportState *state = db.add->ConfigState();
    error = readFile(reccfg, &recordHeader, [&](StructMonitorRecord *r) {
        switch (r->RecordKind) {
        case MonitorRecord_RecordCfg:
            ++counts->recordCfgs;
            return db.stored(db.add->AddData_RecordCfg(r, state));
        case MonitorRecord_EventCfg:
            ++counts->eventCfgs;
            return db.stored(db.add->AddData_EventCfg(r, state));
        case MonitorRecord_AssignRecord:
            if (!receivers.contains(r->AssignRecord.SdrNr))
                return QStringLiteral("record job %1 uses receiver %2, which the location does not have")
                    .arg(r->AssignRecord.AssignRecordNr)
                    .arg(r->AssignRecord.SdrNr);
            r->AssignRecord.LocationNr = location->LocationNr;
            ++counts->recordJobs;
            return db.stored(db.add->AddData_AssignRecord(r, state));
        case MonitorRecord_AssignEvent:
            if (r->AssignEvent.SdrNr != 0 && !receivers.contains(r->AssignEvent.SdrNr))
                return QStringLiteral("event job %1 uses receiver %2, which the location does not have")
                    .arg(r->AssignEvent.AssignEventNr)
                    .arg(r->AssignEvent.SdrNr);
            r->AssignEvent.LocationNr = location->LocationNr;
            ++counts->eventJobs;
            return db.stored(db.add->AddData_AssignEvent(r, state));
        default:
            // The location's receivers are those of its device configuration.
            return QString();
        }
    });
    if (!error.isEmpty())
        return error;
    if (counts->recordJobs == 0)
        return QStringLiteral("%1 holds no record job").arg(reccfg);
    return QString();
}

// Exports the location from the stored rows as the steward does before an upload.
QString tryExport(ConfigDb &db, uint32_t locationNr)
{
    QList<StructSqlRecordCfgItem> recordCfgs;
    QList<StructSqlAssignRecordItem> recordJobs;
    QList<StructSqlDeviceSdrItem> bindings;
    QList<StructSqlEventCfgItem> eventCfgs;
    QList<StructSqlAssignEventItem> eventJobs;
    // As the steward reads them: a row with an empty text column (a receiver without a
    // description) is listed all the same, only a failed query is an error.
    db.get->GetList_RecordCfg(&recordCfgs);
    db.get->GetList_AssignRecord(&recordJobs, 0);
    db.get->GetList_DeviceSdr(&bindings);
    db.get->GetList_EventCfg(&eventCfgs);
    db.get->GetList_AssignEvent(&eventJobs, 0);
    if (!db.get->clstrLastError.isEmpty())
        return QStringLiteral("the stored rows cannot be read back: %1").arg(db.get->clstrLastError);
    QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no temporary folder for the trial export");
    QOndaroExport2File exporter;
    exporter.pListRecordCfg = &recordCfgs;
    exporter.pListAssignRecord = &recordJobs;
    exporter.pListDeviceSdr = &bindings;
    exporter.pListEventCfg = &eventCfgs;
    exporter.pListAssignEvent = &eventJobs;
    const QString error = exporter.ExportLocation(dir.filePath(QStringLiteral("record.velcfg")), locationNr);
    return error.isEmpty() ? QString() : QStringLiteral("the location does not export: %1").arg(error);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OndaroMakeCfgDb"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Creates the configuration database of one location from its device configuration and a "
                       "record configuration file."));
    parser.addHelpOption();
    const QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("Database file to create."), QStringLiteral("file"));
    const QCommandLineOption devOpt(QStringLiteral("devcfg"), QStringLiteral("The location's device configuration."),
                                    QStringLiteral("file"));
    const QCommandLineOption recOpt(QStringLiteral("reccfg"), QStringLiteral("Record configuration file with the jobs."),
                                    QStringLiteral("file"));
    parser.addOptions({dbOpt, devOpt, recOpt});
    parser.process(app);

    auto fail = [](const QString &text) {
        fprintf(stderr, "OndaroMakeCfgDb: %s\n", text.toLocal8Bit().constData());
        return 1;
    };
    if (!parser.isSet(dbOpt) || !parser.isSet(devOpt) || !parser.isSet(recOpt))
        return fail(QStringLiteral("--db, --devcfg and --reccfg are needed (see --help)"));
    const QString file = parser.value(dbOpt);
    const QFileInfo target(file);
    if (target.isSymLink())
        return fail(QStringLiteral("%1 is a symbolic link: give the path of the database itself").arg(file));
    if (target.exists())
        return fail(QStringLiteral("%1 exists already").arg(file));

    // The database is made under a name of its own beside the target (created exclusively) and
    // moved to the target at the end; the move never replaces what stands there meanwhile.
    QTemporaryFile building(file + QStringLiteral(".XXXXXX"));
    if (!building.open())
        return fail(QStringLiteral("cannot create %1: %2").arg(building.fileTemplate(), building.errorString()));

    StructMonitorFileHeader location{};
    Counts counts;
    QString error;
    {
        ConfigDb db;
        error = db.create(building.fileName());
        if (error.isEmpty() && !db.driver->transaction())
            error = db.driver->lastError().text();
        if (error.isEmpty()) {
            error = fill(db, parser.value(devOpt), parser.value(recOpt), &location, &counts);
            if (error.isEmpty() && !db.driver->commit())
                error = db.driver->lastError().text();
            if (!error.isEmpty())
                db.driver->rollback();
        }
        if (error.isEmpty())
            error = tryExport(db, location.LocationNr);
    }
    if (error.isEmpty() && !building.rename(file))
        error = QStringLiteral("cannot put the database in place at %1: %2").arg(file, building.errorString());
    if (!error.isEmpty())
        return fail(error); // the temporary file goes with its object
    building.setAutoRemove(false);
    printf("%s: location \"%s\" (%u) with %d receiver(s), %d record configuration(s), %d record job(s), "
           "%d event configuration(s), %d event job(s)\n",
           file.toLocal8Bit().constData(),
           fieldText(location.LocationName, sizeof location.LocationName).toLocal8Bit().constData(),
           unsigned(location.LocationNr), counts.receivers, counts.recordCfgs, counts.recordJobs, counts.eventCfgs,
           counts.eventJobs);
    return 0;
}

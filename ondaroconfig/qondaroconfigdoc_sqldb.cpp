// The configuration document: creating, opening and closing the configuration database.
#include "qondaroconfigdoc.h"

#include "sqladdconfig.h"
#include "sqlcreate.h"
#include "sqldelete.h"
#include "sqldriver.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <new>

// Steps shared by create and open: the database objects over Qt's default SQLite connection,
// the driver's features, and the file opened. Empty on success; the text starts with prefix.
QString QOndaroConfigDoc::Raw_OpenDatabase(const QString &fileName, const QString &prefix)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return prefix + tr("SQLite not supported!");

    m_pSqlDriver = new (std::nothrow) CSQLdriver_Sqlite();
    if (m_pSqlDriver) {
        m_pSqlAdd = new (std::nothrow) CSQLaddConfig(m_pSqlDriver);
        m_pSqlGet = new (std::nothrow) CSQLget(m_pSqlDriver);
        m_pSqlDelete = new (std::nothrow) CSQLdelete(m_pSqlDriver);
    }
    if (!m_pSqlDriver || !m_pSqlAdd || !m_pSqlGet || !m_pSqlDelete)
        return prefix + tr("Out of memory error!");

    if (!m_pSqlDriver->isValid() || !m_pSqlDriver->driver())
        return prefix + tr("Error while init SQL-Lite driver!");
    if (!m_pSqlDriver->driver()->hasFeature(QSqlDriver::BLOB))
        return prefix + tr("No support for BLOB datatype!");
    if (!m_pSqlDriver->driver()->hasFeature(QSqlDriver::Transactions))
        return prefix + tr("No support for transactions!");

    m_pSqlDriver->setDatabaseName(fileName);
    if (!m_pSqlDriver->open())
        return prefix + tr("Can not open: %1!").arg(m_pSqlDriver->lastError().text());
    return QString();
}

// Only a configuration database is taken: a file that is no SQLite database, or one without
// the five configuration tables (a result database, say), is refused before it is used.
QString QOndaroConfigDoc::Raw_CheckConfigTables(const QString &prefix)
{
    QSqlQuery query(*static_cast<QSqlDatabase *>(m_pSqlDriver));
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return prefix + tr("Can not open: %1!").arg(query.lastError().text());
    QStringList present;
    while (query.next())
        present << query.value(0).toString();
    query.finish();
    QStringList missing;
    for (const char *table : {"RecordCfg_Table", "EventCfg_Table", "DeviceSdr_Table", "AssignRecord_Table",
                              "AssignEvent_Table"})
        if (!present.contains(QLatin1String(table)))
            missing << QLatin1String(table);
    if (!missing.isEmpty())
        return prefix + tr("Can not open: %1!").arg(tr("no configuration database, %1 missing").arg(missing.join(QStringLiteral(", "))));
    return QString();
}

QString QOndaroConfigDoc::CreateSqlDb(const QString &fileName)
{
    CloseSqlDb();
    m_bTransaction = false;

    QString error = Raw_OpenDatabase(fileName, tr("Can not create SQL-DB: "));
    if (error.isEmpty()) {
        CSQLcreate create(m_pSqlDriver);
        error = create.CreateConfigTables();
    }
    if (!error.isEmpty()) {
        // Closing discards what a failed creation left in its open transaction.
        CloseSqlDb();
        return error;
    }
    // The new tables are empty: the lists stay as the close left them.
    return QString();
}

QString QOndaroConfigDoc::OpenSqlDb(const QString &fileName)
{
    CloseSqlDb();
    QString error = Raw_OpenDatabase(fileName, tr("Can not open SQL-DB: "));
    if (error.isEmpty())
        error = Raw_CheckConfigTables(tr("Can not open SQL-DB: "));
    if (!error.isEmpty()) {
        CloseSqlDb(); // reloads the (empty) lists
        return error;
    }
    UpdateAllListViews();
    return QString();
}

void QOndaroConfigDoc::CloseSqlDb()
{
    if (m_pSqlDriver && m_pSqlDriver->isOpen()) {
        if (m_bTransaction)
            Commit();
        m_pSqlDriver->close();
    }
    m_bTransaction = false;
    const bool hadDriver = m_pSqlDriver != nullptr;
    // The objects that hold queries on the connection go before the connection itself.
    delete m_pSqlDelete;
    delete m_pSqlGet;
    delete m_pSqlAdd;
    delete m_pSqlDriver;
    m_pSqlDelete = nullptr;
    m_pSqlGet = nullptr;
    m_pSqlAdd = nullptr;
    m_pSqlDriver = nullptr;
    if (hadDriver)
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    UpdateAllListViews();
}

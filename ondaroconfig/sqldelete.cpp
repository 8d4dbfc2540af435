/*
 * Deletes rows of the five configuration tables, one DELETE per row keyed by the item's number.
 * Each public method picks its table, its column list and its key getter and hands them to the
 * DeleteRows template, which builds the statements through the driver and runs them on the class's
 * single query object. Column lists are filled once in the constructor and used for every call.
 */
#include "sqldelete.h"

#include "sqlcreate.h"

#include <QSqlError>
#include <QSqlQuery>

CSQLdelete::CSQLdelete(CSQLdriver *driver)
    : QObject(nullptr), m_pDriver(driver),
      m_pQuery(driver ? new QSqlQuery(*static_cast<QSqlDatabase *>(driver)) : new QSqlQuery()),
      clstrClassText(tr("Can not delete from SQL-DB:"))
{
    CSQLcreate::ColumnList_DeviceSdr(&ColumnList_DeviceSdr);
    CSQLcreate::ColumnList_AssignRecord(&ColumnList_AssignRecord);
    CSQLcreate::ColumnList_RecordCfg(&ColumnList_RecordCfg);
    CSQLcreate::ColumnList_EventCfg(&ColumnList_EventCfg);
    CSQLcreate::ColumnList_AssignEvent(&ColumnList_AssignEvent);
}

CSQLdelete::~CSQLdelete() { delete m_pQuery; }

template <typename Item>
bool CSQLdelete::DeleteRows(QList<Item> &list, const QString &table, const SqlColumnList &columns,
                            const char *keyColumn, uint32_t (*keyOf)(const Item &))
{
    // The mask selects the key column alone. It is 0 without a driver or when the column is not in
    // the list, and then no statement is built for any element.
    const uint32_t mask = m_pDriver ? m_pDriver->Driver_Get_ColumnMask(&columns, 1, keyColumn) : 0;
    bool failed = false;
    // Goes on after a failure, so one bad row does not keep the rest from being deleted. With
    // three items and the middle one failing, two rows go, the result is false and the list is
    // empty.
    while (!list.isEmpty()) {
        // Without the key column the builder would write a statement that empties the whole
        // table: such a statement is never run.
        const QString text = mask ? m_pDriver->Driver_Delete(table, &columns, mask, uint(keyOf(list.last())))
                                  : QString();
        if (text.isEmpty()) {
            clstrLastError = tr("%1 (Delete) %2").arg(clstrClassText, tr("Error in statement!"));
            failed = true;
        } else if (!m_pQuery->exec(text)) {
            clstrLastError = tr("%1 (Delete) %2").arg(clstrClassText, m_pQuery->lastError().text());
            failed = true;
        }
        // Frees the result of each statement before the query object is used for the next one.
        m_pQuery->finish();
        // The element is removed whether or not its row was deleted; the caller keeps no record of
        // which failed.
        list.removeLast();
    }
    // False when any element failed; clstrLastError then holds the text of the last one processed.
    return !failed;
}

namespace {
// Key getters for DeleteRows: each returns the number stored in the key column of its table.
uint32_t keyRecordCfg(const StructSqlRecordCfgItem &i) { return i.RecordCfgNr; }
uint32_t keyDeviceSdr(const StructSqlDeviceSdrItem &i) { return i.DeviceSdrNr; }
uint32_t keyAssignRecord(const StructSqlAssignRecordItem &i) { return i.AssignRecordNr; }
uint32_t keyEventCfg(const StructSqlEventCfgItem &i) { return i.EventCfgNr; }
uint32_t keyAssignEvent(const StructSqlAssignEventItem &i) { return i.AssignEventNr; }
}

bool CSQLdelete::Delete_RecordCfg(QList<StructSqlRecordCfgItem> &list)
{
    return DeleteRows(list, QStringLiteral("RecordCfg_Table"), ColumnList_RecordCfg, "RecordCfgNr", &keyRecordCfg);
}

bool CSQLdelete::Delete_DeviceSdr(QList<StructSqlDeviceSdrItem> &list)
{
    return DeleteRows(list, QStringLiteral("DeviceSdr_Table"), ColumnList_DeviceSdr, "DeviceSdrNr", &keyDeviceSdr);
}

bool CSQLdelete::Delete_AssignRecord(QList<StructSqlAssignRecordItem> &list)
{
    return DeleteRows(list, QStringLiteral("AssignRecord_Table"), ColumnList_AssignRecord, "AssignRecordNr",
                      &keyAssignRecord);
}

bool CSQLdelete::Delete_EventCfg(QList<StructSqlEventCfgItem> &list)
{
    return DeleteRows(list, QStringLiteral("EventCfg_Table"), ColumnList_EventCfg, "EventCfgNr", &keyEventCfg);
}

bool CSQLdelete::Delete_AssignEvent(QList<StructSqlAssignEventItem> &list)
{
    return DeleteRows(list, QStringLiteral("AssignEvent_Table"), ColumnList_AssignEvent, "AssignEventNr",
                      &keyAssignEvent);
}

#pragma once
// Deleting rows of the configuration tables by their key. Which rows belong together is the
// document's business; this class deletes exactly the rows it is given.
#include "sqldriver.h"
#include "sqlget.h"

#include <QList>
#include <QObject>
#include <QString>

class QSqlQuery;

class CSQLdelete : public QObject
{
    Q_OBJECT

public:
    explicit CSQLdelete(CSQLdriver *driver);
    ~CSQLdelete() override;

    // Each deletes the rows of its table named by the keys (first fields) of the list, last
    // element first, one statement per row without a transaction of its own. The list is empty
    // afterwards. False when a statement failed; clstrLastError then names the failure met
    // last (that of the failing element nearest the front of the list).
    bool Delete_RecordCfg(QList<StructSqlRecordCfgItem> &list);
    bool Delete_DeviceSdr(QList<StructSqlDeviceSdrItem> &list);
    bool Delete_AssignRecord(QList<StructSqlAssignRecordItem> &list);
    bool Delete_EventCfg(QList<StructSqlEventCfgItem> &list);
    bool Delete_AssignEvent(QList<StructSqlAssignEventItem> &list);

private:
    template <typename Item>
    bool DeleteRows(QList<Item> &list, const QString &table, const SqlColumnList &columns, const char *keyColumn,
                    uint32_t (*keyOf)(const Item &));

    CSQLdriver *m_pDriver;
    QSqlQuery *m_pQuery;

public:
    // Message of the last failed statement; never cleared.
    QString clstrLastError;

private:
    SqlColumnList ColumnList_DeviceSdr;
    SqlColumnList ColumnList_AssignRecord;
    SqlColumnList ColumnList_RecordCfg;
    SqlColumnList ColumnList_EventCfg;
    SqlColumnList ColumnList_AssignEvent;
    QString clstrClassText;
};

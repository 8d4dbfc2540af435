#pragma once
// The SQL statement builder. Every statement the desk programs send to their databases is
// written here; the driver object is at the same time the database connection.
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <cstdint>

class QSqlQuery;

// Type codes (low byte of StructSqlColumnItem::ulType) and flag bits.
enum : uint32_t {
    SqlColumn_U32 = 1,   // INTEGER, unsigned 32-bit value
    SqlColumn_U64 = 2,   // INTEGER, unsigned 64-bit value
    SqlColumn_S32 = 3,   // INTEGER, signed 32-bit value
    SqlColumn_S64 = 4,   // INTEGER, signed 64-bit value
    SqlColumn_Time = 5,  // INTEGER, signed 64-bit seconds
    SqlColumn_Text = 6,  // TEXT, zero-terminated UTF-8 string
    SqlColumn_Blob = 7,  // BLOB, pointer and 32-bit length (bound only)
    SqlColumn_TypeMask = 0xFF,
    SqlColumn_NotNull = 0x80000000u,
    SqlColumn_PrimaryKey = 0x40000000u,
    SqlColumn_Unique = 0x20000000u,
};

// BLOB lengths that Driver_Insert_Bound accepts.
constexpr uint32_t SqlBlobMinLength = 8;
constexpr uint32_t SqlBlobMaxLength = 0x20000;

// The open bound of a range.
constexpr int64_t SqlOpenBound = INT64_MIN;

struct StructSqlColumnItem {
    QString strName;
    uint32_t ulType;
    int32_t lExtra;
};

typedef QList<StructSqlColumnItem> SqlColumnList;

class CSQLdriver : public QObject, public QSqlDatabase
{
    Q_OBJECT

public:
    explicit CSQLdriver(const QSqlDatabase &database);
    ~CSQLdriver() override;

    virtual QString Driver_Create_Table(const QString &table, const SqlColumnList *columns, bool withRowid) = 0;
    virtual QString Driver_Insert_Row(const QString &table, const SqlColumnList *columns, ...) = 0;
    virtual bool Driver_Insert_Bound(QSqlQuery *query, const QString &table, const SqlColumnList *columns, ...) = 0;
    virtual QString Driver_Drop_Table(const QString &table) = 0;
    virtual QString Driver_Get_Exists(const QString &table, const QString &column, uint64_t value) = 0;
    virtual QString Driver_Get_Exists_Range(const QString &table, const QString &column, int64_t from, int64_t to) = 0;
    virtual QString Driver_Get_Exists_Where_Range(const QString &table, const QString &whereColumn, int64_t whereValue,
                                                  const QString &rangeColumn, int64_t from, int64_t to) = 0;
    virtual QString Driver_Get_Time_Histogram(const QString &table, const QString &column, int64_t from, int64_t to,
                                              int64_t step, bool withCount) = 0;
    virtual QString Driver_Get_Max_Where(const QString &table, const QString &column, const QString &rangeColumn,
                                         int64_t from, int64_t to, const SqlColumnList *whereColumns,
                                         uint32_t whereMask, ...) = 0;
    virtual QString Driver_Get_Max(const QString &table, const QString &column, const QString &whereColumn,
                                   int64_t whereValue) = 0;
    virtual QString Driver_Get_Time_MinMax(const QString &table, const QString &column, const QString &whereColumn,
                                           int64_t whereValue) = 0;
    // One page of a table in row-id order: the row id, a key column and a value column of at most
    // limit rows after the row id afterRowId. Read page by page, a large table is walked once in
    // short reads (a range per key is gathered from them).
    virtual QString Driver_Get_RowId_Page(const QString &table, const QString &keyColumn, const QString &column,
                                          int64_t afterRowId, uint32_t limit) = 0;
    // The row id, a key column and a value column of those of the given rows (by row id) that
    // exist: look-ups of these rows alone.
    virtual QString Driver_Get_RowIds(const QString &table, const QString &keyColumn, const QString &column,
                                      const QList<int64_t> &rowIds) = 0;
    // Every column of the rows whose key lies from 'from' to 'to' (both included).
    virtual QString Driver_Get_Rows_Between(const QString &table, const QString &keyColumn, int64_t from,
                                            int64_t to) = 0;
    // Per value of groupColumn from 'from' to 'to': the value, the smallest and the largest of
    // column.
    virtual QString Driver_Get_MinMax_Groups(const QString &table, const QString &column, const QString &groupColumn,
                                             int64_t from, int64_t to) = 0;
    // Whether the database has an index of that name: a count, 1 or 0.
    virtual QString Driver_Get_Exists_Index(const QString &index) = 0;
    virtual QString Driver_Change_Value(const QString &table, const QString &column, int64_t value,
                                        const QString &whereColumn, int64_t whereValue) = 0;
    virtual QString Driver_Get_Value(const QString &table, const QString &column, const QString &whereColumn,
                                     int64_t whereValue) = 0;
    virtual QString Driver_Get_Select(const QString &table, const SqlColumnList *selectColumns, uint32_t selectMask,
                                      const QString &orderColumn, bool descending, const SqlColumnList *whereColumns,
                                      uint32_t whereMask, ...) = 0;
    virtual QString Driver_Get_List_Where(const QString &table, const SqlColumnList *selectColumns,
                                          uint32_t selectMask, uint32_t limit, uint32_t offset,
                                          const QString &orderColumn, bool descending, const QString &rangeColumn,
                                          int64_t from, int64_t to, const SqlColumnList *whereColumns,
                                          uint32_t whereMask, ...) = 0;
    virtual QString Driver_Get_List(const QString &table, const SqlColumnList *columns, uint32_t mask,
                                    const QString &orderColumn, bool descending, const QString &rangeColumn,
                                    int64_t from, int64_t to, uint32_t limit, uint32_t offset) const = 0;
    virtual QString Driver_Delete(const QString &table, const SqlColumnList *columns, uint32_t mask, ...) = 0;
    virtual uint32_t Driver_Get_ColumnMask(const SqlColumnList *columns, uint32_t count, ...);
    virtual uint32_t Driver_Get_NoBlobMask(const SqlColumnList *columns);

    // Rows in the order of (timeColumn, counterColumn), ascending or descending, at most limit
    // (0: all), with timeColumn from 'from' on (descending: down to 'to'; SqlOpenBound: open).
    // With afterKey only the rows past (keyTime, keyCounter) in that order. Paging by key reads
    // no skipped rows.
    QString Driver_Get_List_Key(const QString &table, uint32_t limit, const QString &timeColumn,
                                const QString &counterColumn, int64_t from, int64_t to, bool afterKey,
                                int64_t keyTime, uint64_t keyCounter, bool descending,
                                const SqlColumnList *whereColumns, uint32_t whereMask, ...) const;

    // The same rows in the order of the time alone (within one time in no particular order):
    // SQLite then walks the time index without sorting.
    QString Driver_Get_List_Key_ByTime(const QString &table, uint32_t limit, const QString &timeColumn,
                                       const QString &counterColumn, int64_t from, int64_t to, bool afterKey,
                                       int64_t keyTime, uint64_t keyCounter, bool descending,
                                       const SqlColumnList *whereColumns, uint32_t whereMask, ...) const;

    // Index over one column; the measurement tables get theirs so that time look-ups and the
    // highest running number do not scan the table.
    QString Driver_Create_Index(const QString &index, const QString &table, const QString &column) const;
};

struct sqlite3;
// The SQLite connection under Qt's driver (the system's SQLite library, which this layer links
// too); null for another driver.
sqlite3 *SqliteHandle(CSQLdriver *driver);

class CSQLdriver_Sqlite : public CSQLdriver
{
    Q_OBJECT

public:
    // On the connection that QSqlDatabase::addDatabase("QSQLITE") registers under the default name.
    CSQLdriver_Sqlite();
    explicit CSQLdriver_Sqlite(const QSqlDatabase &database);
    // On a new connection of its own under a name no other connection of the process has; the
    // owner removes it (QSqlDatabase::removeDatabase) after deleting the driver and its queries.
    static CSQLdriver_Sqlite *NewOwnConnection();

    QString Driver_Create_Table(const QString &table, const SqlColumnList *columns, bool withRowid) override;
    QString Driver_Insert_Row(const QString &table, const SqlColumnList *columns, ...) override;
    bool Driver_Insert_Bound(QSqlQuery *query, const QString &table, const SqlColumnList *columns, ...) override;
    QString Driver_Drop_Table(const QString &table) override;
    QString Driver_Get_Exists(const QString &table, const QString &column, uint64_t value) override;
    QString Driver_Get_Exists_Range(const QString &table, const QString &column, int64_t from, int64_t to) override;
    QString Driver_Get_Exists_Where_Range(const QString &table, const QString &whereColumn, int64_t whereValue,
                                          const QString &rangeColumn, int64_t from, int64_t to) override;
    QString Driver_Get_Time_Histogram(const QString &table, const QString &column, int64_t from, int64_t to,
                                      int64_t step, bool withCount) override;
    QString Driver_Get_Max_Where(const QString &table, const QString &column, const QString &rangeColumn, int64_t from,
                                 int64_t to, const SqlColumnList *whereColumns, uint32_t whereMask, ...) override;
    QString Driver_Get_Max(const QString &table, const QString &column, const QString &whereColumn,
                           int64_t whereValue) override;
    QString Driver_Get_Time_MinMax(const QString &table, const QString &column, const QString &whereColumn,
                                   int64_t whereValue) override;
    QString Driver_Get_RowId_Page(const QString &table, const QString &keyColumn, const QString &column,
                                  int64_t afterRowId, uint32_t limit) override;
    QString Driver_Get_RowIds(const QString &table, const QString &keyColumn, const QString &column,
                              const QList<int64_t> &rowIds) override;
    QString Driver_Get_Rows_Between(const QString &table, const QString &keyColumn, int64_t from,
                                    int64_t to) override;
    QString Driver_Get_MinMax_Groups(const QString &table, const QString &column, const QString &groupColumn,
                                     int64_t from, int64_t to) override;
    QString Driver_Get_Exists_Index(const QString &index) override;
    QString Driver_Change_Value(const QString &table, const QString &column, int64_t value, const QString &whereColumn,
                                int64_t whereValue) override;
    QString Driver_Get_Value(const QString &table, const QString &column, const QString &whereColumn,
                             int64_t whereValue) override;
    QString Driver_Get_Select(const QString &table, const SqlColumnList *selectColumns, uint32_t selectMask,
                              const QString &orderColumn, bool descending, const SqlColumnList *whereColumns,
                              uint32_t whereMask, ...) override;
    QString Driver_Get_List_Where(const QString &table, const SqlColumnList *selectColumns, uint32_t selectMask,
                                  uint32_t limit, uint32_t offset, const QString &orderColumn, bool descending,
                                  const QString &rangeColumn, int64_t from, int64_t to,
                                  const SqlColumnList *whereColumns, uint32_t whereMask, ...) override;
    QString Driver_Get_List(const QString &table, const SqlColumnList *columns, uint32_t mask,
                            const QString &orderColumn, bool descending, const QString &rangeColumn, int64_t from,
                            int64_t to, uint32_t limit, uint32_t offset) const override;
    QString Driver_Delete(const QString &table, const SqlColumnList *columns, uint32_t mask, ...) override;
};

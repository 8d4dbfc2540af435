/*
 * Turns column lists, bit masks and variadic values into SQLite statement text, and binds values
 * for prepared inserts. CSQLdriver is at once a QObject and the QSqlDatabase connection it wraps.
 * It holds the mask helpers, the index text and the key-paged list builders, while
 * CSQLdriver_Sqlite writes the SQLite dialect for tables, inserts, lookups and listings. A mask's
 * bit j selects column j of a list, so only the first 32 columns can be reached. For each set bit
 * one argument is read, in list order, with its C type taken from the column's type code. Builders
 * return an empty string when a value cannot be written; the caller executes the text.
 */
#include "sqldriver.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <cstdarg>

// Every fragment below is assembled by concatenation or by one multi-argument QString::arg, so
// a value that itself holds "%1" or quotes is never read as a placeholder.

namespace {

// The unsigned and signed 64-bit formatters used by every builder below.
QString num(uint64_t v) { return QString::number(qulonglong(v)); }
QString snum(int64_t v) { return QString::number(qlonglong(v)); }

// One value of the argument list as SQL text, by the column's type code; false for a type that
// cannot be written into text.
bool takeValueText(va_list *ap, uint32_t type, QString *out)
{
    // The va_arg type must match what the caller passed: unsigned int for U32, unsigned long long
    // for U64, int for S32, long long for S64 and Time, and const char* for Text.
    switch (type & SqlColumn_TypeMask) {
    case SqlColumn_U32:
        *out = num(va_arg(*ap, unsigned int));
        return true;
    case SqlColumn_U64:
        *out = num(va_arg(*ap, unsigned long long));
        return true;
    case SqlColumn_S32:
        *out = snum(va_arg(*ap, int));
        return true;
    case SqlColumn_S64:
    case SqlColumn_Time:
        *out = snum(va_arg(*ap, long long));
        return true;
    case SqlColumn_Text: {
        const char *text = va_arg(*ap, const char *);
        // A null text pointer becomes the empty quoted string ''. Doubling single quotes keeps the
        // value one SQL literal, so it's becomes 'it''s'.
        QString s = text ? QString::fromUtf8(text) : QString();
        s.replace(QLatin1Char('\''), QLatin1String("''"));
        *out = QLatin1Char('\'') + s + QLatin1Char('\'');
        return true;
    }
    default:
        // Blob and unknown codes cannot be inlined. The caller abandons the whole statement, and
        // the va_list is left part-read.
        return false;
    }
}

// The conditions "name=value" of the set bits of mask, in list order; false when a value
// cannot be written into text.
bool whereConditions(const SqlColumnList *columns, uint32_t mask, va_list *ap, QStringList *out)
{
    // A null list yields no condition and reads no argument.
    if (!columns)
        return true;
    // Only set bits take an argument. With columns (A, B, C) and mask 0b101, two values are read,
    // for A and then C, giving "A=1" and "C='x'".
    for (int j = 0; j < columns->size() && j < 32; ++j) {
        if (!(mask & (1u << j)))
            continue;
        QString value;
        if (!takeValueText(ap, columns->at(j).ulType, &value))
            return false;
        out->append(columns->at(j).strName + QLatin1Char('=') + value);
    }
    return true;
}

QString columnPart(const QString &table, const SqlColumnList *columns, uint32_t mask)
{
    // A null list selects every column. Otherwise the columns of the set bits are joined with
    // commas, in list order.
    if (!columns)
        return QLatin1String("SELECT * FROM ") + table;
    QString text = QStringLiteral("SELECT ");
    bool first = true;
    for (int j = 0; j < columns->size() && j < 32; ++j) {
        if (!(mask & (1u << j)))
            continue;
        if (!first)
            text += QLatin1Char(',');
        text += columns->at(j).strName;
        first = false;
    }
    return text + QLatin1String(" FROM ") + table;
}

// The range condition with its WHERE; empty when there is none.
QString rangePart(const QString &rangeColumn, int64_t from, int64_t to)
{
    // SqlOpenBound marks an open side. For example, from 10 with an open to gives " WHERE col >=
    // 10", 10 to 10 gives " = 10", and 10 to 20 gives the inclusive " BETWEEN 10 AND 20".
    if (rangeColumn.isEmpty() || (from == SqlOpenBound && to == SqlOpenBound))
        return QString();
    if (from == SqlOpenBound)
        return QStringLiteral(" WHERE %1 <= %2").arg(rangeColumn, snum(to));
    if (to == SqlOpenBound)
        return QStringLiteral(" WHERE %1 >= %2").arg(rangeColumn, snum(from));
    if (from == to)
        return QStringLiteral(" WHERE %1 = %2").arg(rangeColumn, snum(from));
    return QStringLiteral(" WHERE %1 BETWEEN %2 AND %3").arg(rangeColumn, snum(from), snum(to));
}

QString orderPart(const QString &orderColumn, bool descending)
{
    if (orderColumn.isEmpty())
        return QString();
    return QLatin1String(" ORDER BY ") + orderColumn + (descending ? QLatin1String(" DESC") : QLatin1String(""));
}

// A limit of 0 means no LIMIT, and the offset is then ignored. A limit of 50 with an offset of 100
// gives " LIMIT 50 OFFSET 100".
QString limitPart(uint32_t limit, uint32_t offset)
{
    if (limit == 0)
        return QString();
    if (offset != 0)
        return QStringLiteral(" LIMIT %1 OFFSET %2").arg(num(limit), num(offset));
    return QLatin1String(" LIMIT ") + num(limit);
}

// The where-part of the maximum and select builders, range included; false when a value
// cannot be written.
bool maxWherePart(const SqlColumnList *whereColumns, uint32_t whereMask, va_list *ap, const QString &rangeColumn,
                  int64_t from, int64_t to, QString *out)
{
    // The equality conditions come first and the range follows. For example, FileNr=3 with
    // MeasureTime from 100 to 200 gives " WHERE FileNr=3 AND MeasureTime >= 100 AND  MeasureTime
    // <= 200".
    QStringList conditions;
    // A zero mask reads no variadic argument.
    if (whereMask != 0 && !whereConditions(whereColumns, whereMask, ap, &conditions))
        return false;
    QString text;
    for (int i = 0; i < conditions.size(); ++i)
        text += (i == 0 ? QLatin1String(" WHERE ") : QLatin1String(" AND ")) + conditions.at(i);
    if (!rangeColumn.isEmpty() && !(from == SqlOpenBound && to == SqlOpenBound)) {
        text += conditions.isEmpty() ? QLatin1String(" WHERE") : QLatin1String(" AND");
        if (from == SqlOpenBound)
            text += QStringLiteral(" %1 <= %2").arg(rangeColumn, snum(to));
        else if (to == SqlOpenBound)
            text += QStringLiteral(" %1 >= %2").arg(rangeColumn, snum(from));
        else if (from == to)
            text += QStringLiteral(" %1 = %2").arg(rangeColumn, snum(from));
        else
            text += QStringLiteral(" %1 >= %2 AND  %1 <= %3").arg(rangeColumn, snum(from), snum(to));
    }
    *out = text;
    return true;
}

// Whether text is the bound insert of table and columns ("INSERT INTO t VALUES (:a, :b)").
bool isInsertText(const QString &text, const QString &table, const SqlColumnList *columns)
{
    // Moves a cursor through the text and matches each fixed piece exactly, so nothing is
    // allocated. The pieces must follow the format Driver_Insert_Bound builds: ", " between
    // placeholders and ":" before each name. The list must be non-null.
    const QStringView all(text);
    int pos = 0;
    auto take = [&](QStringView part) {
        if (all.size() - pos < part.size() || all.mid(pos, part.size()) != part)
            return false;
        pos += int(part.size());
        return true;
    };
    if (!take(u"INSERT INTO ") || !take(table) || !take(u" VALUES ("))
        return false;
    for (int j = 0; j < columns->size(); ++j)
        if ((j != 0 && !take(u", ")) || !take(u":") || !take(columns->at(j).strName))
            return false;
    // Any text after the closing parenthesis makes the statement differ.
    return take(u")") && pos == all.size();
}

} // namespace

// ---- CSQLdriver -------------------------------------------------------------------------------

CSQLdriver::CSQLdriver(const QSqlDatabase &database) : QObject(nullptr), QSqlDatabase(database) {}

CSQLdriver::~CSQLdriver() = default;

// Reads up to count names and stops early at a null one. Each name is matched exactly against the
// first 32 columns, and unknown names add nothing. In the Location list, "LocationName" and
// "LocationDataEnd" set bits 1 and 3, which gives 0xA.
uint32_t CSQLdriver::Driver_Get_ColumnMask(const SqlColumnList *columns, uint32_t count, ...)
{
    if (!columns || count == 0)
        return 0;
    uint32_t mask = 0;
    va_list ap;
    va_start(ap, count);
    for (uint32_t i = 0; i < count; ++i) {
        const char *name = va_arg(ap, const char *);
        if (!name)
            break;
        const QString wanted = QString::fromUtf8(name);
        for (int j = 0; j < columns->size() && j < 32; ++j) {
            if (columns->at(j).strName == wanted) {
                mask |= 1u << j;
                break;
            }
        }
    }
    va_end(ap);
    return mask;
}

// In the Sdr list only SdrData, bit 4, is a blob, so the mask is 0xF.
uint32_t CSQLdriver::Driver_Get_NoBlobMask(const SqlColumnList *columns)
{
    uint32_t mask = 0;
    if (!columns)
        return 0;
    for (int j = 0; j < columns->size() && j < 32; ++j)
        if ((columns->at(j).ulType & SqlColumn_TypeMask) != SqlColumn_Blob)
            mask |= 1u << j;
    return mask;
}

QString CSQLdriver::Driver_Create_Index(const QString &index, const QString &table, const QString &column) const
{
    // IF NOT EXISTS makes a repeated creation a no-op. The column text can name several columns,
    // such as "FileNr, MeasureTime".
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3);").arg(index, table, column);
}

// ---- CSQLdriver_Sqlite ------------------------------------------------------------------------

CSQLdriver_Sqlite::CSQLdriver_Sqlite() : CSQLdriver(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"))) {}

CSQLdriver_Sqlite::CSQLdriver_Sqlite(const QSqlDatabase &database) : CSQLdriver(database) {}

CSQLdriver_Sqlite *CSQLdriver_Sqlite::NewOwnConnection()
{
    // The counter is shared by all threads. A name already registered with QSqlDatabase is
    // skipped, so every call adds a connection of its own. The object is returned from new without
    // a parent and belongs to the caller.
    static QAtomicInteger<quint64> number;
    QString name;
    do
        name = QStringLiteral("OndaroSql_%1").arg(number.fetchAndAddRelaxed(1) + 1);
    while (QSqlDatabase::contains(name));
    return new CSQLdriver_Sqlite(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name));
}

// The Location list gives "CREATE TABLE Location_Table(LocationNr INTEGER NOT NULL PRIMARY KEY,
// LocationName TEXT NOT NULL, LocationDataStart INTEGER, LocationDataEnd INTEGER);".
QString CSQLdriver_Sqlite::Driver_Create_Table(const QString &table, const SqlColumnList *columns, bool withRowid)
{
    if (!columns || columns->isEmpty())
        return QString();
    QString text = QLatin1String("CREATE TABLE ") + table + QLatin1Char('(');
    for (int j = 0; j < columns->size(); ++j) {
        const StructSqlColumnItem &c = columns->at(j);
        if (c.strName.isEmpty())
            continue;
        if (j != 0)
            text += QLatin1String(", ");
        text += c.strName;
        const uint32_t type = c.ulType & SqlColumn_TypeMask;
        // Every type code from SqlColumn_U32 through SqlColumn_Time is stored as INTEGER. Any
        // other code than Text and Blob discards the whole statement.
        if (type >= SqlColumn_U32 && type <= SqlColumn_Time)
            text += QLatin1String(" INTEGER");
        else if (type == SqlColumn_Text)
            text += QLatin1String(" TEXT");
        else if (type == SqlColumn_Blob)
            text += QLatin1String(" BLOB");
        else
            return QString();
        if (c.ulType & SqlColumn_NotNull)
            text += QLatin1String(" NOT NULL");
        // PrimaryKey takes precedence, so Unique is written only on a column that is not a key.
        if (c.ulType & SqlColumn_PrimaryKey)
            text += QLatin1String(" PRIMARY KEY");
        else if (c.ulType & SqlColumn_Unique)
            text += QLatin1String(" UNIQUE");
    }
    // withRowid false gives a WITHOUT ROWID table, which then depends on a declared primary key.
    text += withRowid ? QLatin1String(");") : QLatin1String(") WITHOUT ROWID;");
    return text;
}

QString CSQLdriver_Sqlite::Driver_Insert_Row(const QString &table, const SqlColumnList *columns, ...)
{
    if (!columns)
        return QString();
    // Values are positional and one argument is read for every column, so the list must match the
    // table's column order. A blob column always ends in an empty result.
    QString text = QLatin1String("INSERT INTO ") + table + QLatin1String(" VALUES (");
    va_list ap;
    va_start(ap, columns);
    for (int j = 0; j < columns->size(); ++j) {
        QString value;
        if (!takeValueText(&ap, columns->at(j).ulType, &value)) {
            va_end(ap);
            return QString();
        }
        if (j != 0)
            text += QLatin1String(", ");
        text += value;
    }
    va_end(ap);
    return text + QLatin1Char(')');
}

bool CSQLdriver_Sqlite::Driver_Insert_Bound(QSqlQuery *query, const QString &table, const SqlColumnList *columns, ...)
{
    if (!query || !columns)
        return false;
    // A query that still holds this very statement, prepared and last run without error, is
    // bound again as it stands: the statement is compiled once per run of inserts, and the
    // text is only compared, not built again.
    if (query->lastError().isValid() || !isInsertText(query->lastQuery(), table, columns)) {
        // The fixed text takes 22 characters and each column adds its name plus ", :". The reserve
        // covers this, so the appends below do not reallocate.
        int length = 24 + table.size();
        for (const StructSqlColumnItem &c : *columns)
            length += c.strName.size() + 3;
        QString text;
        text.reserve(length);
        text += QLatin1String("INSERT INTO ");
        text += table;
        text += QLatin1String(" VALUES (");
        for (int j = 0; j < columns->size(); ++j) {
            if (j != 0)
                text += QLatin1String(", ");
            text += QLatin1Char(':');
            text += columns->at(j).strName;
        }
        text += QLatin1Char(')');
        // A failed prepare leaves an error on the query, so the next call prepares again instead
        // of reusing it.
        if (!query->prepare(text))
            return false;
    }
    // Every value goes to the placeholder of its column, in list order. Binding by the
    // placeholder's name finds the position through the query's own table, where binding by
    // number would first format a name for it.
    va_list ap;
    va_start(ap, columns);
    bool ok = true;
    QString name;
    for (int j = 0; j < columns->size() && ok; ++j) {
        // One name buffer is reused for every column, so no allocation is made per value.
        name.resize(0);
        name += QLatin1Char(':');
        name += columns->at(j).strName;
        switch (columns->at(j).ulType & SqlColumn_TypeMask) {
        case SqlColumn_U32:
            query->bindValue(name, QVariant(uint(va_arg(ap, unsigned int))), QSql::In);
            break;
        case SqlColumn_U64:
            // SQLite keeps signed 64-bit integers: the value goes in with its bits unchanged, as
            // the text statements write it (a value above 2^63-1 would else become a real number).
            query->bindValue(name, QVariant(qlonglong(va_arg(ap, unsigned long long))), QSql::In);
            break;
        case SqlColumn_S32:
            query->bindValue(name, QVariant(int(va_arg(ap, int))), QSql::In);
            break;
        case SqlColumn_S64:
        case SqlColumn_Time:
            query->bindValue(name, QVariant(qlonglong(va_arg(ap, long long))), QSql::In);
            break;
        case SqlColumn_Text: {
            const char *s = va_arg(ap, const char *);
            // A null text binds an empty string, not NULL, matching the '' that the text
            // statements write.
            query->bindValue(name, QVariant(s ? QString::fromUtf8(s) : QString(QLatin1String(""))), QSql::In);
            break;
        }
        case SqlColumn_Blob: {
            // A blob takes two arguments, the data pointer and an unsigned length. A null pointer
            // or a length outside SqlBlobMinLength to SqlBlobMaxLength makes the call fail.
            const void *data = va_arg(ap, const void *);
            const uint32_t length = va_arg(ap, unsigned int);
            if (!data || length < SqlBlobMinLength || length > SqlBlobMaxLength) {
                ok = false;
                break;
            }
            query->bindValue(name, QVariant(QByteArray(static_cast<const char *>(data), int(length))),
                             QSql::ParamType(QSql::In | QSql::Binary));
            break;
        }
        default:
            ok = false;
            break;
        }
    }
    va_end(ap);
    // On false the arguments after the failing column are not read, and values bound before it
    // stay on the query. The query is never executed here.
    return ok;
}

QString CSQLdriver_Sqlite::Driver_Drop_Table(const QString &table)
{
    // IF EXISTS makes dropping a missing table succeed.
    return QLatin1String("DROP TABLE IF EXISTS ") + table + QLatin1Char(';');
}

QString CSQLdriver_Sqlite::Driver_Get_Exists(const QString &table, const QString &column, uint64_t value)
{
    // Answers with one row whose UniquePresent column is 1 when some row holds the value and 0
    // otherwise. The value is written as unsigned.
    return QStringLiteral("SELECT EXISTS (SELECT %1 FROM %2 WHERE %1 = %3 ) AS UniquePresent;")
        .arg(column, table, num(value));
}

QString CSQLdriver_Sqlite::Driver_Get_Exists_Range(const QString &table, const QString &column, int64_t from,
                                                   int64_t to)
{
    // Both bounds are inclusive.
    return QStringLiteral("SELECT EXISTS (SELECT %1 FROM %2 WHERE %1 >= %3 AND %1 <= %4 ) AS UniquePresent;")
        .arg(column, table, snum(from), snum(to));
}

QString CSQLdriver_Sqlite::Driver_Get_Exists_Where_Range(const QString &table, const QString &whereColumn,
                                                         int64_t whereValue, const QString &rangeColumn,
                                                         int64_t from, int64_t to)
{
    return QStringLiteral(
               "SELECT EXISTS (SELECT %1 FROM %2 WHERE %3 = %4 AND %1 >= %5 AND %1 <= %6 ) AS UniquePresent;")
        .arg(rangeColumn, table, whereColumn, snum(whereValue), snum(from), snum(to));
}

QString CSQLdriver_Sqlite::Driver_Get_Time_Histogram(const QString &table, const QString &column, int64_t from,
                                                     int64_t to, int64_t step, bool withCount)
{
    // SQLite divides two integers as integers, so the round keeps the bucket, and multiplying by
    // step gives its start: with step 60, time 125 gives 2 and then 120. Rows are counted per
    // bucket, in ascending order.
    if (withCount)
        return QStringLiteral("SELECT cast( round(%1/%2)*%2 as int) AS MeasureTime, count(*) AS Number FROM %3 "
                              "WHERE %1 >= %4 AND %1 <= %5 GROUP by 1 ORDER BY 1")
            .arg(column, snum(step), table, snum(from), snum(to));
    // With a step of 1 every distinct time is its own bucket, so the arithmetic is left out.
    if (step == 1)
        return QStringLiteral("SELECT %1 AS MeasureTime FROM %2 WHERE %1 >= %3 AND %1 <= %4 GROUP by 1 ORDER BY 1")
            .arg(column, table, snum(from), snum(to));
    return QStringLiteral("SELECT cast( round(%1/%2)*%2 as int) AS MeasureTime FROM %3 WHERE %1 >= %4 AND %1 <= %5 "
                          "GROUP by 1 ORDER BY 1")
        .arg(column, snum(step), table, snum(from), snum(to));
}

QString CSQLdriver_Sqlite::Driver_Get_Max_Where(const QString &table, const QString &column,
                                                const QString &rangeColumn, int64_t from, int64_t to,
                                                const SqlColumnList *whereColumns, uint32_t whereMask, ...)
{
    va_list ap;
    va_start(ap, whereMask);
    QString where;
    // The va_list is read by maxWherePart and ended here whether or not it succeeded.
    const bool ok = maxWherePart(whereColumns, whereMask, &ap, rangeColumn, from, to, &where);
    va_end(ap);
    if (!ok)
        return QString();
    return QLatin1String("SELECT MAX(") + column + QLatin1String(") FROM ") + table + where;
}

QString CSQLdriver_Sqlite::Driver_Get_Max(const QString &table, const QString &column, const QString &whereColumn,
                                          int64_t whereValue)
{
    // An empty condition column takes the maximum over the whole table.
    if (whereColumn.isEmpty())
        return QStringLiteral("SELECT MAX(%1) FROM %2;").arg(column, table);
    return QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %3 = %4;").arg(column, table, whereColumn, snum(whereValue));
}

QString CSQLdriver_Sqlite::Driver_Get_Time_MinMax(const QString &table, const QString &column,
                                                  const QString &whereColumn, int64_t whereValue)
{
    // SQLite answers a lone MIN or MAX of an indexed column from one end of the index; both in
    // one SELECT would walk the whole index. Hence one sub-select for each end.
    if (whereColumn.isEmpty())
        return QStringLiteral("SELECT (SELECT MIN(%1) FROM %2) AS mintime, (SELECT MAX(%1) FROM %2) AS maxtime;")
            .arg(column, table);
    // With a condition both ends come from one walk over the rows it selects: over the table
    // when the condition's column has no index, over the rows of that value in an index that
    // begins with it (a file's rows in the index over the file number and the time).
    return QStringLiteral("SELECT MIN(%1) AS mintime, MAX(%1) AS maxtime FROM %2 WHERE %3 = %4;")
        .arg(column, table, whereColumn, snum(whereValue));
}

QString CSQLdriver_Sqlite::Driver_Get_RowId_Page(const QString &table, const QString &keyColumn,
                                                 const QString &column, int64_t afterRowId, uint32_t limit)
{
    // Keyset paging on rowid: each page continues after the last rowid of the previous page, so no
    // OFFSET walk is needed.
    return QStringLiteral("SELECT rowid, %2, %3 FROM %1 WHERE rowid > %4 ORDER BY rowid LIMIT %5;")
        .arg(table, keyColumn, column, snum(afterRowId), QString::number(limit));
}

QString CSQLdriver_Sqlite::Driver_Get_RowIds(const QString &table, const QString &keyColumn, const QString &column,
                                             const QList<int64_t> &rowIds)
{
    // An empty id list gives no statement instead of the invalid "IN ()".
    if (rowIds.isEmpty())
        return QString();
    QStringList ids;
    ids.reserve(rowIds.size());
    for (const int64_t rowId : rowIds)
        ids << snum(rowId);
    return QStringLiteral("SELECT rowid, %2, %3 FROM %1 WHERE rowid IN (%4);")
        .arg(table, keyColumn, column, ids.join(QStringLiteral(", ")));
}

QString CSQLdriver_Sqlite::Driver_Get_Rows_Between(const QString &table, const QString &keyColumn, int64_t from,
                                                   int64_t to)
{
    // Both bounds are inclusive.
    return QStringLiteral("SELECT * FROM %1 WHERE %2 BETWEEN %3 AND %4;").arg(table, keyColumn, snum(from), snum(to));
}

QString CSQLdriver_Sqlite::Driver_Get_MinMax_Groups(const QString &table, const QString &column,
                                                    const QString &groupColumn, int64_t from, int64_t to)
{
    // One row per group value in the inclusive range, holding that group's minimum and maximum of
    // the column.
    return QStringLiteral("SELECT %3, MIN(%2), MAX(%2) FROM %1 WHERE %3 BETWEEN %4 AND %5 GROUP BY %3;")
        .arg(table, column, groupColumn, snum(from), snum(to));
}

QString CSQLdriver_Sqlite::Driver_Get_Exists_Index(const QString &index)
{
    // Counts matching entries in SQLite's schema table, giving 1 when the index exists and 0
    // otherwise.
    return QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '%1';").arg(index);
}

QString CSQLdriver_Sqlite::Driver_Change_Value(const QString &table, const QString &column, int64_t value,
                                               const QString &whereColumn, int64_t whereValue)
{
    return QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4 = %5;")
        .arg(table, column, snum(value), whereColumn, snum(whereValue));
}

QString CSQLdriver_Sqlite::Driver_Get_Value(const QString &table, const QString &column, const QString &whereColumn,
                                            int64_t whereValue)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4;").arg(column, table, whereColumn, snum(whereValue));
}

QString CSQLdriver_Sqlite::Driver_Get_Select(const QString &table, const SqlColumnList *selectColumns,
                                             uint32_t selectMask, const QString &orderColumn, bool descending,
                                             const SqlColumnList *whereColumns, uint32_t whereMask, ...)
{
    va_list ap;
    va_start(ap, whereMask);
    QString where;
    const bool ok = maxWherePart(whereColumns, whereMask, &ap, QString(), SqlOpenBound, SqlOpenBound, &where);
    va_end(ap);
    if (!ok)
        return QString();
    // No range is used here. The columns, the equality conditions and the order are joined in that
    // order, without a LIMIT.
    return columnPart(table, selectColumns, selectMask) + where + orderPart(orderColumn, descending);
}

QString CSQLdriver_Sqlite::Driver_Get_List_Where(const QString &table, const SqlColumnList *selectColumns,
                                                 uint32_t selectMask, uint32_t limit, uint32_t offset,
                                                 const QString &orderColumn, bool descending,
                                                 const QString &rangeColumn, int64_t from, int64_t to,
                                                 const SqlColumnList *whereColumns, uint32_t whereMask, ...)
{
    // The arguments are read only when both a list and a non-zero mask are given.
    QStringList conditions;
    if (whereColumns && whereMask != 0) {
        va_list ap;
        va_start(ap, whereMask);
        const bool ok = whereConditions(whereColumns, whereMask, &ap, &conditions);
        va_end(ap);
        if (!ok)
            return QString();
    }
    QString text = columnPart(table, selectColumns, selectMask);
    const QString range = rangePart(rangeColumn, from, to);
    text += range;
    for (int i = 0; i < conditions.size(); ++i)
        text += (i == 0 && range.isEmpty() ? QLatin1String(" WHERE ") : QLatin1String(" AND ")) + conditions.at(i);
    return text + orderPart(orderColumn, descending) + limitPart(limit, offset);
}

QString CSQLdriver_Sqlite::Driver_Get_List(const QString &table, const SqlColumnList *columns, uint32_t mask,
                                           const QString &orderColumn, bool descending, const QString &rangeColumn,
                                           int64_t from, int64_t to, uint32_t limit, uint32_t offset) const
{
    QString text = columnPart(table, columns, mask);
    const QString range = rangePart(rangeColumn, from, to);
    text += range;
    // The statement is logged when it holds a range wider than one value and again when it pages
    // with an offset. The returned text is the same either way.
    if (!range.isEmpty() && from != to)
        qDebug().noquote() << text;
    text += orderPart(orderColumn, descending);
    text += limitPart(limit, offset);
    if (limit != 0 && offset != 0)
        qDebug().noquote() << text;
    return text;
}

QString CSQLdriver_Sqlite::Driver_Delete(const QString &table, const SqlColumnList *columns, uint32_t mask, ...)
{
    // A null list or a zero mask deletes every row of the table.
    if (!columns || mask == 0)
        return QLatin1String("DELETE FROM ") + table;
    QStringList conditions;
    va_list ap;
    va_start(ap, mask);
    const bool ok = whereConditions(columns, mask, &ap, &conditions);
    va_end(ap);
    if (!ok)
        return QString();
    return QLatin1String("DELETE FROM ") + table + QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND "));
}

namespace {
// The key-paged statement; ordered by time and counter, or by time alone.
QString keyListText(const QString &table, uint32_t limit, const QString &timeColumn, const QString &counterColumn,
                    int64_t from, int64_t to, bool afterKey, int64_t keyTime, uint64_t keyCounter, bool descending,
                    const SqlColumnList *whereColumns, uint32_t whereMask, va_list *ap, bool byCounter)
{
    // Builds keyset paging over (time, counter). Ascending, with from 1000, an open to and key
    // (1500, 42), the start bound becomes MeasureTime>=1500 because 1500 lies past 1000. The
    // statement adds (MeasureTime>1500 OR MeasureCounter>42) and orders by time and then counter.
    // Together these return rows strictly after the key.
    QStringList conditions;
    if (whereColumns && whereMask != 0 && !whereConditions(whereColumns, whereMask, ap, &conditions))
        return QString();
    const QLatin1String ahead(descending ? "<" : ">");
    const QLatin1String behind(descending ? ">=" : "<=");
    // One bound on the side the rows start from, the nearer of 'from' and the key: SQLite begins
    // its walk over the time index at one such bound only, and with two it may take 'from' and
    // step over every row up to the key on each page.
    bool start = from != SqlOpenBound;
    int64_t first = from;
    // The key replaces from only when it lies further along in the walk's direction: above it when
    // ascending, below it when descending.
    if (afterKey && (!start || (descending ? keyTime < from : keyTime > from))) {
        start = true;
        first = keyTime;
    }
    if (start)
        conditions.append(timeColumn + (descending ? QLatin1String("<=") : QLatin1String(">=")) + snum(first));
    if (to != SqlOpenBound)
        conditions.append(timeColumn + behind + snum(to));
    // The counter as SQLite stores and orders it: a signed number with the same bits.
    if (afterKey)
        conditions.append(QLatin1Char('(') + timeColumn + ahead + snum(keyTime) + QLatin1String(" OR ") + counterColumn
                          + ahead + snum(int64_t(keyCounter)) + QLatin1Char(')'));
    QString text = columnPart(table, nullptr, 0);
    for (int i = 0; i < conditions.size(); ++i)
        text += (i == 0 ? QLatin1String(" WHERE ") : QLatin1String(" AND ")) + conditions.at(i);
    // Without byCounter the order is by time alone, while the key condition still compares the
    // counter.
    const QLatin1String order(descending ? " DESC" : "");
    text += QLatin1String(" ORDER BY ") + timeColumn + order;
    if (byCounter)
        text += QLatin1Char(',') + counterColumn + order;
    // A limit of 0 leaves the page unlimited.
    return text + limitPart(limit, 0);
}
}

QString CSQLdriver::Driver_Get_List_Key(const QString &table, uint32_t limit, const QString &timeColumn,
                                        const QString &counterColumn, int64_t from, int64_t to, bool afterKey,
                                        int64_t keyTime, uint64_t keyCounter, bool descending,
                                        const SqlColumnList *whereColumns, uint32_t whereMask, ...) const
{
    va_list ap;
    va_start(ap, whereMask);
    // Orders by time and then counter, which matches the key condition exactly.
    const QString text = keyListText(table, limit, timeColumn, counterColumn, from, to, afterKey, keyTime, keyCounter,
                                     descending, whereColumns, whereMask, &ap, true);
    va_end(ap);
    return text;
}

QString CSQLdriver::Driver_Get_List_Key_ByTime(const QString &table, uint32_t limit, const QString &timeColumn,
                                               const QString &counterColumn, int64_t from, int64_t to, bool afterKey,
                                               int64_t keyTime, uint64_t keyCounter, bool descending,
                                               const SqlColumnList *whereColumns, uint32_t whereMask, ...) const
{
    va_list ap;
    va_start(ap, whereMask);
    // Same statement, but ordered by time alone.
    const QString text = keyListText(table, limit, timeColumn, counterColumn, from, to, afterKey, keyTime, keyCounter,
                                     descending, whereColumns, whereMask, &ap, false);
    va_end(ap);
    return text;
}

// Returns the raw SQLite handle that the Qt driver keeps for this connection, or null when there
// is no driver or the handle is not of type sqlite3*. The handle belongs to the connection, not to
// the caller.
sqlite3 *SqliteHandle(CSQLdriver *driver)
{
    if (!driver || !driver->driver())
        return nullptr;
    const QVariant handle = driver->driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Selection of the location and of the time tree entries, and the event definitions that apply
// to the selected location (assigned in the database, and the user's own kept in the settings).
#include "ondaroviewerdoc.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSettings>
#include <cstring>

#include "codec.h"
#include "qmodellocationtime.h"
#include "qmodellocation.h"
#include "prompt.h"
#include "timerange.h"

namespace {
// A stored BLOB decodes when the codec takes it whole enough and gives the expected kind.
bool decodeBlob(const QByteArray &clData, uint8_t ucKind, StructMonitorRecord *pstRecord)
{
    // The record is zeroed before each decode because callers reuse one StructMonitorRecord for
    // several decodes in a row, so fields the codec leaves unset hold zeros rather than data from
    // the previous blob.
    std::memset(pstRecord, 0, sizeof(StructMonitorRecord));
    const uint32_t ulUsed = Codec_Decode_Record(*pstRecord, reinterpret_cast<const uint8_t *>(clData.constData()),
                                                uint32_t(clData.size()));
    // The codec result must lie between 1 and the fixed bound, and the decoded kind must be the
    // one asked for; an SDR blob read where MonitorRecord_EventCfg is expected returns false even
    // when it decodes.
    return ulUsed >= 1 && ulUsed <= 16777215u && pstRecord->RecordKind == ucKind;
}

// Copies the sizeof(T) bytes of the value as they lie in memory, so a struct can be stored as one
// QSettings value; fromImage reads it back the same way.
template <typename T> QByteArray image(const T &stValue)
{
    return QByteArray(reinterpret_cast<const char *>(&stValue), int(sizeof(T)));
}

template <typename T> bool fromImage(const QVariant &clValue, T *pstValue)
{
    const QByteArray clData = clValue.toByteArray();
    // A stored value of another byte count is refused and *pstValue is left untouched; a missing
    // key gives an empty array and is refused the same way.
    if (clData.size() != int(sizeof(T)))
        return false;
    std::memcpy(pstValue, clData.constData(), sizeof(T));
    return true;
}

void keepFirst(QString &clstrResult, const QString &clstrText)
{
    // Only the first error text is kept, so a loop over many rows reports its earliest failure and
    // later failures do not overwrite it.
    if (clstrResult.isEmpty())
        clstrResult = clstrText;
}

// The reader's text of a failed look-up; a row that is not there leaves it empty, and is then
// reported like a row that does not decode.
QString readerError(CSQLget *pclReader, const QString &clstrMissing)
{
    const QString clstrText = pclReader->clstrLastError;
    // Cleared after reading so the next failed look-up does not find this text and report it a
    // second time.
    pclReader->clstrLastError.clear();
    return clstrText.isEmpty() ? clstrMissing : clstrText;
}
}

// Reloads the location list; when no location is selected yet, it selects the first listed one and
// opens the time tree at the end of that location's data range.
void COndaroViewerDoc::UpdateAllListViews()
{
    if (!pclGet)
        return;
    // Stays 0 when a location is already selected or the list is empty; the method then ends after
    // the model refresh.
    uint32_t ulFirst = 0;
    {
        // Only the list query runs under the lock; Location_NewSelected and Location_GetTimeRange
        // below take clMutex themselves, so they are called after this scope ends.
        QMutexLocker clLock(&clMutex);
        pclGet->GetList_Location(&clListLocation);
        if (ulSelectedLocation == 0 && !clListLocation.isEmpty())
            ulFirst = clListLocation.first().LocationNr;
    }
    pclModelLocation->UpdateFullList();
    if (ulFirst == 0)
        return;
    // The document switches to the location first, and only then does the view mark its row.
    Location_NewSelected(ulFirst);
    emit Location_SetSelection(ulFirst);
    QDateTime clFirst, clLast;
    // The last data time picks the top-level item that is opened; level 0 loads the items below it
    // through UpdateMonth.
    Location_GetTimeRange(&clFirst, &clLast);
    if (clLast.isValid()) {
        emit LocationTime_SetSelection(clLast, 0);
        LocationTime_LoadLevel(clLast, 0);
    }
}

// Both outputs are invalid when there is no reader, the selected location is not in the list, or
// either stored time is negative.
void COndaroViewerDoc::Location_GetTimeRange(QDateTime *pclFirst, QDateTime *pclLast)
{
    *pclFirst = QDateTime();
    *pclLast = QDateTime();
    const uint32_t ulLocation = ulSelectedLocation;
    QMutexLocker clLock(&clMutex);
    if (!pclGet)
        return;
    // The list is queried again, so the range reflects the database at this call rather than at
    // the last UpdateAllListViews.
    pclGet->GetList_Location(&clListLocation);
    for (const StructLocationList &stRow : qAsConst(clListLocation))
        if (stRow.LocationNr == ulLocation) {
            // A time beyond any date stays invalid.
            if (stRow.LocationDataStart >= 0 && stRow.LocationDataEnd >= 0) {
                *pclFirst = TimeUtc(stRow.LocationDataStart);
                *pclLast = TimeUtc(stRow.LocationDataEnd);
            }
            // The first row with the matching number ends the search, whether or not its times
            // were usable.
            return;
        }
}

// Item roles of the location and time models: the time (UTC), the key (location number, or
// the time tree level) and the measurement row of a measurement item.
enum : int { RoleTime = Qt::UserRole, RoleKey = Qt::UserRole + 1, RoleMeasurement = Qt::UserRole + 2 };

// Slot for the location view's current row: it turns the row into a location number and switches
// only when that number differs from the selected one.
void COndaroViewerDoc::Location_NewSelected(const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    if (!current.isValid())
        return;
    // A click in any column of a row stands for the row's first column.
    const QModelIndex clFirst = current.column() == 0 ? current : current.sibling(current.row(), 0);
    // Location items carry their number in RoleKey; an item without it gives an invalid QVariant
    // and the click is ignored.
    const QVariant clValue = clFirst.data(RoleKey);
    bool bOk = false;
    const uint ulNumber = clValue.toUInt(&bOk);
    // Clicking the row that is already selected does not reload the lists or clear the measurement
    // view.
    if (clValue.isValid() && bOk && ulNumber != ulSelectedLocation)
        Location_NewSelected(ulNumber);
}

// Slot for the time tree: the time, level and measurement row of the clicked row's first column
// decide what LocationTime_LoadLevel loads and shows.
void COndaroViewerDoc::LocationTime_NewSelected(const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    if (!current.isValid())
        return;
    const QModelIndex clFirst = current.column() == 0 ? current : current.sibling(current.row(), 0);
    const QVariant clTime = clFirst.data(RoleTime);
    const QVariant clLevel = clFirst.data(RoleKey);
    // Empty for items that are not measurements; LocationTime_LoadLevel shows a measurement only
    // when these bytes have the size of StructSqlMeasureItemNoBlob.
    const QByteArray clItem = clFirst.data(RoleMeasurement).toByteArray();
    bool bOk = false;
    const int lLevel = clLevel.toInt(&bOk);
    // A click is dropped when the time is missing or invalid or the level is not a non-negative
    // integer, for example a level of -1.
    if (!clTime.isValid() || !clLevel.isValid() || !bOk || !clTime.toDateTime().isValid() || lLevel < 0)
        return;
    // Converted to UTC because LocationTime_LoadLevel passes the time on as seconds since the
    // epoch.
    LocationTime_LoadLevel(clTime.toDateTime().toUTC(), uint32_t(lLevel), &clItem);
}

void COndaroViewerDoc::Location_NewSelected(unsigned int ulLocationNr)
{
    // Set before the query, so it already holds the new number when the query fails and the method
    // returns early.
    ulSelectedLocation = ulLocationNr;
    {
        QMutexLocker clLock(&clMutex);
        // Query level 0 with time 0 fills clListTime[0], the top of the time tree;
        // LocationTime_LoadLevel later fills clListTime[level + 1].
        if (!pclGet || !pclGet->GetList_HistogramTime(&clListTime[0], 0, 0, ulLocationNr))
            return;
    }
    // The event and record loads each report their own error, and a failure in one does not stop
    // the other; rows that did decode are kept.
    QString clstrError = Raw_EventList_LoadAssigned(ulLocationNr);
    if (!clstrError.isEmpty())
        Prompt()->critical(tr("Error"), clstrError);
    clstrError = Raw_RecordList_LoadAssigned(ulLocationNr);
    if (!clstrError.isEmpty())
        Prompt()->critical(tr("Error"), clstrError);
    // The tree is rebuilt from clListTime[0], and the measurement view and tool are cleared
    // because they showed the previous location.
    pclModelLocationTime->UpdateYears(true);
    LocationTime_ViewMeasurement(nullptr);
    Measurement_Tool_Clear();
    emit LocationTime_UpdateRecordCfg();
}

// Each event assignment row is joined with its event config, its optional SDR and its optional
// record assignment; a row whose look-up or decode fails is skipped, and the first error text is
// returned.
QString COndaroViewerDoc::Raw_EventList_LoadAssigned(uint32_t ulLocationNr)
{
    QString clstrResult;
    {
        QMutexLocker clLock(&clMutex);
        // Both lists are emptied first, so an early return leaves them empty rather than holding
        // the previous location's events.
        clListDatabaseEvents.clear();
        clListLocalEvents.clear();
        if (!pclGet)
            return tr("Out of memory!");
        QList<StructSqlAssignEventItem> clRows;
        // With an empty fallback, a failed list query that left no reader text returns an empty
        // string, which Location_NewSelected treats as no error.
        if (!pclGet->GetList_AssignEvent(&clRows, ulLocationNr))
            return readerError(pclGet, QString());
        // One decode buffer serves every blob; each decoded part is copied into stEntry before the
        // next decode zeroes the buffer.
        StructMonitorRecord stRecord;
        for (const StructSqlAssignEventItem &stRow : qAsConst(clRows)) {
            StructEventList stEntry;
            std::memset(&stEntry, 0, sizeof stEntry);
            if (!decodeBlob(stRow.AssignEventData, MonitorRecord_AssignEvent, &stRecord)) {
                keepFirst(clstrResult, tr("Event assign data corrupt!"));
                continue;
            }
            stEntry.AssignEvent = stRecord.AssignEvent;
            StructSqlEventCfgItem stEventCfg;
            if (!pclGet->GetData_EventCfg(stRow.EventCfgNr, &stEventCfg)) {
                keepFirst(clstrResult, readerError(pclGet, tr("Event config data corrupt!")));
                continue;
            }
            if (!decodeBlob(stEventCfg.EventCfgettings, MonitorRecord_EventCfg, &stRecord)) {
                keepFirst(clstrResult, tr("Event config data corrupt!"));
                continue;
            }
            stEntry.EventCfg = stRecord.EventCfg;
            StructSqlSdrItem stSdr;
            // An SdrNr of 0 means the row names no SDR of its own.
            if (stRow.SdrNr != 0) {
                if (!pclGet->GetData_Sdr(stRow.SdrNr, &stSdr)) {
                    keepFirst(clstrResult, readerError(pclGet, tr("SDR data corrupt!")));
                    continue;
                }
                if (!decodeBlob(stSdr.SdrData, MonitorRecord_SdrInfo, &stRecord)) {
                    keepFirst(clstrResult, tr("SDR data corrupt!"));
                    continue;
                }
                stEntry.SdrInfo = stRecord.SdrInfo;
                stEntry.BindFlags |= EventBind_Sdr;
            }
            // With a record assignment, the SDR named by that assignment replaces any SDR set
            // above. For example, a row with SdrNr 3 and AssignRecordNr 7 ends with the SDR that
            // assignment 7 names, and both bind flags set.
            if (stRow.AssignRecordNr != 0) {
                StructSqlAssignRecordItem stAssign;
                if (!pclGet->GetData_AssignRecord(stRow.AssignRecordNr, &stAssign)) {
                    keepFirst(clstrResult, readerError(pclGet, tr("Assign Event data corrupt!")));
                    continue;
                }
                if (!decodeBlob(stAssign.AssignRecordData, MonitorRecord_AssignRecord, &stRecord)) {
                    keepFirst(clstrResult, tr("Assign Event data corrupt!"));
                    continue;
                }
                stEntry.AssignRecord = stRecord.AssignRecord;
                if (!pclGet->GetData_Sdr(stEntry.AssignRecord.SdrNr, &stSdr)) {
                    keepFirst(clstrResult, readerError(pclGet, tr("SDR data corrupt!")));
                    continue;
                }
                if (!decodeBlob(stSdr.SdrData, MonitorRecord_SdrInfo, &stRecord)) {
                    keepFirst(clstrResult, tr("SDR data corrupt!"));
                    continue;
                }
                stEntry.SdrInfo = stRecord.SdrInfo;
                StructSqlRecordCfgItem stRecordCfg;
                if (!pclGet->GetData_RecordCfg(stEntry.AssignRecord.RecordCfgNr, &stRecordCfg)) {
                    keepFirst(clstrResult, readerError(pclGet, tr("Event data corrupt!")));
                    continue;
                }
                if (!decodeBlob(stRecordCfg.RecordCfgSettings, MonitorRecord_RecordCfg, &stRecord)) {
                    keepFirst(clstrResult, tr("Event data corrupt!"));
                    continue;
                }
                stEntry.RecordCfg = stRecord.RecordCfg;
                stEntry.BindFlags |= EventBind_Sdr | EventBind_Job;
            }
            // An entry is appended only when every part it names has been read and decoded.
            clListDatabaseEvents.append(stEntry);
        }
    }
    // Runs after the lock scope ends. When the settings hold no count for this location, the
    // database list becomes the local list; a stored count of 0 keeps an empty local list.
    if (!LocalEvents_Load(ulLocationNr, pclSettings))
        clListLocalEvents = clListDatabaseEvents;
    Raw_EventList_BuildLocalAssigned();
    return clstrResult;
}

QString COndaroViewerDoc::Raw_RecordList_LoadAssigned(uint32_t ulLocationNr)
{
    QString clstrResult;
    // Held for the whole method, including every per-row look-up.
    QMutexLocker clLock(&clMutex);
    clListAssignedRecords.clear();
    if (!pclGet)
        return tr("Out of memory!");
    QList<StructSqlAssignRecordItem> clRows;
    if (!pclGet->GetList_AssignRecord(&clRows, ulLocationNr))
        return readerError(pclGet, QString());
    StructMonitorRecord stRecord;
    for (const StructSqlAssignRecordItem &stRow : qAsConst(clRows)) {
        StructAssignRecordInfo stEntry;
        std::memset(&stEntry, 0, sizeof stEntry);
        if (!decodeBlob(stRow.AssignRecordData, MonitorRecord_AssignRecord, &stRecord)) {
            keepFirst(clstrResult, tr("Record assign data corrupt!"));
            continue;
        }
        stEntry.AssignRecord = stRecord.AssignRecord;
        StructSqlRecordCfgItem stRecordCfg;
        if (!pclGet->GetData_RecordCfg(stEntry.AssignRecord.RecordCfgNr, &stRecordCfg)) {
            keepFirst(clstrResult, readerError(pclGet, tr("Event data corrupt!")));
            continue;
        }
        if (!decodeBlob(stRecordCfg.RecordCfgSettings, MonitorRecord_RecordCfg, &stRecord)) {
            keepFirst(clstrResult, tr("Event data corrupt!"));
            continue;
        }
        stEntry.RecordCfg = stRecord.RecordCfg;
        StructSqlSdrItem stSdr;
        if (!pclGet->GetData_Sdr(stEntry.AssignRecord.SdrNr, &stSdr)) {
            keepFirst(clstrResult, readerError(pclGet, tr("SDR data corrupt!")));
            continue;
        }
        if (!decodeBlob(stSdr.SdrData, MonitorRecord_SdrInfo, &stRecord)) {
            keepFirst(clstrResult, tr("SDR data corrupt!"));
            continue;
        }
        stEntry.SdrInfo = stRecord.SdrInfo;
        clListAssignedRecords.append(stEntry);
    }
    return clstrResult;
}

bool COndaroViewerDoc::LocalEvents_Save(uint32_t ulLocationNr, QSettings *pclStore)
{
    if (!pclStore)
        return false;
    // Entries go into the group LocationEvents_<n> as subgroups Event_0, Event_1 and so on, with
    // NumberOfEvents giving their count.
    pclStore->beginGroup(QStringLiteral("LocationEvents_%1").arg(ulLocationNr));
    // The old count is read before it is overwritten, so surplus subgroups can be removed below;
    // an old count of 5 and a new one of 3 removes Event_3 and Event_4.
    const int lOld = pclStore->value(QStringLiteral("NumberOfEvents"), 0).toInt();
    const int lCount = clListLocalEvents.size();
    pclStore->setValue(QStringLiteral("NumberOfEvents"), lCount);
    for (int i = 0; i < lCount; ++i) {
        const StructEventList &stEvent = clListLocalEvents.at(i);
        pclStore->beginGroup(QStringLiteral("Event_%1").arg(i));
        pclStore->setValue(QStringLiteral("State"), int(stEvent.State));
        pclStore->setValue(QStringLiteral("Flags"), int(stEvent.BindFlags));
        pclStore->setValue(QStringLiteral("EventCfg"), image(stEvent.EventCfg));
        pclStore->setValue(QStringLiteral("EventAssign"), image(stEvent.AssignEvent));
        // A blob whose bind flag is not set is removed, so a subgroup reused by another entry
        // keeps no blob from the entry saved there before.
        if (stEvent.BindFlags & EventBind_Sdr)
            pclStore->setValue(QStringLiteral("SdrInfo"), image(stEvent.SdrInfo));
        else
            pclStore->remove(QStringLiteral("SdrInfo"));
        if (stEvent.BindFlags & EventBind_Job) {
            pclStore->setValue(QStringLiteral("RecordCfg"), image(stEvent.RecordCfg));
            pclStore->setValue(QStringLiteral("AssignRecord"), image(stEvent.AssignRecord));
        } else {
            pclStore->remove(QStringLiteral("RecordCfg"));
            pclStore->remove(QStringLiteral("AssignRecord"));
        }
        pclStore->endGroup();
    }
    for (int i = lCount; i < lOld; ++i)
        pclStore->remove(QStringLiteral("Event_%1").arg(i));
    pclStore->endGroup();
    // Writes the changes to storage now rather than at a time QSettings chooses.
    pclStore->sync();
    return true;
}

// Returns true only when a count was stored, even a count of 0; false tells
// Raw_EventList_LoadAssigned that nothing is stored for this location.
bool COndaroViewerDoc::LocalEvents_Load(uint32_t ulLocationNr, QSettings *pclStore)
{
    clListLocalEvents.clear();
    if (!pclStore)
        return false;
    pclStore->beginGroup(QStringLiteral("LocationEvents_%1").arg(ulLocationNr));
    bool bOk = false;
    // The default of -1 marks a missing key; a value that does not convert is also taken as -1, so
    // the loop does not run and false is returned.
    int lCount = pclStore->value(QStringLiteral("NumberOfEvents"), -1).toInt(&bOk);
    if (!bOk)
        lCount = -1;
    for (int i = 0; i < lCount; ++i) {
        pclStore->beginGroup(QStringLiteral("Event_%1").arg(i));
        StructEventList stEvent;
        std::memset(&stEvent, 0, sizeof stEvent);
        bool bState = false, bFlags = false;
        stEvent.State = uint8_t(pclStore->value(QStringLiteral("State")).toInt(&bState));
        stEvent.BindFlags = uint8_t(pclStore->value(QStringLiteral("Flags")).toInt(&bFlags));
        // An entry is kept only when State and Flags convert and every blob its flags require has
        // exactly its struct's size. A dropped entry does not stop the later ones, so the list can
        // be shorter than the stored count.
        bool bValid = bState && bFlags && fromImage(pclStore->value(QStringLiteral("EventCfg")), &stEvent.EventCfg)
                      && fromImage(pclStore->value(QStringLiteral("EventAssign")), &stEvent.AssignEvent);
        if (bValid && (stEvent.BindFlags & EventBind_Sdr))
            bValid = fromImage(pclStore->value(QStringLiteral("SdrInfo")), &stEvent.SdrInfo);
        if (bValid && (stEvent.BindFlags & EventBind_Job))
            bValid = fromImage(pclStore->value(QStringLiteral("RecordCfg")), &stEvent.RecordCfg)
                     && fromImage(pclStore->value(QStringLiteral("AssignRecord")), &stEvent.AssignRecord);
        if (bValid)
            clListLocalEvents.append(stEvent);
        pclStore->endGroup();
    }
    pclStore->endGroup();
    return lCount >= 0;
}

// Groups the local events by record assignment. The first pass puts each event with the Job flag
// into the group of its AssignRecordNr. The second pass adds each event whose flags are exactly
// the SDR flag to every group with the same SDR number.
void COndaroViewerDoc::Raw_EventList_BuildLocalAssigned()
{
    clListEventGroups.clear();
    for (const StructEventList &stEvent : qAsConst(clListLocalEvents)) {
        if (!(stEvent.BindFlags & EventBind_Job))
            continue;
        int lGroup = 0;
        // A linear search, so the groups keep the order in which their assignment numbers first
        // appear in clListLocalEvents.
        while (lGroup < clListEventGroups.size()
               && clListEventGroups.at(lGroup).AssignRecordNr != stEvent.AssignRecord.AssignRecordNr)
            ++lGroup;
        if (lGroup == clListEventGroups.size())
            clListEventGroups.append({stEvent.AssignRecord.SdrNr, stEvent.AssignRecord.AssignRecordNr, {}});
        clListEventGroups[lGroup].EventList.append(stEvent);
        qDebug() << "Local event" << stEvent.RecordCfg.RecordCfgName << "position"
                 << clListEventGroups.at(lGroup).EventList.size();
    }
    for (const StructEventList &stEvent : qAsConst(clListLocalEvents)) {
        // This is an exact comparison: events that also carry the Job flag were placed in the
        // first pass, and events with no flags are skipped.
        if (stEvent.BindFlags != EventBind_Sdr)
            continue;
        for (StructAssignRecordEvents &stGroup : clListEventGroups)
            if (stGroup.SdrNr == stEvent.AssignRecord.SdrNr)
                stGroup.EventList.append(stEvent);
    }
}

// Fills the three outputs in the order assignment, SDR, record config and returns an empty string
// on success; on the first failure it returns that error, and the outputs written before it keep
// their new values.
QString COndaroViewerDoc::Get_AssignRecord_Configuration(uint32_t ulAssignRecordNr, StructAssignRecord *pstAssignRecord,
                                                         StructRecordCfg *pstRecordCfg, StructSdrInfo *pstSdrInfo)
{
    QMutexLocker clLock(&clMutex);
    if (!pclGet)
        return tr("Out of memory!");
    StructMonitorRecord stRecord;
    StructSqlAssignRecordItem stAssign;
    if (!pclGet->GetData_AssignRecord(ulAssignRecordNr, &stAssign))
        return readerError(pclGet, tr("Assign record data corrupt!"));
    if (!decodeBlob(stAssign.AssignRecordData, MonitorRecord_AssignRecord, &stRecord))
        return tr("Assign record data corrupt!");
    *pstAssignRecord = stRecord.AssignRecord;
    StructSqlSdrItem stSdr;
    if (!pclGet->GetData_Sdr(pstAssignRecord->SdrNr, &stSdr))
        return readerError(pclGet, tr("SDR data corrupt!"));
    if (!decodeBlob(stSdr.SdrData, MonitorRecord_SdrInfo, &stRecord))
        return tr("SDR data corrupt!");
    *pstSdrInfo = stRecord.SdrInfo;
    StructSqlRecordCfgItem stRecordCfg;
    if (!pclGet->GetData_RecordCfg(pstAssignRecord->RecordCfgNr, &stRecordCfg))
        return readerError(pclGet, tr("Record config data corrupt!"));
    if (!decodeBlob(stRecordCfg.RecordCfgSettings, MonitorRecord_RecordCfg, &stRecord))
        return tr("Record config data corrupt!");
    *pstRecordCfg = stRecord.RecordCfg;
    return QString();
}

bool COndaroViewerDoc::LocationTime_LoadLevel(const QDateTime &clTime, uint32_t ulLevel, const QByteArray *pclItem)
{
    if (!pclGet)
        return false;
    // Only levels 0 to 5 query by time; other levels may arrive with an invalid time.
    if (ulLevel <= 5 && !clTime.isValid())
        return false;
    bool bForce = false;
    if (ulLevel <= 4) {
        QMutexLocker clLock(&clMutex);
        // Loads the children of the opened item: level 2, for example, fills clListTime[3] with
        // query level 3, and UpdateHour below adds those items.
        if (!pclGet->GetList_HistogramTime(&clListTime[ulLevel + 1], clTime.toSecsSinceEpoch(), uint8_t(ulLevel + 1),
                                           ulSelectedLocation))
            return false;
    } else if (ulLevel == 5) {
        QMutexLocker clLock(&clMutex);
        // Level 5 loads the measurements of that second into their own list, and UpdateMeasurement
        // below adds them to the model.
        if (!pclGet->GetList_Measurement(&clListSecondMeasurements, clTime.toSecsSinceEpoch(), ulSelectedLocation))
            return false;
    }
    // The time model adds the loaded level's items below the opened one (the lock is released).
    switch (ulLevel) {
    case 0:
        pclModelLocationTime->UpdateMonth(true);
        break;
    case 1:
        pclModelLocationTime->UpdateDay(true);
        break;
    case 2:
        pclModelLocationTime->UpdateHour(true);
        break;
    case 3:
        pclModelLocationTime->UpdateMinute(true);
        break;
    case 4:
        pclModelLocationTime->UpdateSecond(true);
        break;
    case 5:
        pclModelLocationTime->UpdateMeasurement(clTime);
        break;
    default:
        break;
    }
    if (ulLevel >= 100 && ulLevel <= 163) {
        // Levels from 100 to 163 load nothing; level 100 gives false and 101 to 163 give true, and
        // any other level leaves bForce false.
        bForce = ulLevel != 100;
    }
    // The bytes are a copied StructSqlMeasureItemNoBlob; any other size, such as the empty array
    // of a non-measurement item, shows nothing.
    if (pclItem && pclItem->size() == int(sizeof(StructSqlMeasureItemNoBlob))) {
        StructSqlMeasureItemNoBlob stItem;
        std::memcpy(&stItem, pclItem->constData(), sizeof stItem);
        LocationTime_ViewMeasurement(&stItem, bForce);
    }
    // Column 0 is widened to fit the items that were just added.
    emit LocationTime_resizeColumnToContents(0);
    return true;
}

// Export of one location's configuration from the document's lists: the location choice and the
// file name are asked through the prompt; the writing is QOndaroExport2File's.
#include "appsupport/prompt.h"
#include "qondaroconfigdoc.h"
#include "qondaroexport2file.h"

#include <QMutexLocker>

// Returns a text for the caller to show: a fixed message when there is no device row to offer or
// the chosen text matches no entry, empty when the user cancels a prompt, and otherwise the result
// of ExportLocation. A locationNr of 0 offers every location that has devices.
QString QOndaroConfigDoc::ExportToFile(uint32_t locationNr, const QString &fileName)
{
    QOndaroExport2File exporter;
    // The exporter is given the document's list pointers, so it reads the lists themselves; the
    // lock taken at the end keeps them steady while it writes.
    exporter.pListRecordCfg = m_pListRecordCfg;
    exporter.pListAssignRecord = m_pListAssignRecord;
    exporter.pListDeviceSdr = m_pListDeviceSdr;
    exporter.pListEventCfg = m_pListEventCfg;
    exporter.pListAssignEvent = m_pListAssignEvent;
    exporter.pListUnreadable = &m_ListUnreadable;

    // Locations by number: two locations of the same name stay apart.
    struct Entry {
        uint32_t LocationNr;
        QString Name;
        uint32_t Jobs;
        uint32_t Receivers;
        QString Text;
    };
    QList<Entry> entries;
    {
        QMutexLocker lock(&m_Mutex);
        // Each device row adds to its location's entry: Jobs counts the assigned records with its
        // location and SDR number, and Receivers counts the SDRs that have at least one. Example:
        // SDRs with 3 and 0 jobs at location 5 give Jobs 3 and Receivers 1.
        for (const StructSqlDeviceSdrItem &b : *m_pListDeviceSdr) {
            if (locationNr != 0 && b.LocationNr != locationNr)
                continue;
            uint32_t count = 0;
            for (const StructSqlAssignRecordItem &job : *m_pListAssignRecord)
                if (job.LocationNr == b.LocationNr && job.SdrNr == b.SdrNr)
                    ++count;
            bool merged = false;
            for (Entry &e : entries)
                if (e.LocationNr == b.LocationNr) {
                    e.Jobs += count;
                    if (count > 0)
                        ++e.Receivers;
                    merged = true;
                    break;
                }
            if (!merged)
                entries << Entry{b.LocationNr, b.LocationName, count, count > 0 ? 1u : 0u, QString()};
        }
    }
    if (entries.isEmpty())
        return tr("No imported device configuration for exporting settings!");
    QStringList texts;
    for (Entry &e : entries) {
        e.Text = e.Jobs ? tr("%1 <= %2 job's on %3 SDRs").arg(e.Name).arg(e.Jobs).arg(e.Receivers)
                        : tr("%1 <= No jobs").arg(e.Name);
        // Two locations of one name are told apart by their number.
        if (texts.contains(e.Text))
            e.Text += QStringLiteral(" [%1]").arg(e.LocationNr);
        texts << e.Text;
    }
    uint32_t chosenNr = 0;
    // A given location number that matched is exported without a question.
    if (locationNr != 0 && entries.size() == 1) {
        chosenNr = entries.first().LocationNr;
    } else {
        QString chosen;
        if (!Raw_Prompt()->choose(tr("Export location"),
                                  tr("Select the location where all recordings and events should be exported:"),
                                  texts, &chosen))
            return QString();
        // The chosen text is mapped back to its number; the number suffix added above keeps the
        // texts unique.
        for (const Entry &e : entries)
            if (e.Text == chosen)
                chosenNr = e.LocationNr;
        if (chosenNr == 0)
            return tr("Error can not find location!");
    }
    QString file = fileName;
    if (file.isEmpty()) {
        file = Raw_Prompt()->saveFileName(tr("Choose configure filename"), QString(),
                                          tr("%1 (*.%1);;All (*.*)").arg(QStringLiteral("velcfg")));
        if (file.isEmpty())
            return QString();
    }
    QMutexLocker lock(&m_Mutex);
    return exporter.ExportLocation(file, chosenNr);
}

// The page "New assignment": the record page and the event page with their summaries, and the
// building of new record and event jobs.
#include "qwidgetassignconfig.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPalette>
#include <QSlider>
#include <QTextEdit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common_widgets/qdlgeventcfg.h"
#include "qdialog/qdlgrecordcfg.h"
#include "qondaroconfigdoc.h"

namespace {
// Wall-clock seconds since the epoch; each add method reads it once, so a job's AddTime and its
// aligned StartTime or Reference come from the same instant.
int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }
}

// Type 1 shows the priority row only for a non-zero priority, and new jobs pass 0, so a new
// continuous job has its priority row hidden and is added with priority 0. Type 3 shows the
// priority, modulo and offset rows (Ctl_PriorityLabel through Ctl_Offset). Any other type shows
// only the priority row.
void QWidgetAssignConfig::Raw_Show_RunTypeRows(unsigned uRunType, int lPriority)
{
    if (uRunType == 1) {
        Raw_Show(Ctl_PriorityLabel, Ctl_Priority, lPriority != 0);
        Raw_Show(Ctl_ModuloLabel, Ctl_Offset, false);
    } else if (uRunType == 3) {
        Raw_Show(Ctl_PriorityLabel, Ctl_Offset, true);
    } else {
        Raw_Show(Ctl_PriorityLabel, Ctl_Priority, true);
        Raw_Show(Ctl_ModuloLabel, Ctl_Offset, false);
    }
}

// Type 1 shows the moving period row and type 2 the fixed period row; both also show the
// minimum-count row. Type 0 or any other value hides all three rows.
void QWidgetAssignConfig::Raw_Show_CollectTypeRows(unsigned uType)
{
    Raw_Show(Ctl_PeriodLabel, Ctl_Period, uType == 1);
    Raw_Show(Ctl_EventModuloLabel, Ctl_EventModulo, uType == 2);
    Raw_Show(Ctl_MinNumberLabel, Ctl_MinNumber, uType == 1 || uType == 2);
}

// ---- record page ---------------------------------------------------------------------------------

void QWidgetAssignConfig::Raw_Redraw_RecordPage()
{
    // Setting slider ranges, values and the combo index below can emit change signals. If those
    // signals lead back here, the flag makes the nested call return at once, so the page is never
    // rebuilt halfway through a rebuild.
    m_Normal = QApplication::palette().color(QPalette::Text);
    if (m_bBuilding)
        return;
    m_bBuilding = true;
    // The cast result is used without a null check, so the form must already be built.
    auto *desc = qobject_cast<QTextEdit *>(Control(Ctl_Description));
    desc->clear();
    desc->setTextColor(m_Normal);

    bool error = false;
    // The SDR, config and job copies are zeroed so that any part that is missing or fails to
    // decode reads as number 0. The checks further down treat number 0 as "not chosen".
    auto rec = std::make_unique<StructMonitorRecord>();
    auto sdr = std::make_unique<StructSdrInfo>();
    auto cfg = std::make_unique<StructRecordCfg>();
    auto job = std::make_unique<StructAssignRecord>();
    std::memset(sdr.get(), 0, sizeof(*sdr));
    std::memset(cfg.get(), 0, sizeof(*cfg));
    std::memset(job.get(), 0, sizeof(*job));

    // The binding's description is appended even when its SDR data fails to decode; the failure
    // only sets the error flag.
    if (m_stDeviceSdr.DeviceSdrNr) {
        if (Raw_Decode(m_stDeviceSdr.SdrData, MonitorRecord_SdrInfo, *rec))
            *sdr = rec->SdrInfo;
        else
            error = true;
        Raw_Append(Raw_Text_DeviceSdr(m_stDeviceSdr));
    }
    bool fit = false;
    if (m_stRecordCfg.RecordCfgNr) {
        // A config that fails to decode has its number cleared in the member itself. From then on
        // the page treats it as unselected, and it is not decoded again until a new one is set.
        if (!Raw_Decode(m_stRecordCfg.RecordCfgSettings, MonitorRecord_RecordCfg, *rec)) {
            m_stRecordCfg.RecordCfgNr = 0;
            error = true;
        } else {
            *cfg = rec->RecordCfg;
            QString text;
            // With no decoded SDR the fit check gets null. When no device description was printed
            // above, the check text is prefixed with a separator.
            fit = QDlgRecordCfg::Raw_Check_SdrFit(*cfg, sdr->SdrNr ? sdr.get() : nullptr, text);
            if (!m_stDeviceSdr.DeviceSdrNr)
                text = m_clSeparator + QLatin1Char('\n') + text;
            if (!fit) {
                error = true;
                Raw_AppendError(text);
            } else {
                Raw_Append(text);
            }
            Raw_Append(m_clSeparator);
        }
    }
    if (m_stAssignRecord.AssignRecordNr) {
        // A stored job that fails to decode is dropped the same way as a bad config. A decoded one
        // shows its creation time in UTC.
        if (!Raw_Decode(m_stAssignRecord.AssignRecordData, MonitorRecord_AssignRecord, *rec)) {
            m_stAssignRecord.AssignRecordNr = 0;
            error = true;
        } else {
            *job = rec->AssignRecord;
            Raw_Append(tr("Assignment created: %1\n")
                           .arg(QDateTime::fromSecsSinceEpoch(job->AddTime, Qt::UTC)
                                    .toString(tr("yyyy-MM-dd hh:mm:ss"))) +
                       m_clSeparator);
        }
    }

    // Whether the job already exists depends on the decoded job, not on the member number. An
    // undecodable job therefore leaves the page in "new job" mode.
    const bool existing = job->AssignRecordNr != 0;
    // The job controls appear only when a config and an SDR both decoded and the config fits that
    // SDR.
    if (m_stRecordCfg.RecordCfgNr && sdr->SdrNr && fit) {
        // controls
        Raw_Show(Ctl_GainLabel, Ctl_Offset, true);
        // If either gain bound equals -32768, the gain row is hidden and the summary prints no
        // gain or noise lines.
        const bool gainControl = sdr->GainLow != -32768 && sdr->GainHigh != -32768;
        if (!gainControl) {
            Raw_Show(Ctl_GainLabel, Ctl_Gain, false);
        } else {
            // The gain table is kept for the dB lookup in the summary. The slider value is read
            // before setRange so the operator's pick survives a rebuild (clamped by the new
            // range). An existing job shows its stored gain instead.
            std::memcpy(m_acGainTable, sdr->GainTable, sizeof(m_acGainTable));
            auto *s = qobject_cast<QSlider *>(Control(Ctl_Gain));
            int64_t v = 0;
            Raw_GetValue(Ctl_Gain, v);
            s->setRange(sdr->GainLow, sdr->GainHigh);
            Raw_SetValue(Ctl_Gain, existing ? job->SdrGain : v);
        }
        // Receiver and stream sliders are 1-based, while the job stores 0-based indexes. For
        // example, ReceiverCount 4 gives the range 1..4, and a stored receiver 0 appears as 1. A
        // count below 2 hides the row, since there is nothing to choose.
        auto counted = [&](int label, int ctl, uint8_t count, uint8_t stored) {
            if (count < 2) {
                Raw_Show(label, ctl, false);
                return;
            }
            int64_t v = 1;
            Raw_GetValue(ctl, v);
            qobject_cast<QSlider *>(Control(ctl))->setRange(1, count);
            Raw_SetValue(ctl, existing ? int64_t(stored) + 1 : v);
        };
        counted(Ctl_ReceiverLabel, Ctl_Receiver, sdr->ReceiverCount, job->SdrReceiver);
        counted(Ctl_StreamLabel, Ctl_Stream, sdr->StreamCount, job->SdrStream);
        unsigned runType = 1;
        // An existing job is shown read-only: its stored values are filled in and every control is
        // disabled. An unknown stored run type sets the error flag.
        if (existing) {
            auto *combo = qobject_cast<QComboBox *>(Control(Ctl_RunType));
            const int idx = combo->findData(int(job->RunType));
            if (idx >= 0)
                combo->setCurrentIndex(idx);
            runType = job->RunType;
            int priority = job->Priority;
            if (runType == 1 || runType == 2) {
                Raw_SetValue(Ctl_Priority, priority);
            } else if (runType == 3) {
                Raw_SetValue(Ctl_Priority, priority);
                // The offset is StartTime modulo the period, folded into 0..period-1 even for a
                // negative StartTime. For example, StartTime -5 with period 60 gives ((-5 % 60) +
                // 60) % 60 = 55. The period is raised to at least 1 so the modulo never divides by
                // zero.
                const int64_t period = job->Period < 1 ? 1 : job->Period;
                Raw_SetValue(Ctl_Modulo, job->Period);
                Raw_SetValue(Ctl_Offset, ((job->StartTime % period) + period) % period);
            } else {
                error = true;
                priority = 0;
            }
            Raw_Show_RunTypeRows(runType, priority);
            Raw_Enable(Ctl_GainLabel, Ctl_Assign, false);
        } else {
            auto *combo = qobject_cast<QComboBox *>(Control(Ctl_RunType));
            bool ok = false;
            // A new job takes its run type from the combo's item data. If there is no current item
            // or its data is not an integer, type 1 is used.
            const int data = combo->currentIndex() >= 0 ? combo->currentData().toInt(&ok) : 0;
            runType = ok ? unsigned(data) : 1u;
            Raw_Show_RunTypeRows(runType, 0);
            Raw_Enable(Ctl_GainLabel, Ctl_Assign, true);
        }

        // summary
        QString summary;
        if (runType == 1) {
            summary += tr("Job                : Run continuously in a loop\n");
        } else if (runType == 2) {
            summary += tr("Job                : Run one time\n");
            // A one-time job is described but flagged as an error, so the assign button stays
            // hidden for it.
            error = true;
        } else if (runType == 3) {
            int64_t period = 0, offset = 0;
            // For example, modulo 3600 allows offsets 0 to 3599. Only the first failing check is
            // reported.
            if (!Raw_GetValue(Ctl_Modulo, period) || period < 1 || period > 86400) {
                error = true;
                Raw_AppendError(tr("Error, Modulo need to be in range from 1 to 86400!"));
            } else if (!Raw_GetValue(Ctl_Offset, offset) || offset < 0 || offset > period - 1) {
                error = true;
                Raw_AppendError(tr("Error, Offset need to be in range from 0 to %1!").arg(period - 1));
            } else {
                summary += tr("Job                : Run periodically once in %1 seconds,\n").arg(period);
                summary += tr("                     with offset of %1 seconds.\n").arg(offset);
            }
        } else {
            error = true;
        }
        int64_t priority = 0;
        if (!Raw_GetValue(Ctl_Priority, priority))
            priority = 0;
        summary += tr("Job priority       : %1 (higher value means higher priority)\n").arg(priority);
        int64_t v = 0;
        // Receiver and stream lines appear only when the SDR has more than one to choose from.
        if (sdr->ReceiverCount > 1 && Raw_GetValue(Ctl_Receiver, v))
            summary += tr("Receiver           : %1\n").arg(v);
        if (sdr->StreamCount > 1 && Raw_GetValue(Ctl_Stream, v))
            summary += tr("Receiver-Stream    : %1\n").arg(v);
        if (gainControl) {
            int64_t g = 0;
            if (!Raw_GetValue(Ctl_Gain, g))
                g = 0;
            // The index is bounds-checked against the 32-entry table before the lookup. Entries at
            // -127 or below print the index without a dB figure.
            if (g >= 0 && g <= 31 && m_acGainTable[g] > -127)
                summary += tr("SDR gain level     : %1 (%2dB)\n").arg(g).arg(int(m_acGainTable[g]));
            else
                summary += tr("SDR gain level     : %1\n").arg(g);
            // The noise level is estimated at the config's center frequency. NoNoiseLevel means
            // the SDR has no noise table, and the line is then left out.
            const int level = Raw_Get_NoiseLevel(*sdr, int64_t(QDlgRecordCfg::Raw_Get_CenterFrequency(*cfg)),
                                                 int16_t(g));
            if (level != NoNoiseLevel)
                summary += tr("Roughly noise level: %1 dBm (SDR dynamic: %2dB)\n").arg(level).arg(sdr->CalibByte);
        }
        summary += m_clSeparator;
        Raw_Append(summary);
        // The event rows, from the collect type through the command, never belong on the record
        // page.
        Raw_Show(Ctl_CollectLabel, Ctl_Command, false);
    } else {
        Raw_Show(Ctl_GainLabel, Ctl_Assign, false);
    }
    // Only a new job with a decoded config and SDR and no error gets the assign button.
    const bool button = !existing && m_stRecordCfg.RecordCfgNr && sdr->SdrNr && !error;
    Raw_Show(Ctl_Line27, Ctl_Assign, button);
    m_bBuilding = false;
}

// Only controls that are currently visible are read; hidden ones contribute 0. Any unreadable
// visible value or run type outside 1..3 ends the method without adding a job and without a
// message.
void QWidgetAssignConfig::Raw_Add_AssignRecord()
{
    const bool visReceiver = Raw_Visible(Ctl_Receiver), visStream = Raw_Visible(Ctl_Stream),
               visGain = Raw_Visible(Ctl_Gain), visPeriod = Raw_Visible(Ctl_Modulo),
               visOffset = Raw_Visible(Ctl_Offset), visPriority = Raw_Visible(Ctl_Priority);
    auto *combo = qobject_cast<QComboBox *>(Control(Ctl_RunType));
    if (!combo)
        return;
    const QVariant data = combo->currentData();
    int64_t receiver = 0, stream = 0, gain = 0, priority = 0, period = 0, offset = 0;
    if ((visReceiver && !Raw_GetValue(Ctl_Receiver, receiver)) || (visStream && !Raw_GetValue(Ctl_Stream, stream)) ||
        (visGain && !Raw_GetValue(Ctl_Gain, gain)) || (visPriority && !Raw_GetValue(Ctl_Priority, priority)) ||
        (visPeriod && !Raw_GetValue(Ctl_Modulo, period)) || (visOffset && !Raw_GetValue(Ctl_Offset, offset)))
        return;
    bool ok = false;
    const int runType = data.toInt(&ok);
    if (!ok || runType < 1 || runType > 3)
        return;
    StructAssignRecord job;
    std::memset(&job, 0, sizeof(job));
    const int64_t now = nowSeconds();
    job.Version = 1;
    job.AddTime = now;
    job.LocationNr = m_stDeviceSdr.LocationNr;
    job.RecordCfgNr = m_stRecordCfg.RecordCfgNr;
    job.SdrNr = m_stDeviceSdr.SdrNr;
    // The 1-based slider values are converted back to the 0-based indexes the job stores.
    job.SdrReceiver = uint8_t(visReceiver ? receiver - 1 : 0);
    job.SdrStream = uint8_t(visStream ? stream - 1 : 0);
    job.SdrGain = int16_t(gain);
    job.RunType = uint8_t(runType);
    job.Priority = uint8_t(priority);
    if (runType == 3) {
        // Only reachable after the checks, but the period is divided by: refuse it here too.
        if (period < 1 || period > 86400 || offset < 0 || offset >= period)
            return;
        // The start is the current time rounded down to a period boundary plus the offset. For
        // example, now 1000, period 300, offset 50 gives 1000 - 100 + 50 = 950.
        job.StartTime = now + offset - (now % period);
        job.Period = period;
    }
    // Without a document nothing is added and nothing is reported. Otherwise a non-empty text
    // returned by the document is shown as a refused addition.
    const QString err = m_pDoc ? m_pDoc->AddAssignRecord(job) : QString();
    if (!err.isEmpty())
        Raw_AddFailed(err);
}

// ---- event page ----------------------------------------------------------------------------------

void QWidgetAssignConfig::Raw_Redraw_EventPage()
{
    // Same palette refresh and re-entry guard as the record page.
    m_Normal = QApplication::palette().color(QPalette::Text);
    if (m_bBuilding)
        return;
    m_bBuilding = true;
    auto *desc = qobject_cast<QTextEdit *>(Control(Ctl_Description));
    desc->clear();
    desc->setTextColor(m_Normal);

    // The visible collect-type rows follow an existing event's type first, then the combo's
    // current type once all checks pass; they stay at 0 (all hidden) otherwise.
    unsigned rowsType = 0;
    bool error = false;
    auto rec = std::make_unique<StructMonitorRecord>();
    auto sdr = std::make_unique<StructSdrInfo>();
    auto cfg = std::make_unique<StructRecordCfg>();
    auto job = std::make_unique<StructAssignRecord>();
    auto ev = std::make_unique<StructAssignEvent>();
    std::memset(sdr.get(), 0, sizeof(*sdr));
    std::memset(cfg.get(), 0, sizeof(*cfg));
    std::memset(job.get(), 0, sizeof(*job));
    std::memset(ev.get(), 0, sizeof(*ev));

    if (m_stDeviceSdr.DeviceSdrNr) {
        if (Raw_Decode(m_stDeviceSdr.SdrData, MonitorRecord_SdrInfo, *rec))
            *sdr = rec->SdrInfo;
        else
            error = true;
        Raw_Append(Raw_Text_DeviceSdr(m_stDeviceSdr));
    } else {
        // Without a device description the page still starts with a separator line.
        Raw_Append(m_clSeparator);
    }
    // An existing event fills the combo, its period and count fields, and the command. strnlen is
    // bounded by the buffer, so an unterminated command is read at most to the buffer's size.
    if (m_stAssignEvent.AssignEventNr) {
        if (!Raw_Decode(m_stAssignEvent.AssignEventData, MonitorRecord_AssignEvent, *rec)) {
            m_stAssignEvent.AssignEventNr = 0;
            error = true;
        } else {
            *ev = rec->AssignEvent;
            rowsType = ev->StartCmdType;
            auto *combo = qobject_cast<QComboBox *>(Control(Ctl_CollectType));
            const int idx = combo->findData(int(ev->StartCmdType));
            if (idx >= 0)
                combo->setCurrentIndex(idx);
            if (ev->StartCmdType == 1) {
                Raw_SetValue(Ctl_Period, ev->StartCmd.Moving.Period);
                Raw_SetValue(Ctl_MinNumber, ev->StartCmd.Moving.Count);
            } else if (ev->StartCmdType == 2) {
                Raw_SetValue(Ctl_EventModulo, ev->StartCmd.Fixed.Period);
                Raw_SetValue(Ctl_MinNumber, ev->StartCmd.Fixed.Count);
            }
            qobject_cast<QLineEdit *>(Control(Ctl_Command))
                ->setText(QString::fromUtf8(ev->CommandLine, int(strnlen(ev->CommandLine, sizeof(ev->CommandLine)))));
        }
    }
    // The record job is only decoded here; it is needed for the assign button condition.
    if (m_stAssignRecord.AssignRecordNr) {
        if (Raw_Decode(m_stAssignRecord.AssignRecordData, MonitorRecord_AssignRecord, *rec)) {
            *job = rec->AssignRecord;
        } else {
            m_stAssignRecord.AssignRecordNr = 0;
            error = true;
        }
    }
    if (m_stRecordCfg.RecordCfgNr) {
        if (!Raw_Decode(m_stRecordCfg.RecordCfgSettings, MonitorRecord_RecordCfg, *rec)) {
            m_stRecordCfg.RecordCfgNr = 0;
            error = true;
        } else {
            *cfg = rec->RecordCfg;
            QString text;
            if (QDlgRecordCfg::Raw_Check_SdrFit(*cfg, sdr->SdrNr ? sdr.get() : nullptr, text)) {
                Raw_Append(text);
            } else {
                error = true;
                Raw_AppendError(text);
            }
        }
    }
    bool ok = false;
    // The event config is checked against the decoded record config, or on its own (null) when no
    // config decoded. ok stays false when there is no event config or it fails to decode.
    if (m_stEventCfg.EventCfgNr) {
        QString text = m_clSeparator + QLatin1Char('\n');
        if (!Raw_Decode(m_stEventCfg.EventCfgettings, MonitorRecord_EventCfg, *rec)) {
            m_stEventCfg.EventCfgNr = 0;
            error = true;
        } else {
            const StructEventCfg event = rec->EventCfg;
            ok = QDlgEventCfg::CheckEventToRecord(event, cfg->RecordCfgNr ? cfg.get() : nullptr, text);
            if (ok) {
                Raw_Append(text);
            } else {
                error = true;
                Raw_AppendError(text);
            }
        }
        Raw_Append(m_clSeparator);
    }
    // The event controls are shown only when both a record job and an event config are selected;
    // otherwise every job control is hidden.
    const bool both = m_stAssignRecord.AssignRecordNr && m_stEventCfg.EventCfgNr;
    if (both)
        Raw_Show(Ctl_CollectLabel, Ctl_Assign, true);
    else
        Raw_Show(Ctl_GainLabel, Ctl_Command, false);

    // The start-command checks run only when the event config passed its check. The first failing
    // rule is reported as the message.
    if (both && ok && !error) {
        QString summary, message;
        auto *combo = qobject_cast<QComboBox *>(Control(Ctl_CollectType));
        const int idx = combo ? combo->currentIndex() : -1;
        if (idx < 0) {
            message = tr("No start commmand type selected!");
        } else {
            bool isInt = false;
            const int type = combo->itemData(idx).toInt(&isInt);
            if (!isInt) {
                message = tr("No start commmand selected");
            } else {
                rowsType = unsigned(type);
                int64_t period = 0, limit = 0;
                if (type == 0) {
                    summary += tr("Execute command every time an event occurs.\n");
                } else if (type == 1 || type == 2) {
                    // Type 1 reads the moving period field and type 2 the fixed period field. Both
                    // types require a period and a count of at least 1.
                    const int field = type == 1 ? Ctl_Period : Ctl_EventModulo;
                    if (!Raw_GetValue(field, period) || period < 1)
                        message = type == 1 ? tr("Need a moving time period from at least 1 second!")
                                            : tr("Need a fixed period from at least 1 second!");
                    else if (!Raw_GetValue(Ctl_MinNumber, limit) || limit < 1)
                        message = tr("Need one or more triggered events!");
                    // The job stores both as 32-bit values: a larger one would be stored wrapped.
                    else if (period > int64_t(UINT32_MAX))
                        message = (type == 1 ? tr("The moving time period can be at most %1 seconds!")
                                             : tr("The fixed period can be at most %1 seconds!"))
                                      .arg(qulonglong(UINT32_MAX));
                    else if (limit > int64_t(UINT32_MAX))
                        message = tr("The number of triggered events can be at most %1!").arg(qulonglong(UINT32_MAX));
                    else if (type == 1)
                        summary += tr("Execute command when an amount of repetitions occur in a moving time "
                                      "period.\n") +
                                   tr("The timing starts after the first event.\n") +
                                   tr("The number of events is counted over the time period of %1 seconds.\n")
                                       .arg(period) +
                                   tr("If the value is above the desired limit of %1 the command is executed.\n")
                                       .arg(limit);
                    else
                        summary += tr("Execute command when an amount of repetitions occur in a fixed time "
                                      "period.\n") +
                                   tr("The time measurement starts fixed every %1 seconds.\n").arg(period) +
                                   tr("The number of events is counted over the time period.\n") +
                                   tr("If the value is above the desired limit of %1 the command is executed.\n")
                                       .arg(limit);
                }
            }
        }
        QString command;
        // The command is checked last: it must be non-empty and at most 511 UTF-8 bytes. Each of
        // these is tested only when no earlier message was set.
        Raw_GetText(Ctl_Command, command);
        if (command.isEmpty() && message.isEmpty())
            message = tr("No execute start commmand is set!");
        else if (message.isEmpty() && command.toUtf8().size() > 511)
            message = tr("The execute command is longer than 511 bytes!");
        if (!message.isEmpty()) {
            error = true;
            Raw_AppendError(message);
            Raw_Append(m_clSeparator);
        } else {
            Raw_Append(summary + m_clSeparator);
        }
    }
    // The record-job rows are always hidden on this page. All controls are disabled while an
    // existing event is shown.
    Raw_Show_CollectTypeRows(rowsType);
    Raw_Show(Ctl_GainLabel, Ctl_Offset, false);
    Raw_Enable(Ctl_GainLabel, Ctl_Assign, m_stAssignEvent.AssignEventNr == 0);
    // The button appears only for a new event with an event config, a decoded record job and no
    // error.
    const bool button = m_stAssignEvent.AssignEventNr == 0 && m_stEventCfg.EventCfgNr && job->AssignRecordNr && !error;
    Raw_Show(Ctl_Line27, Ctl_Assign, button);
    m_bBuilding = false;
}

// As with record jobs, only visible fields are read. Every refusal here returns silently, because
// the summary has already reported it.
void QWidgetAssignConfig::Raw_Add_AssignEvent()
{
    const bool visPeriod = Raw_Visible(Ctl_Period), visFixed = Raw_Visible(Ctl_EventModulo),
               visLimit = Raw_Visible(Ctl_MinNumber);
    auto *combo = qobject_cast<QComboBox *>(Control(Ctl_CollectType));
    if (!combo)
        return;
    const QVariant data = combo->currentData();
    int64_t period = 0, fixed = 0, limit = 0;
    if ((visPeriod && !Raw_GetValue(Ctl_Period, period)) || (visFixed && !Raw_GetValue(Ctl_EventModulo, fixed)) ||
        (visLimit && !Raw_GetValue(Ctl_MinNumber, limit)))
        return;
    if (period > int64_t(UINT32_MAX) || fixed > int64_t(UINT32_MAX) || limit > int64_t(UINT32_MAX))
        return; // refused in the summary; never stored wrapped
    QString command;
    Raw_GetText(Ctl_Command, command);
    bool ok = false;
    const int type = data.toInt(&ok);
    if (!ok)
        return;
    const QByteArray utf8 = command.toUtf8();
    StructAssignEvent ev;
    std::memset(&ev, 0, sizeof(ev));
    // The command must leave at least one byte of the zeroed buffer free, so the stored command
    // line always ends with a zero byte.
    if (utf8.size() > int(sizeof(ev.CommandLine)) - 1)
        return;
    const int64_t now = nowSeconds();
    ev.Version = 1;
    ev.AddTime = now;
    // The location is taken from the chosen record job's binding, not from the device binding.
    ev.LocationNr = m_stAssignRecord.LocationNr;
    ev.EventCfgNr = m_stEventCfg.EventCfgNr;
    ev.AssignRecordNr = m_stAssignRecord.AssignRecordNr;
    ev.StartCmdType = uint8_t(type);
    if (type == 1) {
        ev.StartCmd.Moving.Period = uint32_t(period);
        ev.StartCmd.Moving.Count = uint32_t(limit);
    } else if (type == 2) {
        if (fixed < 1)
            return;
        // The fixed window reference is the current time rounded down to a multiple of the period.
        // For example, now 1000 with period 300 gives 900. A period below 1 is refused first,
        // because it is used as a divisor.
        ev.StartCmd.Fixed.Reference = now - (now % fixed);
        ev.StartCmd.Fixed.Period = uint32_t(fixed);
        ev.StartCmd.Fixed.Count = uint32_t(limit);
    } else if (type != 0) {
        return;
    }
    std::memcpy(ev.CommandLine, utf8.constData(), size_t(utf8.size()));
    // The document's result is handled the same way as for record jobs.
    const QString err = m_pDoc ? m_pDoc->AddAssignEvent(ev) : QString();
    if (!err.isEmpty())
        Raw_AddFailed(err);
}

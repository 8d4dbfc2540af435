#pragma once
// The five list pages of the configuration program: event jobs, record jobs, receiver bindings,
// event configurations and record configurations. Each page shows the document's tree model in
// its own tree view, fills the "Search" and "New/Delete" bars the main window gives it, finds
// the selected row and asks the document to add, delete or export.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "common_files/monitorrecords.h"
#include "sqlclasses/sqlget.h"

class QToolBar;
class QVBoxLayout;
class QOndaroConfigDoc;
class OndaroPrompt;
class QTreeViewConfigList;
class QTreeViewAssignedEvent;
class QTreeViewAssignedRecord;
class QTreeViewDeviceSdr;
class QTreeViewEventCfg;
class QTreeViewRecordCfg;

// What the five pages share: the layout, the tool bars, the prompt and the selected row's key.
class QWidgetConfigListPage : public QWidget
{
    Q_OBJECT

public:
    ~QWidgetConfigListPage() override;
    // kind 0: the search field; kind 1: the page's actions; any other kind: nothing.
    void SetToolBar(QToolBar *bar, int kind);
    QTreeViewConfigList *TreeView() const { return m_pTree; }
    QToolBar *SearchBar() const { return m_pSearchBar; }
    QToolBar *ActionBar() const { return m_pActionBar; }

protected:
    QWidgetConfigListPage(QOndaroConfigDoc *doc, OndaroPrompt *prompt);
    // Puts the tree view into the layout and connects its current row to the document's slot.
    void Raw_Setup(QTreeViewConfigList *tree, void (QOndaroConfigDoc::*newSelected)(const QModelIndex &,
                                                                                     const QModelIndex &));
    virtual void Raw_FillActions(QToolBar *bar) = 0;
    // The key of the selected row (role 257 of column 0); false when none or 0.
    bool Raw_SelectedKey(uint64_t &key) const;
    // Decodes a stored record into the buffer; true when it is one record of this kind.
    bool Raw_Decode(const QByteArray &data, uint8_t kind);
    void Raw_Error(const QString &text);
    void Raw_AddAction(QToolBar *bar, const char *text, const char *tip, const std::function<void()> &slot);

    QOndaroConfigDoc *m_pDoc = nullptr;
    OndaroPrompt *m_pPrompt = nullptr;
    OndaroPrompt *m_pOwnPrompt = nullptr;
    QTreeViewConfigList *m_pTree = nullptr;
    QVBoxLayout *m_pLayout = nullptr;
    StructMonitorRecord *m_pRecord = nullptr;
    QToolBar *m_pSearchBar = nullptr;
    QToolBar *m_pActionBar = nullptr;
};

class QWidgetAssigendEvent : public QWidgetConfigListPage
{
    Q_OBJECT

public:
    explicit QWidgetAssigendEvent(QOndaroConfigDoc *doc, OndaroPrompt *prompt = nullptr);
    StructMonitorRecord *GetSelection();

public slots:
    void Raw_Tool_Delete();
    void Raw_Tool_Export2File();

protected:
    void Raw_FillActions(QToolBar *bar) override;
};

class QWidgetAssigendRecord : public QWidgetConfigListPage
{
    Q_OBJECT

public:
    explicit QWidgetAssigendRecord(QOndaroConfigDoc *doc, OndaroPrompt *prompt = nullptr);
    StructMonitorRecord *GetSelection();

public slots:
    void Raw_Tool_Delete();
    void Raw_Tool_Export2File();

protected:
    void Raw_FillActions(QToolBar *bar) override;
};

class QWidgetDeviceSdr : public QWidgetConfigListPage
{
    Q_OBJECT

public:
    explicit QWidgetDeviceSdr(QOndaroConfigDoc *doc, OndaroPrompt *prompt = nullptr);
    const StructSqlDeviceSdrItem *GetSelection() const;

public slots:
    void Raw_Tool_Delete();

protected:
    void Raw_FillActions(QToolBar *bar) override;
};

class QWidgetEventCfg : public QWidgetConfigListPage
{
    Q_OBJECT

public:
    explicit QWidgetEventCfg(QOndaroConfigDoc *doc, OndaroPrompt *prompt = nullptr);
    StructMonitorRecord *GetSelection();
    bool EditEventCfg(StructEventCfg &eventCfg);
    // The record job last chosen on the "Assigned records" page (0: none).
    uint32_t SelectedAssignRecord() const { return m_ulAssignRecordNr; }

public slots:
    void Raw_Tool_New();
    void Raw_Tool_Clone();
    void Raw_Tool_Delete();

protected:
    void Raw_FillActions(QToolBar *bar) override;

private:
    void Raw_AddLoop(StructEventCfg &eventCfg);
    uint32_t m_ulAssignRecordNr = 0;
};

class QWidgetRecordCfg : public QWidgetConfigListPage
{
    Q_OBJECT

public:
    explicit QWidgetRecordCfg(QOndaroConfigDoc *doc, OndaroPrompt *prompt = nullptr);
    StructMonitorRecord *GetSelection();
    bool EditRecordCfg(StructRecordCfg &recordCfg);
    // The receiver descriptions of the bindings, without repeats of one receiver model.
    static QList<StructSdrInfo> Raw_SdrInfoList(const QList<StructSqlDeviceSdrItem> &rows);

public slots:
    void Raw_Tool_New();
    void Raw_Tool_Clone();
    void Raw_Tool_Delete();

protected:
    void Raw_FillActions(QToolBar *bar) override;

private:
    void Raw_AddLoop(StructRecordCfg &recordCfg);
};

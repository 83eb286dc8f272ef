// The main window, frmForm1: the options of the extraction run, the date filter, the Process,
// Stop and Close buttons and the status bar. A click on Process runs the extraction inside the
// click handler; the run reads every option from the controls at each use.
//
// Controls are found by their object names: Label1, cmbCreateEditDate, ctDEdit, ctTEdit,
// Frame1 (chkExtractSkills, optExtractSkillsIfBlank, optAppendSkills, optReplaceSkills),
// Frame2 (chkExtractResumeContent, optExtractRCIfBlank, optAppendRC, optReplaceRC),
// cmdProcess, cmdStop (its "Tag" property holds the stop request), cmdClose, and sbStatusBar
// with its panels sbPanel1 and sbPanel2.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

#include "run/run_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace gleanwell {

class BoxPrompts;
class DBSession;
class DateField;
class ExtractionRun;
class TimeField;

// The caption's mark while debug mode is on.
inline constexpr char16_t kDebugModeMark[] = u" (Debug Mode)";

class MainWindow : public QWidget, public RunWindow {
  public:
    // `prompts` (borrowed, must outlive the window) answers the run's messages and questions;
    // null means modal boxes over this window. The controls get their initial states here;
    // the host installation is found by Load().
    explicit MainWindow(Prompts* prompts = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The start-up: date filter "Created Since", the date 1 January 1980, the time field at
    // the hour and minute of `now`, the host installation's discovery (whose messages go to
    // the prompts) and the caption "Gleanwell - " and the database name, password starred.
    void Load(const QDateTime& now = QDateTime::currentDateTime());

    // What ending the program does; by default QCoreApplication::exit(exitCode). The window
    // is hidden first either way.
    void SetEndProgramHandler(std::function<void(int exitCode)> handler);

    // Status bar panel 1 or 2.
    QString StatusText(int panel) const;
    // True while the run is under way inside the Process click.
    bool RunUnderWay() const { return m_runUnderWay; }

    // RunOptions
    int ExtractResumeContentValue() const override;
    int ExtractSkillsValue() const override;
    bool ExtractRCIfBlankSelected() const override;
    bool AppendRCSelected() const override;
    bool ExtractSkillsIfBlankSelected() const override;
    bool AppendSkillsSelected() const override;

    // RunWindow
    bool DebugMode() const override { return m_debugMode; }
    int DateFilterIndex() const override;
    int FilterDays() const override;
    int FilterMinutes() const override;
    QString DataPath() const override { return m_dataPath; }
    QString HostIniFile() const override { return m_hostIni; }
    QString ProgramFolder() const override;
    QString& DatabaseName() override { return m_databaseName; }
    void SetStatusText(int panel, const QString& text) override;
    void RepaintStatusBar() override;
    void SetButtonEnabled(RunButton button, bool enabled) override;
    QString StopTag() const override;
    void SetStopTag(const QString& tag) override;
    void SetBusyPointer() override;
    void SetNormalPointer() override;
    void YieldToEvents() override;
    bool ClosingRequested() const override { return m_closingRequested; }
    void EndProgram(int exitCode) override;
    Prompts& UserPrompts() override;

  protected:
    // Closing through the title bar. Before or after a run the program ends; during one the
    // window disappears at once and the run ends after the step under way (nothing more is
    // asked, nothing half-written), then the program ends.
    void closeEvent(QCloseEvent* event) override;
    // A double-click on the window's background switches debug mode.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    class ClosingAwarePrompts;

    void CreateControls();
    void ProcessClicked();
    void ToggleDebugMode();
    QPushButton* Button(RunButton button) const;

    Prompts* m_prompts;
    std::unique_ptr<BoxPrompts> m_boxPrompts;
    std::unique_ptr<ClosingAwarePrompts> m_userPrompts;
    std::function<void(int)> m_endProgram;

    QLabel* m_label1 = nullptr;
    QComboBox* m_cmbCreateEditDate = nullptr;
    DateField* m_ctDEdit = nullptr;
    TimeField* m_ctTEdit = nullptr;
    QCheckBox* m_chkExtractSkills = nullptr;
    QRadioButton* m_optExtractSkillsIfBlank = nullptr;
    QRadioButton* m_optAppendSkills = nullptr;
    QRadioButton* m_optReplaceSkills = nullptr;
    QCheckBox* m_chkExtractResumeContent = nullptr;
    QRadioButton* m_optExtractRCIfBlank = nullptr;
    QRadioButton* m_optAppendRC = nullptr;
    QRadioButton* m_optReplaceRC = nullptr;
    QPushButton* m_cmdProcess = nullptr;
    QPushButton* m_cmdStop = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QWidget* m_sbStatusBar = nullptr;
    QLabel* m_sbPanel1 = nullptr;
    QLabel* m_sbPanel2 = nullptr;

    QString m_appFolder;
    QString m_hostIni;
    QString m_dataPath;
    QString m_databaseName;
    bool m_debugMode = false;
    bool m_busy = false;
    bool m_runUnderWay = false;
    bool m_closingRequested = false;
    bool m_ended = false;

    std::unique_ptr<DBSession> m_session;
    std::unique_ptr<ExtractionRun> m_run;
};

}  // namespace gleanwell

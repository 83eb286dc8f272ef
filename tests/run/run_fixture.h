// A host installation with a candidate database on one back end, and a window double with
// scripted values, for the run's end-to-end tests. The Consultants and Documents tables are
// the host's own names: on the server each test gets a schema of its own, named through the
// connection's search path.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "database/backend_fixture.h"
#include "database/database.h"
#include "run/run_window.h"
#include "shell/prompts.h"
#include "support/host_installation.h"

namespace gleanwell::runtest {

// The window as the run sees it: plain values the test sets, and a record of what the run did.
class ScriptedWindow : public RunWindow {
  public:
    // The options (read at each use).
    int content = 0;
    int skills = 0;
    UpdateMode contentMode = UpdateMode::IfBlank;
    UpdateMode skillsMode = UpdateMode::IfBlank;
    bool debug = false;
    int filterIndex = 0;
    int filterDays = 29221;
    int filterMinutes = 0;
    QString dataPath;
    QString hostIni;
    QString programFolder;
    QString databaseName;
    // Called at each yield with the number of candidates finished so far.
    std::function<void(int finished)> onYield;

    // What the run did.
    QString status[2];
    QHash<RunButton, bool> enabled{
        {RunButton::Process, true}, {RunButton::Stop, false}, {RunButton::Close, true}};
    QString stopTag;
    bool busy = false;
    std::optional<int> endedWith;
    std::vector<CandidateReport> reports;
    int candidateCount = -1;
    ScriptedPrompts prompts;

    int ExtractResumeContentValue() const override { return content; }
    int ExtractSkillsValue() const override { return skills; }
    bool ExtractRCIfBlankSelected() const override { return contentMode == UpdateMode::IfBlank; }
    bool AppendRCSelected() const override { return contentMode == UpdateMode::Append; }
    bool ExtractSkillsIfBlankSelected() const override { return skillsMode == UpdateMode::IfBlank; }
    bool AppendSkillsSelected() const override { return skillsMode == UpdateMode::Append; }
    bool DebugMode() const override { return debug; }
    int DateFilterIndex() const override { return filterIndex; }
    int FilterDays() const override { return filterDays; }
    int FilterMinutes() const override { return filterMinutes; }
    QString DataPath() const override { return dataPath; }
    QString HostIniFile() const override { return hostIni; }
    QString ProgramFolder() const override { return programFolder; }
    QString& DatabaseName() override { return databaseName; }
    void SetStatusText(int panel, const QString& text) override { status[panel - 1] = text; }
    void RepaintStatusBar() override {}
    void SetButtonEnabled(RunButton button, bool on) override { enabled[button] = on; }
    QString StopTag() const override { return stopTag; }
    void SetStopTag(const QString& tag) override { stopTag = tag; }
    void SetBusyPointer() override { busy = true; }
    void SetNormalPointer() override { busy = false; }
    void YieldToEvents() override {
        QCoreApplication::processEvents();
        if (onYield) {
            onYield(int(reports.size()));
        }
    }
    bool ClosingRequested() const override { return false; }
    void EndProgram(int exitCode) override { endedWith = exitCode; }
    Prompts& UserPrompts() override { return prompts; }
    void RunStarted(int count) override { candidateCount = count; }
    void CandidateFinished(const CandidateReport& report) override { reports.push_back(report); }

    // The outcome the run reported for a candidate (by ConsIntID).
    std::optional<CandidateOutcome> OutcomeOf(int id) const;
};

// One back end's host database with the host's tables.
class RunFixture : public ::testing::TestWithParam<dbtest::Backend> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A candidate row: ConsIntID, name, CreateDate and EditDate, and any other columns.
    void AddCandidate(int id, const QString& name, const QDateTime& created,
                      const QHash<QString, QVariant>& columns = {});
    void StoreDocument(int ownerKey, const QString& kind, const QString& fileName,
                       const QByteArray& content);
    // A fresh connection to the host database.
    std::unique_ptr<Database> Connect();
    // A column of a candidate, read back.
    QVariant Column(int id, const QString& column);

    std::unique_ptr<testing::HostInstallation> m_host;
    ScriptedWindow m_window;
    std::optional<dbtest::ServerSettings> m_server;
    QString m_schema;
    QString m_fileName;
    QString m_connectText;  // for the tests' own connections
};

// The native paths of the files in the user's private temporary folder.
QStringList TemporaryFiles();

}  // namespace gleanwell::runtest

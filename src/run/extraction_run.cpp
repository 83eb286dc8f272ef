/*
 * Runs one extraction pass over the Consultants table: it checks which extractions are wanted,
 * resolves the Resume Text field, opens the database objects, then walks the selected records,
 * locating, converting and writing back each candidate's resume. Every fallible piece of work goes
 * through Step, which turns a thrown error into a yes/no question; No throws RunAbandoned and a
 * close request throws RunClosing, and both unwind to Run. The state moves from Resolving to
 * Running to Finished or Abandoned, and RunExtraction acts only while it is still Idle. Temporary
 * files (stored resumes written out, the skills file) are removed after each candidate and again
 * on close.
 */
#include "run/extraction_run.h"

#include "database/connection.h"
#include "database/database.h"
#include "database/db_funcs.h"
#include "database/sql_translation.h"
#include "database/table_utils.h"
#include "fields/resume_text_field.h"
#include "host/document_store.h"
#include "host/fields_document.h"
#include "processing/content_extraction.h"
#include "run/field_rules.h"
#include "run/resume_location.h"
#include "shell/day_numbers.h"
#include "shell/error.h"
#include "shell/files.h"
#include "shell/prompts.h"
#include "shell/text_routines.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <new>

namespace gleanwell {

namespace {

const QString kSource = QStringLiteral("Gleanwell");
// Compared with the lowercased ResumeDir as a whole, trailing backslash included: "Database\"
// matches, while "database" or "database\sub" do not.
const QString kStoredResumeFolder = QStringLiteral("database\\");
// Error numbers shown in the error question: a missing object from NotOpen, std::bad_alloc, and
// any other std::exception, in that order.
constexpr long kObjectNotSet = 91;
constexpr long kOutOfMemory = 7;
constexpr long kInternalError = 51;

// Thrown when the user answers No to the error question: the run is abandoned.
struct RunAbandoned {};
// Thrown before a step when the window is being closed: the run ends safely at once.
struct RunClosing {};

// A null field value gives an empty string rather than whatever toString makes of a null variant.
QString Text(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// Thrown inside a step when an object that an earlier step should have created is null, so the gap
// reaches the user through the same question as any other failure.
Error NotOpen(const char* what) {
    return Error(kObjectNotSet, kSource,
                 QStringLiteral("Object variable not set (%1)").arg(QLatin1String(what)));
}

}  // namespace

// Month, day and year with no zero padding: month 3, day 5 of year Y gives "3/5/Y". An invalid
// date gives an empty string.
QString FormatSqlDate(const QDateTime& date) {
    if (!date.isValid()) {
        return {};
    }
    const QDate day = date.date();
    return QStringLiteral("%1/%2/%3").arg(day.month()).arg(day.day()).arg(day.year());
}

// Accepts year-month-day or month/day/year, each with an optional time that is dropped. Anything
// else, or an impossible day such as month 13, leaves the QDate invalid and gives an empty string.
QString FormatSqlDate(const QString& text) {
    if (IsBlank(text)) {
        return {};
    }
    const QString trimmed = text.trimmed();
    static const QRegularExpression iso(
        QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T]\d{1,2}:\d{2}(?::\d{2})?)?$)"));
    static const QRegularExpression american(
        QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?: \d{1,2}:\d{2}(?::\d{2})?)?$)"));
    QDate date;
    if (const auto match = iso.match(trimmed); match.hasMatch()) {
        date =
            QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    } else if (const auto us = american.match(trimmed); us.hasMatch()) {
        date = QDate(us.captured(3).toInt(), us.captured(1).toInt(), us.captured(2).toInt());
    }
    return date.isValid() ? FormatSqlDate(QDateTime(date, QTime(0, 0))) : QString();
}

// Index 0 selects records created on or after the date, 1 edited on or after, 2 created on or
// before, 3 edited on or before. The date is wrapped in # delimiters, and the caller passes the
// text through TranslateSQL for the session's database type.
QString BuildCandidateQuery(int filterIndex, const QDateTime& from) {
    static const char* const kConditions[] = {" CreateDate >= #", " EditDate >= #",
                                              " CreateDate <= #", " EditDate <= #"};
    QString sql = QStringLiteral("SELECT * FROM Consultants WHERE ");
    if (filterIndex >= 0 && filterIndex < 4) {
        sql += QLatin1String(kConditions[filterIndex]);
    }
    return sql + FormatSqlDate(from) + QStringLiteral("# ");
}

// Everything one run opens and the values of the candidate in hand.
class ExtractionRun::Impl {
  public:
    Impl(ExtractionRun& run, RunWindow& window, DBSession& session)
        : m_run(run), m_window(window), m_session(session), m_prompts(window.UserPrompts()) {}

    // Closing here releases whatever a run left open, including the objects Abandon keeps for the
    // window's life.
    ~Impl() { CloseEverything(); }

    void Run();
    void RemoveTemporaryFiles() noexcept;

  private:
    // Runs one step under the run's error handler: true when it completed, false after an
    // error the user chose to carry on from. Throws RunAbandoned on No.
    bool Step(const char* name, const std::function<void()>& step);
    // The run's error question; the first failure of a candidate is its report's detail.
    void AskToContinue(const char* stepName, const QString& description, long number);

    bool ResolveResumeTextField();  // false when the program is to end
    void OpenEverything();
    void WalkCandidates();
    void ProcessCandidate();
    void FinishCandidate();
    void Finish();
    void Abandon();
    void CloseEverything() noexcept;

    ExtractionRun& m_run;
    RunWindow& m_window;
    DBSession& m_session;
    Prompts& m_prompts;

    QString m_resumeTextField;
    bool m_blinded = false;
    std::unique_ptr<FieldsDocument> m_fields;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<ADOConnection> m_adoConnection;
    QString m_connectString;
    std::unique_ptr<Recordset> m_candidates;
    std::unique_ptr<DocumentStore> m_documentStore;
    std::unique_ptr<ResumeLocator> m_locator;
    QString m_skillsFile;  // the fixed skills file once a conversion named it

    // The candidate in hand: cleared at the top of every pass, so nothing of one candidate can
    // reach the next one's record.
    struct Candidate {
        QString resumePath;
        ConversionResults results;
        QString failureReason;
        CandidateReport report;
        bool failedStep = false;
        bool converted = false;
        bool updated = false;
        QElapsedTimer clock;
    } m_candidate;
};

void ExtractionRun::Impl::AskToContinue(const char* stepName, const QString& description,
                                        long number) {
    // Marks the candidate failed so FinishCandidate reports Error. Only the first failure's step
    // and description become the report's detail; later ones only ask.
    m_candidate.failedStep = true;
    if (m_candidate.report.detail.isEmpty()) {
        m_candidate.report.detail = QLatin1String(stepName) + QStringLiteral(": ") + description;
    }
    const QString question = QStringLiteral("Error processing \r\nDescription: ") + description +
                             QStringLiteral("\r\nNumber: ") + QString::number(number) +
                             QStringLiteral("\r\n\r\nDo you want to continue?");
    if (!m_prompts.AskYesNo(question)) {
        throw RunAbandoned{};
    }
}

// The close check applies only while Running, so a close during Resolving is not acted on here.
// RunAbandoned and RunClosing are not std::exception, so they pass through every enclosing Step,
// including the nested ones inside WriteCandidateFields, up to Run. bad_alloc is caught before
// std::exception because it derives from it.
bool ExtractionRun::Impl::Step(const char* name, const std::function<void()>& step) {
    if (m_run.m_state == RunState::Running && m_window.ClosingRequested()) {
        throw RunClosing{};
    }
    try {
        step();
        return true;
    } catch (const Error& error) {
        AskToContinue(name, error.Description(), error.Number());
    } catch (const std::bad_alloc&) {
        AskToContinue(name, QStringLiteral("Out of memory"), kOutOfMemory);
    } catch (const std::exception& error) {
        AskToContinue(name, QString::fromUtf8(error.what()), kInternalError);
    }
    return false;
}

void ExtractionRun::Impl::Run() {
    // Resolving: nothing is opened or disabled before the checks pass.
    const bool content = ExtractResumeContentChecked(m_window);
    const bool skills = ExtractSkillsChecked(m_window);
    // Returning before the state changes leaves it Idle, so RunExtraction can be called again once
    // an extraction is checked.
    if (!content && !skills) {
        m_prompts.ShowMessage(QStringLiteral("Nothing to process"));
        return;
    }
    m_run.m_state = RunState::Resolving;
    try {
        if (content && !ResolveResumeTextField()) {
            m_fields.reset();
            // The program ends with code 1 when the Resume Text column cannot be found or made.
            m_window.EndProgram(1);
            return;
        }

        m_run.m_state = RunState::Running;
        m_window.SetBusyPointer();
        m_window.SetButtonEnabled(RunButton::Process, false);
        m_window.SetButtonEnabled(RunButton::Close, false);
        // A step the user carried on from leaves its object null. Later steps check for this,
        // through NotOpen or an early return, instead of dereferencing it.
        OpenEverything();
        WalkCandidates();
        Finish();
    } catch (const RunAbandoned&) {
        Abandon();
    } catch (const RunClosing&) {
        // The window is going away: nothing half-written, everything closed, nothing more
        // asked of it.
        CloseEverything();
        m_run.m_state = RunState::Finished;
    }
}

bool ExtractionRun::Impl::ResolveResumeTextField() {
    // Set only by the third step. A failure in the first two that the user carries on from does
    // not end the program, although the second then throws NotOpen when the fields document is
    // missing.
    bool endProgram = false;
    Step("reading the fields customization file", [&] {
        m_fields = std::make_unique<FieldsDocument>();
        // A Windows path as the host names it: the document reaches it through the drive table,
        // and its messages show it as the user knows it.
        m_fields->Load(m_window.DataPath() + QStringLiteral("Customize\\ConsultantsFields.xml"));
    });
    Step("finding the Resume Text field", [&] {
        if (!m_fields) {
            throw NotOpen("FieldsDocument");
        }
        m_resumeTextField = GetResumeTextFieldName(*m_fields, m_blinded);
    });
    Step("checking the Resume Text column", [&] {
        if (IsBlank(m_resumeTextField)) {
            // With no field named in the fields document, the standard uuResumeText column is used
            // when it exists, after being added to the fields document.
            if (FieldExists(m_session, m_prompts, m_window.DatabaseName(),
                            QStringLiteral("Consultants"), QStringLiteral("uuResumeText"))) {
                m_resumeTextField = AddResumeTextXField(*m_fields);
            } else {
                m_prompts.ShowMessage(
                    QStringLiteral("'Resume Text' field (uuResumeText) not found in the database."),
                    MessageIcon::Information);
                endProgram = true;
            }
        } else if (!FieldExists(m_session, m_prompts, m_window.DatabaseName(),
                                QStringLiteral("Consultants"), m_resumeTextField)) {
            m_prompts.ShowMessage(QStringLiteral("'Resume Text' field (") + m_resumeTextField +
                                      QStringLiteral(") not found in the database."),
                                  MessageIcon::Information);
            endProgram = true;
        }
    });
    return !endProgram;
}

void ExtractionRun::Impl::OpenEverything() {
    // The filter start is the day number as a date plus the minutes as seconds: FilterMinutes 90
    // adds 5400 seconds.
    const QDateTime from =
        DaysToDate(m_window.FilterDays()).addSecs(qint64(m_window.FilterMinutes()) * 60);
    // Counters start at zero each run, so the status bar and Finish report only this run.
    m_run.m_candidatesSeen = 0;
    m_run.m_candidatesUpdated = 0;

    QString& databaseName = m_window.DatabaseName();
    Step("opening the database", [&] {
        QString connect;
        QString password;
        m_database =
            OpenDB(m_session, m_prompts, databaseName, std::nullopt, false, connect, 0, password);
    });
    Step("opening the ADO connection", [&] {
        m_adoConnection =
            OpenADOConnection(m_session, databaseName, std::nullopt, false, {}, 0, {});
    });
    Step("building the processor's connection text",
         [&] { m_connectString = GetOLEDBConnectString(m_session, databaseName, {}); });
    Step("selecting the candidates", [&] {
        if (!m_database) {
            throw NotOpen("Database");
        }
        const QString sql = TranslateSQL(BuildCandidateQuery(m_window.DateFilterIndex(), from),
                                         m_session.DBType, m_prompts);
        m_candidates =
            m_database->OpenRecordset(sql, RecordsetType::Dynaset, 0, LockType::Pessimistic);
        // Set only when OpenRecordset returned without throwing.
        m_run.m_candidatesSelected = true;
    });
    Step("opening the document store", [&] {
        if (!m_database) {
            throw NotOpen("Database");
        }
        m_documentStore = std::make_unique<DocumentStore>(*m_database);
        m_documentStore->DatabaseName = databaseName;
    });
    // Created outside any step, so a failure here is not turned into the error question and
    // reaches Run's caller.
    m_locator = std::make_unique<ResumeLocator>(m_window.HostIniFile(), m_window.ProgramFolder());
    m_window.SetButtonEnabled(RunButton::Stop, true);
}

void ExtractionRun::Impl::WalkCandidates() {
    if (!m_candidates) {
        return;  // the selection failed and the user carried on: there is nothing to walk
    }
    m_window.RunStarted(m_candidates->RecordCount());
    while (!m_candidates->EndOfSet()) {
        // A fresh Candidate each pass, so flags, paths and report text from the previous record
        // cannot leak into this one.
        m_candidate = Candidate{};
        m_candidate.clock.start();
        ++m_run.m_candidatesSeen;
        Step("showing the candidate", [&] {
            m_candidate.report.consIntID = Text(m_candidates->Value(QStringLiteral("ConsIntID")));
            m_candidate.report.displayName =
                Text(m_candidates->Value(QStringLiteral("DisplayName")));
        });
        m_window.SetStatusText(1, QStringLiteral("Processing ") + m_candidate.report.displayName);
        m_window.SetStatusText(2, QString::number(m_run.m_candidatesSeen));
        m_window.RepaintStatusBar();

        ProcessCandidate();
        FinishCandidate();

        // Lets the window handle Stop and close clicks before the next record. A close request
        // ends the loop normally, and Run then calls Finish; RunClosing is thrown only when a
        // later Step sees the request.
        m_window.YieldToEvents();
        bool stop = m_window.ClosingRequested();
        if (!stop && m_window.StopTag() == QString::fromUtf16(kStopRequested)) {
            stop = m_prompts.AskYesNo(QStringLiteral("Stop processing?"));
            // Answering No clears the stop tag, so the next pass does not ask again. After Yes the
            // tag stays set, and Finish reports "Stopped".
            if (!stop) {
                m_window.SetStopTag({});
            }
        }
        if (stop) {
            break;
        }
        if (!Step("moving to the next candidate", [&] { m_candidates->MoveNext(); })) {
            break;  // a walk that cannot move on would visit the same candidate for ever
        }
    }
}

// Steps run in a fixed order, and each failure or negative answer returns early. The outcome stays
// at its default until the file is found, becomes NotNeeded, and is refined in FinishCandidate.
void ExtractionRun::Impl::ProcessCandidate() {
    Candidate& candidate = m_candidate;
    Recordset& record = *m_candidates;

    bool found = false;
    const bool located = Step("locating the resume", [&] {
        // A resume kept inside the database is written to a temporary file through the document
        // store; FinishCandidate removes that file.
        if (Text(record.Value(QStringLiteral("ResumeDir"))).toLower() == kStoredResumeFolder) {
            if (!m_documentStore) {
                throw NotOpen("DocumentStore");
            }
            candidate.resumePath = m_documentStore->SaveDocumentToFile(
                Text(record.Value(QStringLiteral("ConsIntID"))), QStringLiteral("Resume"), {});
            found = true;
        } else {
            bool sameTypeFound = false;
            // The locator reports both the path and whether the file was found; a record without a
            // resume returns without marking the candidate failed.
            found = m_locator->GetResumeFileName(record, {}, candidate.resumePath, sameTypeFound);
        }
    });
    if (!located || !found) {
        return;
    }
    bool exists = false;
    if (!Step("testing the resume file", [&] { exists = FileExists(candidate.resumePath); }) ||
        !exists) {
        return;
    }
    candidate.report.resumePath = candidate.resumePath;
    candidate.report.outcome = CandidateOutcome::NotNeeded;

    bool needsUpdate = false;
    if (!Step("deciding whether the candidate needs an update",
              [&] { needsUpdate = DecideNeedsUpdate(record, m_window, m_resumeTextField); }) ||
        !needsUpdate) {
        return;
    }
    // The skills file path is remembered run-wide so RemoveTemporaryFiles can delete it on close
    // or abandon.
    if (!Step("converting the resume", [&] {
            ProcessorDatabase database{
                m_session.DBType, m_session.DBType + u' ' + MaskPassword(m_window.DatabaseName()),
                m_connectString};
            ConvertAndExtract(candidate.resumePath, candidate.results.skillsFile,
                              candidate.results.resumeContent, ExtractSkillsChecked(m_window),
                              m_window.DebugMode(), database, &candidate.failureReason);
            m_skillsFile = candidate.results.skillsFile;
        })) {
        return;
    }
    candidate.converted = true;

    // Nothing can be written without the edit: a locked or deleted row skips the candidate.
    if (!Step("editing the record", [&] { record.Edit(); })) {
        return;
    }
    // Step is handed over as a callback, so each field written runs under the same error question
    // and may throw RunAbandoned or RunClosing.
    WriteCandidateFields(
        record, m_window, m_resumeTextField, m_blinded, candidate.results,
        [this](const char* name, const std::function<void()>& step) { return Step(name, step); });
    // Only a successful Update counts the candidate as updated; a failed one leaves the edit open
    // for FinishCandidate to cancel.
    if (Step("updating the record", [&] { record.Update(); })) {
        candidate.updated = true;
        ++m_run.m_candidatesUpdated;
    }
}

void ExtractionRun::Impl::FinishCandidate() {
    Candidate& candidate = m_candidate;
    // A stored resume leaves the temporary folder with its candidate, whatever happened.
    if (m_documentStore) {
        m_documentStore->RemoveWrittenFiles();
    }
    // Runs for every candidate, whichever step returned early, so a pessimistic lock never
    // outlasts its record.
    if (m_candidates && m_candidates->IsEditing()) {
        m_candidates->CancelUpdate();  // an edit that was not saved must not hold the row
    }
    CandidateReport& report = candidate.report;
    // Outcome priority: any failed step, then a conversion that produced the failure text (its
    // reason becomes the detail), then a saved update. Otherwise the outcome set in
    // ProcessCandidate stands, either NotNeeded or the report's default.
    if (candidate.failedStep) {
        report.outcome = CandidateOutcome::Error;
    } else if (candidate.converted &&
               candidate.results.resumeContent == QString::fromUtf16(kConversionFailedText)) {
        report.outcome = CandidateOutcome::ConversionFailed;
        report.detail = candidate.failureReason;
    } else if (candidate.updated) {
        report.outcome = CandidateOutcome::Updated;
    }
    report.milliseconds = candidate.clock.elapsed();
    m_window.CandidateFinished(report);
}

void ExtractionRun::Impl::Finish() {
    // The tag is still set only when the user confirmed the stop; a declined stop cleared it.
    const bool stopped = m_window.StopTag() == QString::fromUtf16(kStopRequested);
    m_window.SetStatusText(
        1, (stopped ? QStringLiteral("Stopped - Updated ") : QStringLiteral("Done - Updated ")) +
               QString::number(m_run.m_candidatesUpdated));
    m_window.SetStatusText(2, QString::number(m_run.m_candidatesSeen));
    m_window.RepaintStatusBar();
    CloseEverything();
    m_window.SetButtonEnabled(RunButton::Stop, false);
    m_window.SetButtonEnabled(RunButton::Close, true);
    m_window.SetNormalPointer();
    m_run.m_state = RunState::Finished;
}

// The state becomes Abandoned, so RunExtraction does nothing on this object afterwards.
void ExtractionRun::Impl::Abandon() {
    // The database objects stay open for the window's life, but an edit that was begun is
    // cancelled: a file database would otherwise stay write-locked until the program ends.
    if (m_candidates && m_candidates->IsEditing()) {
        m_candidates->CancelUpdate();
    }
    RemoveTemporaryFiles();
    m_window.SetNormalPointer();
    m_window.SetButtonEnabled(RunButton::Close, true);
    m_run.m_state = RunState::Abandoned;
}

// The recordset closes before its database. Temporary files are removed before the document store
// is released, because RemoveTemporaryFiles needs the store to find the files it wrote.
void ExtractionRun::Impl::CloseEverything() noexcept {
    if (m_candidates) {
        m_candidates->Close();
        m_candidates.reset();
    }
    RemoveTemporaryFiles();
    m_documentStore.reset();
    if (m_database) {
        m_database->Close();
        m_database.reset();
    }
    if (m_adoConnection) {
        m_adoConnection->Close();
        m_adoConnection.reset();
    }
    m_fields.reset();
}

// m_skillsFile is kept after deletion, and the delete's error code is ignored, so a second call
// only repeats the attempt.
void ExtractionRun::Impl::RemoveTemporaryFiles() noexcept {
    if (m_documentStore) {
        m_documentStore->RemoveWrittenFiles();
    }
    if (!m_skillsFile.isEmpty()) {
        long ignored = 0;
        DeleteFile(m_skillsFile, ignored);
    }
}

ExtractionRun::ExtractionRun(RunWindow& window, DBSession& session)
    : m_impl(std::make_unique<Impl>(*this, window, session)) {}

ExtractionRun::~ExtractionRun() = default;

void ExtractionRun::RunExtraction() {
    // A run happens at most once per object, unless it returned at once with nothing to process.
    if (m_state != RunState::Idle) {
        return;
    }
    m_impl->Run();
}

void ExtractionRun::RemoveTemporaryFiles() noexcept {
    m_impl->RemoveTemporaryFiles();
}

}  // namespace gleanwell

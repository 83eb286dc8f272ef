/*
 * Builds a fixed-size window from twip coordinates scaled to the logical DPI, and hands itself to
 * ExtractionRun together with accessors for the options, status panels, button states, the Stop
 * button's tag, the busy pointer and event pumping. The Process button keeps one database session
 * for the window's life and makes a new run per click, which executes on the click handler's
 * stack. A close during a run is deferred: the window hides, prompts through ClosingAwarePrompts
 * fall silent, and the program ends once RunExtraction returns.
 */
#include "window/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>

#include "database/connection.h"
#include "database/db_funcs.h"
#include "run/extraction_run.h"
#include "shell/day_numbers.h"
#include "shell/host_discovery.h"
#include "window/box_prompts.h"
#include "window/stepping_fields.h"

namespace gleanwell {

namespace {

// The window's client area and the controls' places, in twips (1/1440 inch): left, top,
// width, height, a frame's children relative to the frame.
struct Twips {
    int left, top, width, height;
};
// The client size becomes the window's fixed size in CreateControls; 7665 by 4710 twips is about
// 511 by 314 pixels at 96 dpi.
constexpr int kClientWidth = 7665;
constexpr int kClientHeight = 4710;
constexpr Twips kLabel1{270, 240, 3255, 195};
constexpr Twips kCreateEditDate{3420, 180, 1575, 315};
constexpr Twips kDateField{5040, 180, 1095, 315};
constexpr Twips kTimeField{6120, 180, 1275, 315};
constexpr Twips kFrame1{270, 570, 7125, 1605};
constexpr Twips kFrame2{270, 2250, 7125, 1605};
constexpr Twips kCheckBox{180, 270, 2235, 195};
constexpr Twips kIfBlank{600, 570, 4215, 195};
constexpr Twips kAppend{600, 870, 4395, 195};
constexpr Twips kReplace{600, 1170, 4395, 195};
constexpr Twips kProcess{1295, 3990, 1605, 375};
constexpr Twips kStop{3029, 3990, 1605, 375};
constexpr Twips kClose{4764, 3990, 1605, 375};
// The status bar spans the full client width and ends at the client's bottom edge: 4455 + 255 =
// 4710.
constexpr Twips kStatusBar{0, 4455, 7665, 255};

const QString kTagProperty = QStringLiteral("Tag");

// Adding 720, half of 1440, rounds to the nearest pixel instead of down: 3029 twips at 96 dpi is
// 201.93 pixels, and (290784 + 720) / 1440 gives 202.
int ToPixels(int twips, int dpi) {
    return (twips * dpi + 720) / 1440;
}

}  // namespace

// Once the window is being closed during a run, the run asks nothing more: messages are
// dropped, questions answered No (abandon), input boxes cancelled.
class MainWindow::ClosingAwarePrompts : public Prompts {
  public:
    // Forwards to the window's m_prompts and checks ClosingRequested at every call, so a close
    // during a run takes effect at the very next prompt.
    explicit ClosingAwarePrompts(MainWindow& window) : m_window(window) {}

    void ShowMessage(const QString& text, MessageIcon icon, const QString& title) override {
        if (!m_window.ClosingRequested()) {
            m_window.m_prompts->ShowMessage(text, icon, title);
        }
    }
    bool AskYesNo(const QString& question, const QString& title) override {
        // The && returns before asking once closing is requested, so the run sees No.
        return !m_window.ClosingRequested() && m_window.m_prompts->AskYesNo(question, title);
    }
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     bool masked) override {
        if (m_window.ClosingRequested()) {
            return {};
        }
        return m_window.m_prompts->InputBox(prompt, title, defaultText, masked);
    }

  private:
    MainWindow& m_window;
};

// With a null prompts the window makes and owns a BoxPrompts parented to itself; m_userPrompts
// only stores a reference to the window and reads m_prompts when called, after the body has set
// it.
MainWindow::MainWindow(Prompts* prompts, QWidget* parent)
    : QWidget(parent),
      m_prompts(prompts),
      m_userPrompts(std::make_unique<ClosingAwarePrompts>(*this)),
      m_endProgram([](int exitCode) { QCoreApplication::exit(exitCode); }) {
    if (!m_prompts) {
        m_boxPrompts = std::make_unique<BoxPrompts>(this);
        m_prompts = m_boxPrompts.get();
    }
    setObjectName(QStringLiteral("frmForm1"));
    setWindowTitle(QString::fromUtf16(kApplicationTitle));
    // The captions were measured in Tahoma; the common stand-ins for it on Linux are wider, so
    // a narrower cut of them keeps every caption whole inside its control.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    // QFontInfo reports the family actually matched, so any substitute for Tahoma gets the
    // semi-condensed stretch.
    if (QFontInfo(font).family().compare(u"Tahoma", Qt::CaseInsensitive) != 0) {
        font.setStretch(QFont::SemiCondensed);
    }
    setFont(font);
    CreateControls();
}

// Restores an override cursor this window set, so the busy pointer does not outlive the window.
MainWindow::~MainWindow() {
    SetNormalPointer();
    // The run closes what it left open before the session it used goes.
    m_run.reset();
    // The run was built on a reference to *m_session, so the session must go after it.
    m_session.reset();
}

void MainWindow::CreateControls() {
    // Each axis scales by its own logical DPI.
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
    const auto place = [&](QWidget* control, const Twips& twips) {
        control->setGeometry(ToPixels(twips.left, dpiX), ToPixels(twips.top, dpiY),
                             ToPixels(twips.width, dpiX), ToPixels(twips.height, dpiY));
    };
    const auto named = [](auto* control, const char* name) {
        control->setObjectName(QString::fromLatin1(name));
        return control;
    };
    setFixedSize(ToPixels(kClientWidth, dpiX), ToPixels(kClientHeight, dpiY));

    // Created in the window's order, which is also the Tab order.
    m_label1 = named(new QLabel(QStringLiteral("Extract for all the Candidates who are "), this),
                     "Label1");
    place(m_label1, kLabel1);
    m_cmbCreateEditDate = named(new QComboBox(this), "cmbCreateEditDate");
    // The item order defines DateFilterIndex: 0 Created Since, 1 Modified Since, 2 Created Before,
    // 3 Modified Before.
    m_cmbCreateEditDate->addItems(
        {QStringLiteral("Created Since"), QStringLiteral("Modified Since"),
         QStringLiteral("Created Before"), QStringLiteral("Modified Before")});
    place(m_cmbCreateEditDate, kCreateEditDate);
    m_ctDEdit = named(new DateField(this), "ctDEdit");
    place(m_ctDEdit, kDateField);
    m_ctTEdit = named(new TimeField(this), "ctTEdit");
    place(m_ctTEdit, kTimeField);

    // Builds one frame whose three radio buttons, as siblings inside one QGroupBox, form an
    // exclusive group with If Blank selected; they start enabled only when the check box starts
    // checked.
    const auto group =
        [&](const char* frameName, const Twips& frameTwips, QCheckBox*& check,
            const char* checkName, const QString& checkCaption, bool checked,
            QRadioButton*& ifBlank, const char* ifBlankName, const QString& ifBlankCaption,
            QRadioButton*& append, const char* appendName, const QString& appendCaption,
            QRadioButton*& replace, const char* replaceName, const QString& replaceCaption) {
            auto* frame = named(new QGroupBox(this), frameName);
            place(frame, frameTwips);
            check = named(new QCheckBox(checkCaption, frame), checkName);
            check->setChecked(checked);
            place(check, kCheckBox);
            ifBlank = named(new QRadioButton(ifBlankCaption, frame), ifBlankName);
            place(ifBlank, kIfBlank);
            append = named(new QRadioButton(appendCaption, frame), appendName);
            place(append, kAppend);
            replace = named(new QRadioButton(replaceCaption, frame), replaceName);
            place(replace, kReplace);
            ifBlank->setChecked(true);
            for (QRadioButton* option : {ifBlank, append, replace}) {
                option->setEnabled(checked);
            }
            // Each box governs its frame's options; which one is selected stays as it is.
            QCheckBox* box = check;
            QRadioButton* options[] = {ifBlank, append, replace};
            // The pointers are copied into the lambda because the references and the local array
            // end with this call; setChecked from code does not emit clicked, so it leaves the
            // options' enabled state unchanged.
            connect(box, &QCheckBox::clicked, this, [box, options] {
                for (QRadioButton* option : options) {
                    option->setEnabled(box->checkState() != Qt::Unchecked);
                }
            });
        };
    // Skills start unchecked with their options disabled; resume content starts checked with its
    // options enabled.
    group("Frame1", kFrame1, m_chkExtractSkills, "chkExtractSkills",
          QStringLiteral("Extract Skills"), false, m_optExtractSkillsIfBlank,
          "optExtractSkillsIfBlank", QStringLiteral("Extract only if Summary is Blank"),
          m_optAppendSkills, "optAppendSkills", QStringLiteral("Extract and Append to Summary"),
          m_optReplaceSkills, "optReplaceSkills", QStringLiteral("Extract and Replace in Summary"));
    group("Frame2", kFrame2, m_chkExtractResumeContent, "chkExtractResumeContent",
          QStringLiteral("Extract Resume Content"), true, m_optExtractRCIfBlank,
          "optExtractRCIfBlank", QStringLiteral("Extract only if it is Blank"), m_optAppendRC,
          "optAppendRC", QStringLiteral("Extract and Append "), m_optReplaceRC, "optReplaceRC",
          QStringLiteral("Extract and Replace "));

    const auto button = [&](const char* name, const QString& caption, const Twips& twips,
                            bool enabled) {
        auto* control = named(new QPushButton(caption, this), name);
        place(control, twips);
        control->setEnabled(enabled);
        control->setAutoDefault(true);  // Enter presses the focused button
        return control;
    };
    // Only Process starts enabled; Stop and Close can be enabled later through SetButtonEnabled.
    m_cmdProcess = button("cmdProcess", QStringLiteral("&Process"), kProcess, true);
    m_cmdStop = button("cmdStop", QStringLiteral("&Stop"), kStop, false);
    // The Stop button's dynamic Tag property is the stop flag: empty at start, set to
    // kStopRequested by a click, read back through StopTag.
    m_cmdStop->setProperty("Tag", QString());
    m_cmdClose = button("cmdClose", QStringLiteral("&Close"), kClose, false);
    connect(m_cmdProcess, &QPushButton::clicked, this, [this] { ProcessClicked(); });
    connect(m_cmdStop, &QPushButton::clicked, this,
            [this] { SetStopTag(QString::fromUtf16(kStopRequested)); });
    connect(m_cmdClose, &QPushButton::clicked, this, [this] { EndProgram(0); });

    auto* statusBar = named(new QStatusBar(this), "sbStatusBar");
    statusBar->setSizeGripEnabled(false);
    m_sbPanel1 = named(new QLabel(statusBar), "sbPanel1");
    m_sbPanel2 = named(new QLabel(statusBar), "sbPanel2");
    // Panel 2 counts candidates: room for six digits.
    m_sbPanel2->setMinimumWidth(m_sbPanel2->fontMetrics().horizontalAdvance(QStringLiteral("0")) *
                                    6 +
                                m_sbPanel2->fontMetrics().averageCharWidth() * 2);
    statusBar->addWidget(m_sbPanel1, 1);
    statusBar->addPermanentWidget(m_sbPanel2);
    place(statusBar, kStatusBar);
    m_sbStatusBar = statusBar;

    if (const QScreen* shown = screen()) {
        move(shown->availableGeometry().center() - rect().center());
    }
}

// The date filter defaults to Created Since, 1 January 1980 at midnight, with the current time of
// day. The folder comes first because the ini path, data path and database name are all derived
// from it.
void MainWindow::Load(const QDateTime& now) {
    m_cmbCreateEditDate->setCurrentIndex(0);
    m_ctDEdit->SetDays(DateToDays(QDateTime(QDate(1980, 1, 1), QTime(0, 0))));
    m_ctTEdit->SetMinutes(TimeToMinutes(now));
    // GetAppFolder receives m_prompts directly, not the closing-aware wrapper.
    m_appFolder = GetAppFolder(kHostExeName.toString(), *m_prompts);
    m_hostIni = m_appFolder + QStringLiteral("Corvane.ini");
    m_dataPath = GetDataPath(m_appFolder);
    m_databaseName = GetDataBaseName(m_appFolder, m_dataPath);
    // A server's connection text may carry a password: the caption never shows it.
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + MaskPassword(m_databaseName));
}

void MainWindow::SetEndProgramHandler(std::function<void(int)> handler) {
    m_endProgram = std::move(handler);
}

QString MainWindow::StatusText(int panel) const {
    return panel == 1 ? m_sbPanel1->text() : m_sbPanel2->text();
}

int MainWindow::ExtractResumeContentValue() const {
    return m_chkExtractResumeContent->isChecked() ? 1 : 0;
}
int MainWindow::ExtractSkillsValue() const {
    return m_chkExtractSkills->isChecked() ? 1 : 0;
}
bool MainWindow::ExtractRCIfBlankSelected() const {
    return m_optExtractRCIfBlank->isChecked();
}
bool MainWindow::AppendRCSelected() const {
    return m_optAppendRC->isChecked();
}
bool MainWindow::ExtractSkillsIfBlankSelected() const {
    return m_optExtractSkillsIfBlank->isChecked();
}
bool MainWindow::AppendSkillsSelected() const {
    return m_optAppendSkills->isChecked();
}

int MainWindow::DateFilterIndex() const {
    return m_cmbCreateEditDate->currentIndex();
}
int MainWindow::FilterDays() const {
    return m_ctDEdit->Days();
}
int MainWindow::FilterMinutes() const {
    return m_ctTEdit->Minutes();
}

QString MainWindow::ProgramFolder() const {
    return QCoreApplication::applicationDirPath();
}

void MainWindow::SetStatusText(int panel, const QString& text) {
    (panel == 1 ? m_sbPanel1 : m_sbPanel2)->setText(text);
}

void MainWindow::RepaintStatusBar() {
    m_sbStatusBar->repaint();
}

// RunButton::Close gives the Close button, as does any value outside the enum.
QPushButton* MainWindow::Button(RunButton button) const {
    switch (button) {
        case RunButton::Process:
            return m_cmdProcess;
        case RunButton::Stop:
            return m_cmdStop;
        case RunButton::Close:
            break;
    }
    return m_cmdClose;
}

void MainWindow::SetButtonEnabled(RunButton button, bool enabled) {
    Button(button)->setEnabled(enabled);
}

QString MainWindow::StopTag() const {
    return m_cmdStop->property("Tag").toString();
}

void MainWindow::SetStopTag(const QString& tag) {
    m_cmdStop->setProperty("Tag", tag);
}

// m_busy keeps pushes and restores paired: QApplication stacks override cursors, so a second push
// would need a second restore.
void MainWindow::SetBusyPointer() {
    if (!m_busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busy = true;
    }
}

void MainWindow::SetNormalPointer() {
    if (m_busy) {
        QApplication::restoreOverrideCursor();
        m_busy = false;
    }
}

// While a run holds the stack, pending events such as a Stop click are handled only when events
// are processed, as here.
void MainWindow::YieldToEvents() {
    QCoreApplication::processEvents();
}

// m_ended makes this act once, though Close, closeEvent and the end of a closing run can all reach
// it; the window hides before the handler, which by default exits the application with exitCode.
void MainWindow::EndProgram(int exitCode) {
    if (m_ended) {
        return;
    }
    m_ended = true;
    SetNormalPointer();
    hide();
    m_endProgram(exitCode);
}

Prompts& MainWindow::UserPrompts() {
    return *m_userPrompts;
}

// m_runUnderWay blocks a second click delivered while the first run pumps events; a previous run
// in any state other than Idle blocks all later clicks.
void MainWindow::ProcessClicked() {
    if (m_runUnderWay || (m_run && m_run->State() != RunState::Idle)) {
        return;  // a window runs once
    }
    if (!m_session) {
        m_session = std::make_unique<DBSession>();
    }
    // A run that found nothing to process has not started: a new click gets a new run.
    m_run = std::make_unique<ExtractionRun>(*this, *m_session);
    m_runUnderWay = true;
    m_run->RunExtraction();
    m_runUnderWay = false;
    // closeEvent set this while the run was on the stack; the release and the end it deferred
    // happen here.
    if (m_closingRequested) {
        // Everything the run opened is released before the program ends, the processor's
        // server with it.
        m_run.reset();
        m_session.reset();
        EndProgram(0);
    }
}

// The mark is appended when debug mode turns on, and every occurrence, in any case, is removed
// when it turns off.
void MainWindow::ToggleDebugMode() {
    m_debugMode = !m_debugMode;
    QString caption = windowTitle();
    if (m_debugMode) {
        caption += QString::fromUtf16(kDebugModeMark);
    } else {
        caption.remove(QString::fromUtf16(kDebugModeMark), Qt::CaseInsensitive);
    }
    setWindowTitle(caption);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_runUnderWay) {
        // The run is on the stack below this event: the window must outlive it. It goes out
        // of sight now and the program ends when the run has let go.
        m_closingRequested = true;
        SetNormalPointer();
        hide();
        // Ignoring the event keeps the window open for the run that still uses it.
        event->ignore();
        return;
    }
    event->accept();
    EndProgram(0);
}

// A left double-click on the window's own area toggles debug mode; the event is accepted for every
// button.
void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        ToggleDebugMode();
    }
    event->accept();
}

}  // namespace gleanwell

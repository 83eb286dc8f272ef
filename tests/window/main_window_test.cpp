// The window offscreen, its controls found by object name: the load, the caption, the option
// groups, debug mode, the buttons, the boxes, and the layout.
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "database/db_funcs.h"
#include "shell/prompts.h"
#include "support/host_installation.h"
#include "support/qt_printers.h"
#include "window/box_prompts.h"
#include "window/stepping_fields.h"

namespace gleanwell {
namespace {

using testing::HostInstallation;

// Load receives this fixed time. The time field drops the seconds and shows 14:37:00, and
// FilterMinutes is 14 × 60 + 37 = 877.
const QDateTime kAt143752(QDate(2024, 3, 5), QTime(14, 37, 52));

// A missing control records a non-fatal failure and returns null, so callers that dereference the
// result check it with ASSERT_TRUE first.
template <typename T = QWidget>
T* Find(QWidget& window, const char* name) {
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    if (!control) {
        ADD_FAILURE() << "no control named " << name;
    }
    return control;
}

// The control after `control` that Tab reaches: enabled, taking focus by Tab.
QWidget* NextTabStop(QWidget* control) {
    QWidget* next = control->nextInFocusChain();
    // Walks the focus chain, skipping controls that do not take Tab focus or are disabled. It
    // stops if it comes back to the starting control, which prevents an endless loop.
    while (next != control && (!(next->focusPolicy() & Qt::TabFocus) || !next->isEnabled())) {
        next = next->nextInFocusChain();
    }
    return next;
}

// A click on a box or option button's own mark: their widgets are wider than their captions.
void ClickMark(QWidget* button) {
    // Six pixels from the left at half the height lands on the indicator rather than the caption
    // area.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Open creates the host installation before the window, because Load reads the hive and ini that
// the host sets up. The end-program handler only records the exit code in m_endedWith. m_window is
// declared after m_host, so the window is destroyed first.
class MainWindowTest : public ::testing::Test {
  protected:
    void Open(const QString& databaseValue = QStringLiteral("Corvane.mdb")) {
        m_host = std::make_unique<HostInstallation>(databaseValue);
        m_window = std::make_unique<MainWindow>(&m_prompts);
        m_window->SetEndProgramHandler([this](int code) { m_endedWith = code; });
        m_window->Load(kAt143752);
    }
    MainWindow& Window() { return *m_window; }

    ScriptedPrompts m_prompts;
    std::unique_ptr<HostInstallation> m_host;
    std::unique_ptr<MainWindow> m_window;
    std::optional<int> m_endedWith;
};

TEST_F(MainWindowTest, LoadSetsTheFilterAndFindsTheInstallation) {
    Open();
    EXPECT_EQ(Window().objectName(), "frmForm1");
    auto* filter = Find<QComboBox>(Window(), "cmbCreateEditDate");
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->currentIndex(), 0);
    EXPECT_EQ(filter->currentText(), "Created Since");
    EXPECT_EQ(filter->count(), 4);
    EXPECT_EQ(filter->itemText(3), "Modified Before");
    auto* date = Find<DateField>(Window(), "ctDEdit");
    auto* time = Find<TimeField>(Window(), "ctTEdit");
    ASSERT_TRUE(date && time);
    EXPECT_EQ(date->text(), "01/01/80");
    EXPECT_EQ(time->text(), "14:37:00");
    // What the run reads.
    EXPECT_EQ(Window().DateFilterIndex(), 0);
    // This is the day number the run reads for the shown date 01/01/80.
    EXPECT_EQ(Window().FilterDays(), 29221);
    EXPECT_EQ(Window().FilterMinutes(), 877);
    // The database name is the data path from the ini followed by its CorvaneDataBase value.
    EXPECT_EQ(Window().DatabaseName(), "C:\\Corvane\\Data\\Corvane.mdb");
    EXPECT_EQ(Window().DataPath(), m_host->DataPath());
    EXPECT_EQ(Window().HostIniFile(), m_host->HostIniFile());
    EXPECT_EQ(Window().windowTitle(), "Gleanwell - C:\\Corvane\\Data\\Corvane.mdb");
    EXPECT_TRUE(m_prompts.History().empty());
    EXPECT_FALSE(Window().DebugMode());
    EXPECT_EQ(Window().StopTag(), "");
    EXPECT_EQ(Window().StatusText(1), "");
    EXPECT_EQ(Window().StatusText(2), "");
}

// The skills options start disabled because their box is unchecked. The resume-content options
// start enabled with the first one selected. Captions are compared exactly, including trailing
// spaces.
TEST_F(MainWindowTest, ControlsStartAsTheWindowIsDrawn) {
    Open();
    struct Initial {
        const char* name;
        const char* caption;
        bool enabled;
        bool checked;
    };
    const Initial controls[] = {
        {"chkExtractSkills", "Extract Skills", true, false},
        {"optExtractSkillsIfBlank", "Extract only if Summary is Blank", false, true},
        {"optAppendSkills", "Extract and Append to Summary", false, false},
        {"optReplaceSkills", "Extract and Replace in Summary", false, false},
        {"chkExtractResumeContent", "Extract Resume Content", true, true},
        {"optExtractRCIfBlank", "Extract only if it is Blank", true, true},
        {"optAppendRC", "Extract and Append ", true, false},
        {"optReplaceRC", "Extract and Replace ", true, false},
        {"cmdProcess", "&Process", true, false},
        {"cmdStop", "&Stop", false, false},
        {"cmdClose", "&Close", false, false},
    };
    for (const Initial& control : controls) {
        SCOPED_TRACE(control.name);
        auto* button = Find<QAbstractButton>(Window(), control.name);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), control.caption);
        EXPECT_EQ(button->isEnabled(), control.enabled);
        EXPECT_EQ(button->isChecked(), control.checked);
    }
    EXPECT_EQ(Find<QLabel>(Window(), "Label1")->text(), "Extract for all the Candidates who are ");
    EXPECT_EQ(Window().ExtractResumeContentValue(), 1);
    EXPECT_EQ(Window().ExtractSkillsValue(), 0);
    // Tab follows the window's order, past the disabled skills options.
    const char* order[] = {
        "cmbCreateEditDate",  "ctDEdit", "ctTEdit", "chkExtractSkills", "chkExtractResumeContent",
        "optExtractRCIfBlank"};
    // Each control in the list must reach the next one with a single Tab. The disabled skills
    // options are skipped, so the check box for skills leads straight to the resume-content box.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_EQ(NextTabStop(Find(Window(), order[i])), Find(Window(), order[i + 1])) << order[i];
    }
}

TEST_F(MainWindowTest, TheCaptionNeverShowsAPassword) {
    Open(QStringLiteral("DSN=Corvane;UID=sa;PWD=s3cret;APP=x"));
    // Only the caption goes through MaskPassword. The text after the PWD value, here "APP=x",
    // stays visible.
    EXPECT_EQ(Window().windowTitle(), "Gleanwell - " + MaskPassword(Window().DatabaseName()));
    EXPECT_FALSE(Window().windowTitle().contains("s3cret"));
    EXPECT_TRUE(Window().windowTitle().endsWith("APP=x"));
    // The run still gets the real text.
    EXPECT_EQ(Window().DatabaseName(), "DSN=Corvane;UID=sa;PWD=s3cret;APP=x");
}

// Without the fixture's installation, the hive and config paths point nowhere. Load shows exactly
// one message and falls back to the bare "Corvane.ini". It still sets FilterMinutes, which shows
// the rest of the load ran. The local ScopedEnvironment restores both variables when the test
// ends.
TEST_F(MainWindowTest, WithoutAnInstallationLoadTellsAndGoesOn) {
    ScopedEnvironment environment;
    environment.Set("GLEANWELL_REGISTRY", QByteArray("/nonexistent/hive.reg"));
    environment.Set("XDG_CONFIG_HOME", QByteArray("/nonexistent"));
    MainWindow window(&m_prompts);
    window.Load(kAt143752);
    ASSERT_EQ(m_prompts.Messages().size(), 1);
    EXPECT_TRUE(m_prompts.Messages()[0].startsWith("Could not locate the key in the Registry."));
    EXPECT_EQ(window.HostIniFile(), "Corvane.ini");
    EXPECT_EQ(window.windowTitle(), "Gleanwell - " + window.DatabaseName());
    EXPECT_EQ(window.FilterMinutes(), 877);
}

TEST_F(MainWindowTest, EachBoxGovernsItsFramesOptionsAndKeepsTheSelection) {
    Open();
    struct Group {
        const char* box;
        const char* options[3];
        bool checkedAtStart;
    };
    const Group groups[] = {
        {"chkExtractSkills",
         {"optExtractSkillsIfBlank", "optAppendSkills", "optReplaceSkills"},
         false},
        {"chkExtractResumeContent", {"optExtractRCIfBlank", "optAppendRC", "optReplaceRC"}, true},
    };
    for (const Group& group : groups) {
        SCOPED_TRACE(group.box);
        auto* box = Find<QCheckBox>(Window(), group.box);
        ASSERT_TRUE(box);
        // The two clicks run in the order opposite-to-start, then start, so each box ends in its
        // starting state. After every click, each option's enabled state must equal the box's
        // checked state.
        for (bool checked : {!group.checkedAtStart, group.checkedAtStart}) {
            ClickMark(box);
            EXPECT_EQ(box->isChecked(), checked);
            for (const char* name : group.options) {
                EXPECT_EQ(Find(Window(), name)->isEnabled(), checked) << name;
            }
            // The first option stays selected through both clicks.
            EXPECT_TRUE(Find<QRadioButton>(Window(), group.options[0])->isChecked());
        }
    }
    // The run reads the options live, as values.
    ClickMark(Find(Window(), "chkExtractSkills"));
    // ExtractSkillsValue is 1 when checked and 0 when unchecked. The options keep their selection
    // when the box is unchecked, as the final optAppendSkills check shows.
    EXPECT_EQ(Window().ExtractSkillsValue(), 1);
    ClickMark(Find(Window(), "optAppendSkills"));
    EXPECT_EQ(SkillsMode(Window()), UpdateMode::Append);
    ClickMark(Find(Window(), "optReplaceRC"));
    EXPECT_EQ(ResumeContentMode(Window()), UpdateMode::Replace);
    EXPECT_FALSE(Find<QRadioButton>(Window(), "optExtractRCIfBlank")->isChecked());
    ClickMark(Find(Window(), "chkExtractSkills"));
    EXPECT_EQ(Window().ExtractSkillsValue(), 0);
    EXPECT_TRUE(Find<QRadioButton>(Window(), "optAppendSkills")->isChecked());
}

TEST_F(MainWindowTest, DoubleClickSwitchesDebugModeAndItsCaptionMark) {
    Open();
    const QString caption = Window().windowTitle();
    // The window's background, below the status line of the filter and beside the frames.
    const QPoint background(5, Window().height() / 2);
    // This confirms the point lies on the window itself and not on a child control, which would
    // take the double-click.
    ASSERT_EQ(Window().childAt(background), nullptr);
    QTest::mouseDClick(&Window(), Qt::LeftButton, {}, background);
    EXPECT_TRUE(Window().DebugMode());
    EXPECT_EQ(Window().windowTitle(), caption + " (Debug Mode)");
    QTest::mouseDClick(&Window(), Qt::LeftButton, {}, background);
    EXPECT_FALSE(Window().DebugMode());
    EXPECT_EQ(Window().windowTitle(), caption);
    // The mark goes in any letter case, every occurrence of it.
    Window().setWindowTitle(caption + " (DEBUG mode) (debug Mode)");
    // The first double-click turns debug mode on and appends the mark. The second turns it off and
    // removes every occurrence of the mark, whatever its letter case, leaving the plain caption.
    QTest::mouseDClick(&Window(), Qt::LeftButton, {}, background);
    QTest::mouseDClick(&Window(), Qt::LeftButton, {}, background);
    EXPECT_EQ(Window().windowTitle(), caption);
}

TEST_F(MainWindowTest, StopLeavesTheTagAndCloseEndsTheProgram) {
    Open();
    auto* stop = Find<QPushButton>(Window(), "cmdStop");
    auto* close = Find<QPushButton>(Window(), "cmdClose");
    ASSERT_TRUE(stop && close);
    // Stop and Close start disabled, so each is enabled before it is pressed.
    stop->setEnabled(true);
    QTest::mouseClick(stop, Qt::LeftButton);
    // Stop only sets the button's "Tag" property to "Stopped". It does not end the program.
    EXPECT_EQ(stop->property("Tag").toString(), "Stopped");
    EXPECT_EQ(Window().StopTag(), "Stopped");
    EXPECT_FALSE(m_endedWith);
    // Enter on the focused button presses it.
    close->setEnabled(true);
    close->setFocus();
    // Return on the focused Close button ends the program with code 0 and hides the window.
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_EQ(m_endedWith, 0);
    EXPECT_FALSE(Window().isVisible());
}

TEST_F(MainWindowTest, AccessKeysPressTheirButtons) {
    Open();
    // Alt shortcuts are matched only for the active window, so the window is shown and the test
    // waits until it becomes active.
    Window().show();
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    Find(Window(), "cmdStop")->setEnabled(true);
    // Through the window system's path, where shortcuts are matched.
    QTest::keyClick(Window().windowHandle(), Qt::Key_S, Qt::AltModifier);
    // An access key presses its button visibly: the click follows a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window().StopTag() == "Stopped"; }, 2000));
    Find(Window(), "cmdClose")->setEnabled(true);
    QTest::keyClick(Window().windowHandle(), Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_endedWith.has_value(); }, 2000));
    EXPECT_EQ(m_endedWith, 0);
}

TEST_F(MainWindowTest, NothingToProcessLeavesTheWindowReady) {
    Open();
    // Unchecking resume content leaves both boxes unchecked. Process then shows only "Nothing to
    // process" and restores the idle state: Process enabled, Close disabled, no program end, and
    // no override cursor left behind.
    ClickMark(Find(Window(), "chkExtractResumeContent"));
    QTest::mouseClick(Find(Window(), "cmdProcess"), Qt::LeftButton);
    EXPECT_EQ(m_prompts.Messages(), QStringList{"Nothing to process"});
    EXPECT_TRUE(Find(Window(), "cmdProcess")->isEnabled());
    EXPECT_FALSE(Find(Window(), "cmdClose")->isEnabled());
    EXPECT_FALSE(m_endedWith);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, TheTitleBarCloseBeforeARunEndsTheProgram) {
    Open();
    Window().show();
    // Closing from the title bar before any run is accepted and ends the program with code 0.
    EXPECT_TRUE(Window().close());
    EXPECT_EQ(m_endedWith, 0);
}

// Every control where the window's table puts it: twips at 15 per pixel at 96 dots per inch,
// scaled with the screen's, frame children relative to their frame.
TEST_F(MainWindowTest, ControlsSitWhereTheTableOfTwipsPutsThem) {
    Open();
    struct Place {
        const char* name;
        int left, top, width, height;
    };
    const Place places[] = {
        {"Label1", 270, 240, 3255, 195},
        {"cmbCreateEditDate", 3420, 180, 1575, 315},
        {"ctDEdit", 5040, 180, 1095, 315},
        {"ctTEdit", 6120, 180, 1275, 315},
        {"Frame1", 270, 570, 7125, 1605},
        {"chkExtractSkills", 180, 270, 2235, 195},
        {"optExtractSkillsIfBlank", 600, 570, 4215, 195},
        {"optAppendSkills", 600, 870, 4395, 195},
        {"optReplaceSkills", 600, 1170, 4395, 195},
        {"Frame2", 270, 2250, 7125, 1605},
        {"chkExtractResumeContent", 180, 270, 2235, 195},
        {"optExtractRCIfBlank", 600, 570, 4215, 195},
        {"optAppendRC", 600, 870, 4395, 195},
        {"optReplaceRC", 600, 1170, 4395, 195},
        {"cmdProcess", 1295, 3990, 1605, 375},
        {"cmdStop", 3029, 3990, 1605, 375},
        {"cmdClose", 4764, 3990, 1605, 375},
        {"sbStatusBar", 0, 4455, 7665, 255},
    };
    // Each axis uses logical DPI divided by 1440 pixels per twip. At 96 DPI that is 1/15, so the
    // 7665-twip width comes to 511 pixels.
    const double x = Window().logicalDpiX() / 1440.0;
    const double y = Window().logicalDpiY() / 1440.0;
    // A one-pixel tolerance absorbs rounding. For example, cmdProcess's left edge of 1295 twips is
    // 86.33 pixels, so 86 or 87 passes.
    const auto near = [](int actual, double twips) { return std::abs(actual - twips) <= 1.0; };
    EXPECT_TRUE(near(Window().width(), 7665 * x)) << Window().width();
    EXPECT_TRUE(near(Window().height(), 4710 * y)) << Window().height();
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(Window().minimumSize(), Window().maximumSize());
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        QWidget* control = Find(Window(), place.name);
        ASSERT_TRUE(control);
        const QRect r = control->geometry();
        EXPECT_TRUE(near(r.left(), place.left * x)) << r.left();
        EXPECT_TRUE(near(r.top(), place.top * y)) << r.top();
        EXPECT_TRUE(near(r.width(), place.width * x)) << r.width();
        EXPECT_TRUE(near(r.height(), place.height * y)) << r.height();
    }
    EXPECT_EQ(Find(Window(), "optAppendRC")->parentWidget(), Find(Window(), "Frame2"));
    // Every caption fits its control, whichever font stood in for the window's.
    for (QAbstractButton* button : Window().findChildren<QAbstractButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Each button's preferred width must fit inside its placed width.
        EXPECT_LE(button->sizeHint().width(), button->width());
    }
    auto* label = Find<QLabel>(Window(), "Label1");
    EXPECT_LE(label->sizeHint().width(), label->width());
    // Panel 2 of the status bar holds six digits.
    auto* panel2 = Find<QLabel>(Window(), "sbPanel2");
    ASSERT_TRUE(panel2);
    // Panel 2 must be at least as wide as six 9s in its own font.
    EXPECT_GE(panel2->width(), panel2->fontMetrics().horizontalAdvance("999999"));
}

// Runs `answer` on the first modal box that opens, from the event loop the box runs.
void OnModalBox(std::function<void(QWidget*)> answer) {
    // A zero-delay timer fires only once an event loop runs, which here is the loop of the modal
    // box opened next. OnModalBox must therefore be called before the blocking prompt.
    QTimer::singleShot(0, [answer] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) {
            ADD_FAILURE() << "no modal box";
            return;
        }
        answer(box);
    });
}

TEST(BoxPromptsTest, BoxesCarryTheTitleTheIconAndTheAnswer) {
    BoxPrompts prompts;
    OnModalBox([](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "Gleanwell");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        // The CRLF in the prompt text appears as "\n" in the box. With no title given, the title
        // is "Gleanwell".
        EXPECT_EQ(box->text(), "Error processing \nDo you want to continue?");
        box->button(QMessageBox::No)->click();
    });
    // Pressing No makes AskYesNo return false.
    EXPECT_FALSE(prompts.AskYesNo("Error processing \r\nDo you want to continue?", {}));
    OnModalBox([](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "Corvane");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->button(QMessageBox::Ok)->click();
    });
    // The title and icon passed to ShowMessage reach the box as given.
    prompts.ShowMessage("Error opening database", MessageIcon::Critical, "Corvane");
}

TEST(BoxPromptsTest, AMaskedInputBoxShowsStars) {
    BoxPrompts prompts;
    OnModalBox([](QWidget* widget) {
        auto* box = qobject_cast<QInputDialog*>(widget);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "Login");
        auto* edit = box->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit),
                  int('*'));
        // A masked box uses Password echo with "*" as the mask character. The typed text,
        // semicolon included, comes back from InputBox as it was entered.
        QTest::keyClicks(edit, "pa;ss");
        box->accept();
    });
    EXPECT_EQ(prompts.InputBox("Enter the password", "Login", {}, true), "pa;ss");
    OnModalBox([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
    // Cancelling returns an empty string, even though "sa" was the default.
    EXPECT_EQ(prompts.InputBox("Enter the user name", "Login", "sa", false), "");
}

}  // namespace
}  // namespace gleanwell

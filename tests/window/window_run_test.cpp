// Whole runs through the window's controls, with the real resume processor over a candidate
// database made by the test: options set by clicks, Process, Stop answered No then Yes, Close,
// and the title-bar close in the middle of a run.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "run/run_fixture.h"
#include "support/qt_printers.h"
#include "window/main_window.h"
#include "window/stepping_fields.h"

namespace gleanwell {
namespace {

using dbtest::Backend;
using runtest::RunFixture;
using runtest::TemporaryFiles;

const QDateTime kJan6(QDate(2024, 1, 6), QTime(10, 0));

// Scripted answers, with a look at the window each time a question is asked.
class WatchingPrompts : public ScriptedPrompts {
  public:
    std::function<void(const QString&)> onQuestion;

    bool AskYesNo(const QString& question, const QString& title) override {
        if (onQuestion) {
            onQuestion(question);
        }
        return ScriptedPrompts::AskYesNo(question, title);
    }
};

struct ButtonStates {
    bool process, stop, close;
    bool operator==(const ButtonStates&) const = default;
};
void PrintTo(const ButtonStates& s, std::ostream* out) {
    *out << "{process " << s.process << ", stop " << s.stop << ", close " << s.close << '}';
}

class WindowRunTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        m_host->WriteFile("Resumes/Ann.txt",
                          "Ann Archer\r\nann@example.com\r\nSenior developer: Python and "
                          "PostgreSQL.\r\n");
        m_host->WriteFile("Resumes/Cy.txt", "Cy Carter\r\nAccountant: payroll, Excel.\r\n");
        AddCandidate(1, "Ann Archer", kJan6,
                     {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
        AddCandidate(2, "Cy Carter", kJan6.addDays(1),
                     {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Cy.txt"}});
        AddCandidate(3, "Dee Dunn", kJan6.addDays(2),
                     {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
        AddCandidate(4, "Old Timer", QDateTime(QDate(2020, 6, 1), QTime(12, 0)),
                     {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Cy.txt"}});

        m_win = std::make_unique<MainWindow>(&m_prompts);
        m_win->SetEndProgramHandler([this](int code) {
            m_endedWith = code;
            m_stillRunningAtEnd = m_win->RunUnderWay();
        });
        m_win->Load();
        m_win->show();
        // "Created Since" 5 January 2024 at 09:30, typed.
        Type("ctDEdit", "010524");
        Type("ctTEdit", "093000");
    }

    template <typename T = QWidget>
    T* Control(const char* name) {
        T* control = m_win->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(control) << name;
        return control;
    }
    void Type(const char* name, const char* text) {
        QWidget* field = Control(name);
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(2, field->height() / 2));
        qobject_cast<QLineEdit*>(field)->setCursorPosition(0);
        QTest::keyClicks(field, QString::fromLatin1(text));
    }
    // At the left, where a box's or option's mark is; a button takes it anywhere.
    void Click(const char* name) {
        QWidget* control = Control(name);
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(6, control->height() / 2));
    }
    ButtonStates Buttons() {
        return {Control("cmdProcess")->isEnabled(), Control("cmdStop")->isEnabled(),
                Control("cmdClose")->isEnabled()};
    }
    // Runs `action` at the run's first pause for events.
    void AtFirstYield(std::function<void()> action) { QTimer::singleShot(0, m_win.get(), action); }

    WatchingPrompts m_prompts;
    std::unique_ptr<MainWindow> m_win;
    std::optional<int> m_endedWith;
    bool m_stillRunningAtEnd = false;
};

TEST_P(WindowRunTest, ARunThroughClicksFillsTheRecordsAndCloseEndsTheProgram) {
    EXPECT_EQ(m_win->FilterDays(), 45296);  // 5 January 2024
    EXPECT_EQ(m_win->FilterMinutes(), 9 * 60 + 30);
    EXPECT_EQ(Buttons(), (ButtonStates{true, false, false}));
    Click("chkExtractSkills");

    std::optional<ButtonStates> running;
    bool busy = false;
    AtFirstYield([&] {
        running = Buttons();
        busy = QApplication::overrideCursor() &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    Click("cmdProcess");

    EXPECT_EQ(running, (ButtonStates{false, true, false}));
    EXPECT_TRUE(busy);
    EXPECT_EQ(m_prompts.History().size(), 0u) << m_prompts.History().front().text.toStdString();
    EXPECT_EQ(m_win->StatusText(1), "Done - Updated 3");
    EXPECT_EQ(m_win->StatusText(2), "3");
    EXPECT_EQ(Buttons(), (ButtonStates{false, false, true}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Column(1, "uuResumeText").toString().contains("Senior developer"));
    EXPECT_TRUE(Column(1, "Summary").toString().contains("PostgreSQL"));
    EXPECT_TRUE(Column(2, "uuResumeText").toString().contains("payroll"));
    EXPECT_TRUE(Column(4, "uuResumeText").isNull());
    EXPECT_EQ(TemporaryFiles(), QStringList());

    // A window runs once.
    Click("cmdProcess");
    EXPECT_EQ(m_win->StatusText(1), "Done - Updated 3");
    EXPECT_FALSE(m_endedWith);
    Click("cmdClose");
    EXPECT_EQ(m_endedWith, 0);
}

TEST_P(WindowRunTest, StopAnsweredNoGoesOnAndYesStopsAfterTheCandidate) {
    m_prompts.QueueYesNo(false);
    m_prompts.QueueYesNo(true);
    int questions = 0;
    std::optional<ButtonStates> asked;
    m_prompts.onQuestion = [&](const QString& question) {
        EXPECT_EQ(question, "Stop processing?");
        asked = Buttons();
        if (++questions == 1) {
            // After No the run goes on; the user clicks Stop again.
            QTimer::singleShot(0, m_win.get(), [this] { Click("cmdStop"); });
        }
    };
    AtFirstYield([this] { Click("cmdStop"); });
    Click("cmdProcess");

    EXPECT_EQ(questions, 2);
    EXPECT_EQ(asked, (ButtonStates{false, true, false}));
    EXPECT_EQ(m_win->StopTag(), "Stopped");
    EXPECT_EQ(m_win->StatusText(1), "Stopped - Updated 2");
    EXPECT_EQ(m_win->StatusText(2), "2");
    EXPECT_EQ(Buttons(), (ButtonStates{false, false, true}));
    EXPECT_TRUE(Column(2, "uuResumeText").toString().contains("payroll"));
    EXPECT_TRUE(Column(3, "uuResumeText").isNull());
    EXPECT_FALSE(m_endedWith);
}

TEST_P(WindowRunTest, TheTitleBarCloseDuringARunEndsItAfterTheStepUnderWay) {
    Click("chkExtractSkills");
    bool closed = true;
    AtFirstYield([&] {
        closed = m_win->close();
        // Out of sight at once, asking nothing; the program ends when the run has let go.
        EXPECT_FALSE(m_win->isVisible());
        EXPECT_FALSE(m_endedWith);
    });
    Click("cmdProcess");

    EXPECT_FALSE(closed);  // the window outlived the run below its close
    EXPECT_EQ(m_endedWith, 0);
    EXPECT_FALSE(m_stillRunningAtEnd);
    EXPECT_TRUE(m_prompts.History().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The run ended before its next candidate, and nothing of it is left open or behind.
    EXPECT_TRUE(Column(2, "uuResumeText").isNull());
    EXPECT_TRUE(Column(3, "uuResumeText").isNull());
    EXPECT_EQ(TemporaryFiles(), QStringList());
    auto other = Connect();
    other->Execute("UPDATE Consultants SET Summary = 'free' WHERE ConsIntID = 3");
    EXPECT_EQ(Column(3, "Summary").toString(), "free");
}

// A Resume Text column that the database lacks ends the program after its message, before
// anything is opened or disabled.
TEST_P(WindowRunTest, AMissingResumeTextColumnEndsTheProgram) {
    m_host->WriteFile("Corvane/Data/Customize/ConsultantsFields.xml",
                      testing::FieldsFile("uuNoSuchColumn", "ResumeText"));
    Click("cmdProcess");
    EXPECT_EQ(m_prompts.Messages(),
              QStringList{"'Resume Text' field (uuNoSuchColumn) not found in the database."});
    EXPECT_EQ(m_endedWith, 1);
    EXPECT_FALSE(m_win->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Column(1, "uuResumeText").isNull());
}

// The window as drawn, before and after a run: real pixels, not a blank. With
// GLEANWELL_SCREENSHOT_DIR set (under a real X server) the two pictures are kept for the README.
TEST_P(WindowRunTest, TheWindowDrawsItselfBeforeAndAfterARun) {
    Click("chkExtractSkills");
    QApplication::processEvents();
    const QImage before = m_win->grab().toImage();
    Click("cmdProcess");
    QApplication::processEvents();
    const QImage after = m_win->grab().toImage();

    for (const QImage* image : {&before, &after}) {
        EXPECT_EQ(image->size(), m_win->size() * image->devicePixelRatio());
        QSet<QRgb> colours;
        for (int y = 0; y < image->height(); y += 3) {
            for (int x = 0; x < image->width(); x += 3) {
                colours.insert(image->pixel(x, y));
            }
        }
        EXPECT_GT(colours.size(), 3);  // text, frames and buttons, not one flat colour
    }
    EXPECT_NE(before, after);  // the status bar and the buttons changed
    const QString folder = qEnvironmentVariable("GLEANWELL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(before.save(folder + "/window.png"));
        EXPECT_TRUE(after.save(folder + "/window-after-run.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(File, WindowRunTest, ::testing::Values(Backend::PlainFile),
                         [](const auto&) { return std::string("PlainFile"); });

}  // namespace
}  // namespace gleanwell

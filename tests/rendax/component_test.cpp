/*
 * Drives ResumeProcessor in process: properties are set and read by name, methods are called by
 * name, and each outcome arrives through a ProcessorEvents sink that records every Done and
 * Message call. The fixture's Request repeats the app's order of calls (Reset, every property,
 * Prepare, optional debug, then one operation). It clears the record just before the operation, so
 * a test sees only that operation's events. Checks cover the skills summary rebuilt with pugixml,
 * the Done reason and whether it is lasting, the rules for property names and values, and a debug
 * trace that must show passwords only as stars.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rendax/component/resume_processor.h"

namespace gleanwell::rendax {
namespace {

const std::filesystem::path kFixtures = RENDAX_FIXTURES;

// Loaded once, on first use, and shared by every test. ResumeProcessor takes a loader rather than
// the data, so a loader that throws shows up as a failed operation, as
// ASkillsTaxonomyThatCannotBeLoadedIsWorthARetry checks.
const SkillsData& SourceSkills() {
    static const SkillsData data(Taxonomy::Load(RENDAX_SKILLS_SOURCE));
    return data;
}

// One record type serves both callbacks; a Message fills only kind and message.
struct Event {
    std::string kind, what;
    bool ok = false;
    std::string message;
    bool lasting = false;
};

class RecordingEvents : public ProcessorEvents {
  public:
    void Done(const std::string& what, bool ok, const std::string& message, bool lasting) override {
        events.push_back({"Done", what, ok, message, lasting});
    }
    void Message(const std::string& message) override {
        events.push_back({"Message", "", false, message, false});
    }
    std::vector<Event> events;
};

// m_processor is declared after m_events, so the sink it receives is already built; members are
// constructed in declaration order.
class Component : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named by process id so that concurrent test processes stay apart, and
        // TearDown removes it with all it holds.
        m_folder = std::filesystem::temp_directory_path() /
                   ("rendax-component-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The app's request: every property in order, Prepare, then one operation.
    void Request(const std::string& operation, const std::string& resume, const std::string& xml,
                 bool debug = false) {
        // Reset first clears whatever the previous request left, so each call starts from the
        // defaults that PropertiesByName checks.
        m_processor.CallMethod("Reset");
        m_processor.SetProperty("ClientType", "1");
        for (const char* name : {"TableName", "SingularName", "ResumeContent"}) {
            m_processor.SetProperty(name, "");
        }
        m_processor.SetProperty("ResumeFileName", resume);
        m_processor.SetProperty("XMLResumeFileName", xml);
        m_processor.SetProperty("PutResumeContentInXML", "False");
        m_processor.SetProperty("CleanupPhoneNumbers", "False");
        m_processor.SetProperty("DataBaseEngine", "SQLServer");
        m_processor.SetProperty("dbCorvane", "SQLServer DSN=hr");
        m_processor.SetProperty("ConnectString", "DSN=hr;UID=sa;PWD=secret;");
        m_processor.CallMethod("Prepare");
        if (debug) {
            m_processor.CallMethod("StartDebug");
            m_processor.SetProperty("DebugMode", "True");
        }
        // Events from Prepare and the debug set-up are dropped here, so only the operation's own
        // remain.
        m_events.events.clear();
        m_processor.CallMethod(operation);
    }

    const Event& OnlyDone() {
        // EXPECT rather than ASSERT lets the helper return a value. With no events, at(0) throws
        // std::out_of_range, which the test reports as a failure.
        EXPECT_EQ(m_events.events.size(), 1u);
        EXPECT_EQ(m_events.events.at(0).kind, "Done");
        return m_events.events.at(0);
    }

    std::filesystem::path m_folder;
    RecordingEvents m_events;
    ResumeProcessor m_processor{m_events, SourceSkills};
};

// What the app's FormatSkills makes of the file: "Category: a, b" and two line breaks each.
std::string SummaryOf(const std::filesystem::path& xmlFile) {
    // The summary is cleared for every XMLResume, so the last one wins. "//Skills" is an absolute
    // path, so it selects the document's first Skills element whichever resume asks. A category
    // without skills ends in ": ", not ", ", so nothing is trimmed: "Tools: \r\n\r\n".
    pugi::xml_document document;
    document.load_file(xmlFile.c_str());
    std::string summary;
    for (pugi::xml_node candidate : document.child("Consultants").children()) {
        for (pugi::xml_node resume : candidate.children("XMLResume")) {
            summary.clear();
            for (pugi::xml_node category : resume.select_node("//Skills").node().children()) {
                summary += std::string(category.first_attribute().value()) + ": ";
                for (pugi::xml_node skill : category.children()) {
                    summary += std::string(skill.text().get()) + ", ";
                }
                // The size guard keeps substr off a short summary, and only one separator is cut
                // per category.
                if (summary.size() >= 2 && summary.substr(summary.size() - 2) == ", ") {
                    summary.resize(summary.size() - 2);
                }
                summary += "\r\n\r\n";
            }
        }
    }
    return summary;
}

TEST_F(Component, ResumeFileToSkillsSummary) {
    const std::filesystem::path xml = m_folder / "~~ExtractSkills.xml";
    Request("Extract", (kFixtures / "resume.rtf").string(), xml.string());
    const Event& done = OnlyDone();
    EXPECT_EQ(done.what, "Extract");
    EXPECT_TRUE(done.ok) << done.message;
    EXPECT_EQ(SummaryOf(xml),
              "Cloud & DevOps: Chef, Ansible\r\n\r\n"
              "Databases: Microsoft SQL Server\r\n\r\n"
              "IT Methodologies & Practices: TCP/IP\r\n\r\n"
              "Office & Productivity Software: Microsoft Excel\r\n\r\n"
              "Programming Languages: C++, C#, Python, JavaScript\r\n\r\n"
              "Software Development Tools: Microsoft .NET Framework\r\n\r\n"
              "Web Development: Node.js\r\n\r\n");
    std::ifstream file(xml);
    const std::string written((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(m_processor.GetProperty("XMLResume"), written);
    // Nothing else is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Component, ConvertFillsResumeContent) {
    Request("Convert", (kFixtures / "resume.rtf").string(), "");
    const Event& done = OnlyDone();
    EXPECT_EQ(done.what, "Convert");
    EXPECT_TRUE(done.ok);
    // Property names match in any case. DoneReceived reads "False" here and "True" after being set
    // to "-1", so that value is taken as true.
    const std::string content = m_processor.GetProperty("resumecontent");
    EXPECT_EQ(content.substr(0, 36),
              "Ren\xC3\xA9"
              "e Marsh \xE2\x80\x93 renee@example.org\r\n");
    EXPECT_EQ(m_processor.GetProperty("DoneReceived"), "False");
    m_processor.SetProperty("DoneReceived", "-1");
    EXPECT_EQ(m_processor.GetProperty("DoneReceived"), "True");
}

TEST_F(Component, ParseCarriesTheTextOnlyWhenAsked) {
    // The first Parse runs with PutResumeContentInXML "False" from Request. The second changes
    // only that property and calls Parse again, reusing the rest.
    Request("Parse", (kFixtures / "resume.rtf").string(), "");
    ASSERT_TRUE(OnlyDone().ok);
    EXPECT_EQ(m_processor.GetProperty("XMLResume").find("ResumeContent"), std::string::npos);
    m_processor.SetProperty("PutResumeContentInXML", "True");
    m_processor.CallMethod("Parse");
    EXPECT_NE(m_processor.GetProperty("XMLResume")
                  .find("<ResumeContent>Ren\xC3\xA9"
                        "e"),
              std::string::npos);
}

TEST_F(Component, FailuresGiveOneDoneWithTheReason) {
    const std::filesystem::path xml = m_folder / "skills.xml";
    // Writes the bytes in binary mode to a file in the test folder and returns its path.
    const auto document = [this](const char* name, const std::string& bytes) {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
        return (m_folder / name).string();
    };
    // Lasting: the same request fails again on any retry, so the app does not retry it.
    const struct {
        const char* name;
        std::string operation, resume, xml;
        const char* reason;
        bool lasting;
    } cases[] = {
        {"missing resume", "Convert", (m_folder / "gone.doc").string(), "", "does not exist", true},
        {"missing resume, extract", "Extract", (m_folder / "gone.doc").string(), xml.string(),
         "does not exist", true},
        {"a folder", "Convert", (kFixtures / "resume.rtf").parent_path().string(), "",
         "not a regular file", true},
        {"empty document", "Convert", document("empty.doc", ""), "", "empty", true},
        {"unsupported format", "Convert", document("cv.wpd", "\xFFWPC\x10\x01\x0A"), "",
         "not supported", true},
        {"damaged", "Convert", document("cv.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"), "", "damaged",
         true},
        {"password-protected", "Extract",
         (kFixtures / "office" / "tika_testWORD_protected_passtika.doc").string(), xml.string(),
         "password-protected", true},
        {"no XML file name", "Extract", (kFixtures / "resume.rtf").string(), "", "No XML file",
         true},
        {"XML folder missing", "Extract", (kFixtures / "resume.rtf").string(),
         (m_folder / "no" / "such.xml").string(), "Cannot", false},
    };
    // Each row is a full Request, whose Reset clears the previous row's properties. Every row is
    // lasting except the missing XML folder.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Request(row.operation, row.resume, row.xml);
        const Event& done = OnlyDone();
        EXPECT_EQ(done.what, row.operation);
        EXPECT_FALSE(done.ok);
        EXPECT_NE(done.message.find(row.reason), std::string::npos) << done.message;
        EXPECT_EQ(done.lasting, row.lasting) << done.message;
    }
    // No row, the Extract rows included, leaves the XML file behind.
    EXPECT_FALSE(std::filesystem::exists(xml));
}

TEST_F(Component, ASkillsTaxonomyThatCannotBeLoadedIsWorthARetry) {
    RecordingEvents events;
    // No Request is made here: only the two file names are set before Extract. The loader's
    // exception text reaches Done, and the failure is marked not lasting, so the app may retry.
    ResumeProcessor processor(events, []() -> const SkillsData& {
        throw std::runtime_error("Cannot read the skills file taxonomy.tsv");
    });
    processor.SetProperty("ResumeFileName", (kFixtures / "resume.rtf").string());
    processor.SetProperty("XMLResumeFileName", (m_folder / "skills.xml").string());
    processor.CallMethod("Extract");
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_FALSE(events.events[0].ok);
    EXPECT_NE(events.events[0].message.find("taxonomy"), std::string::npos);
    EXPECT_FALSE(events.events[0].lasting);
}

// Names match in any case, and booleans are stored as "True"/"False" whatever case they arrive in.
// Values keep embedded NUL and CRLF. Unknown names and methods, and values that parse as neither
// boolean nor number, throw ComponentError. Reset restores TableName and ClientType to their
// defaults.
TEST_F(Component, PropertiesByName) {
    EXPECT_EQ(m_processor.GetProperty("ClientType"), "0");
    m_processor.SetProperty("clienttype", "1");
    EXPECT_EQ(m_processor.GetProperty("CLIENTTYPE"), "1");
    m_processor.SetProperty("CleanupPhoneNumbers", "true");
    EXPECT_EQ(m_processor.GetProperty("CleanupPhoneNumbers"), "True");
    // The length form keeps the NUL, where a plain literal would end.
    const std::string awkward("a\0b\r\n", 5);
    m_processor.SetProperty("TableName", awkward);
    EXPECT_EQ(m_processor.GetProperty("TableName"), awkward);
    EXPECT_THROW(m_processor.SetProperty("NoSuchThing", "1"), ComponentError);
    EXPECT_THROW(m_processor.GetProperty("NoSuchThing"), ComponentError);
    EXPECT_THROW(m_processor.SetProperty("DebugMode", "maybe"), ComponentError);
    EXPECT_THROW(m_processor.SetProperty("ClientType", "one"), ComponentError);
    EXPECT_THROW(m_processor.CallMethod("Explode"), ComponentError);
    m_processor.CallMethod("Reset");
    EXPECT_EQ(m_processor.GetProperty("TableName"), "");
    EXPECT_EQ(m_processor.GetProperty("ClientType"), "0");
}

TEST_F(Component, PrepareOnlyRecordsAFault) {
    // ClientType 2 surfaces only at Prepare, and as a Message rather than a Done or an exception.
    m_processor.SetProperty("ClientType", "2");
    m_processor.CallMethod("Prepare");
    ASSERT_EQ(m_events.events.size(), 1u);
    EXPECT_EQ(m_events.events[0].kind, "Message");
    EXPECT_NE(m_events.events[0].message.find("ClientType"), std::string::npos);
}

TEST_F(Component, DebugModeTracesToThePrivateFolderWithoutPasswords) {
    // TMPDIR points at the test folder so the trace lands in gleanwell-UID beneath it. No ASSERT
    // comes between here and the end, so the restore or unset there always runs.
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", m_folder.c_str(), 1);
    Request("Convert", (kFixtures / "resume.rtf").string(), "", true);
    // ConnectString is set again with debug on, so its password reaches the trace code.
    m_processor.SetProperty("ConnectString", "DSN=hr;UID=sa;PWD=secret;");
    const std::filesystem::path folder = m_folder / ("gleanwell-" + std::to_string(::getuid()));
    // Masking with perms::all drops the special bits. The folder must be readable, writable and
    // searchable by its owner alone.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::ifstream log(folder / "rendax-trace.log");
    const std::string trace((std::istreambuf_iterator<char>(log)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("Convert"), std::string::npos);
    EXPECT_EQ(trace.find("secret"), std::string::npos);
    if (previous != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// Every form of password a connection text carries is starred in the trace, and the rest of
// the text stays readable there.
TEST_F(Component, DebugTraceStarsEveryFormOfPassword) {
    // Braces hold a value that contains ';', and "}}" inside them is one brace. An unclosed brace
    // runs to the end. Keys with spaces, such as "pwd = " or "PASSWORD =", are matched too, and an
    // empty password is left as it is.
    const struct {
        const char* connect;
        const char* traced;
        std::vector<std::string> secrets;
    } cases[] = {
        {"DSN=hr;UID=sa;PWD=Hx7q;", "DSN=hr;UID=sa;PWD=*****;", {"Hx7q"}},
        {"DSN=hr;UID=sa;pwd = Kj2w", "DSN=hr;UID=sa;pwd = *****", {"Kj2w"}},
        {"DSN=hr;PWD={Qa5;Zb6}Wc7;UID=sa", "DSN=hr;PWD=*****;UID=sa", {"Qa5", "Zb6", "Wc7"}},
        {"DSN=hr;PWD={Ra5;Sb6}}Tc7};UID=sa", "DSN=hr;PWD=*****;UID=sa", {"Ra5", "Sb6", "Tc7"}},
        {"DSN=hr;PWD={Ua5;Vb6", "DSN=hr;PWD=*****", {"Ua5", "Vb6"}},
        {"Server=s;User ID=u;Password=Mn4r;Pooling=1",
         "Server=s;User ID=u;Password=*****;Pooling=1",
         {"Mn4r"}},
        {"DSN=hr;PWD=Pa1;PASSWORD =Pa2;", "DSN=hr;PWD=*****;PASSWORD =*****;", {"Pa1", "Pa2"}},
        // The Jet provider's form, as the client sends it: the password runs to the end.
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/c/hr.mdb;Jet OLEDB:Database "
         "Password = Yq5;Xz6 w7",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/c/hr.mdb;Jet OLEDB:Database "
         "Password = *****",
         {"Yq5", "Xz6 w7"}},
        {"Jet OLEDB:Database Password={Lm5;Nq6};Mode=1",
         "Jet OLEDB:Database Password=*****;Mode=1",
         {"Lm5", "Nq6"}},
        {"DSN=hr;PWD=;UID=sa", "DSN=hr;PWD=;UID=sa", {}},
    };
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", m_folder.c_str(), 1);
    // All connection texts are set within one debug session, so a single trace holds them all.
    Request("Convert", (kFixtures / "resume.rtf").string(), "", true);
    for (const auto& row : cases) {
        m_processor.SetProperty("ConnectString", row.connect);
    }
    std::ifstream log(m_folder / ("gleanwell-" + std::to_string(::getuid())) / "rendax-trace.log");
    const std::string trace((std::istreambuf_iterator<char>(log)),
                            std::istreambuf_iterator<char>());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.connect);
        // The expected line ends in "\n", so any leftover text after the stars fails the match.
        EXPECT_NE(trace.find(std::string("ConnectString = ") + row.traced + "\n"),
                  std::string::npos)
            << trace;
        // Each secret, or each piece of a braced one, must be absent from the whole trace, not
        // just its own line.
        for (const std::string& secret : row.secrets) {
            EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
        }
    }
    if (previous != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace gleanwell::rendax

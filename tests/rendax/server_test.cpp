// Runs the real rendax executable as the app does: requests on its standard input, replies and
// events on its standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rendax/component/protocol.h"

namespace gleanwell::rendax {
namespace {

const std::filesystem::path kFixtures = RENDAX_FIXTURES;

// Runs "rendax serve" as a child process joined by two pipes: m_input feeds its standard input,
// m_output reads its standard output, and its standard error stays the test's own. Requests go out
// in the order sent and replies come back through Receive.
class ServerProcess {
  public:
    ServerProcess() {
        const char* folder = std::getenv("GLEANWELL_SYSTEM_DIR");
        const std::string executable = std::string(folder != nullptr ? folder : ".") + "/rendax";
        int toServer[2];
        int fromServer[2];
        // Close-on-exec leaves the child only the two ends that dup2 puts on descriptors 0 and 1,
        // so closing m_input gives the server end of input. On failure every member stays -1.
        if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        m_pid = ::fork();
        // In the child, execl returns only on failure, and _exit(127) then keeps the child out of
        // the test code.
        if (m_pid == 0) {
            ::dup2(toServer[0], 0);
            ::dup2(fromServer[1], 1);
            ::execl(executable.c_str(), "rendax", "serve", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toServer[0]);
        ::close(fromServer[1]);
        m_input = toServer[1];
        m_output = fromServer[0];
    }
    // Closing input first lets a reading server see its end; SIGKILL and waitpid then end and reap
    // it, unless Wait already has.
    ~ServerProcess() {
        CloseInput();
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void SendRaw(const std::string& bytes) {
        // A short write fails the test; as a fatal assertion in a void helper it returns from
        // SendRaw only.
        ASSERT_EQ(::write(m_input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // texts carry the class, method or property name first, then any value; kOneWay marks a
    // request that is answered only if it fails.
    void Send(MessageKind kind, std::uint32_t id, std::uint32_t instance,
              std::vector<std::string> texts, std::uint8_t flags = 0) {
        Message message;
        message.kind = kind;
        message.id = id;
        message.instance = instance;
        message.flags = flags;
        message.texts = std::move(texts);
        SendRaw(EncodeFrame(message));
    }
    // The next message; kind Ok with id 0xFFFFFFFF when the stream ended.
    Message Receive() {
        Message message;
        // The decoder is a member, so its state carries across calls; any status but a whole
        // message, such as end of stream, gives the sentinel.
        if (ReadMessage(m_output, m_decoder, message) != FrameDecoder::Status::Message) {
            message.kind = MessageKind::Ok;
            message.id = 0xFFFFFFFF;
        }
        return message;
    }
    void CloseInput() {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }
    // The exit status once the server ended by itself.
    int Wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Cleared so that the destructor neither kills nor reaps the process again; a server ended
        // by a signal gives -1.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    FrameDecoder m_decoder;
};

// Replays the app's order: Create, the setup as one-way requests, then a two-way Convert whose Ok
// must come before its DoneEvent.
TEST(Server, ServesTheAppsRequestWithOneWayWrites) {
    ServerProcess server;
    server.Send(MessageKind::Create, 1, 0, {"ProcessResume"});
    const Message created = server.Receive();
    ASSERT_EQ(created.kind, MessageKind::Ok);
    ASSERT_EQ(created.id, 1u);
    // Chosen by the server; every later request carries it, while Create goes out with 0.
    const std::uint32_t instance = created.instance;

    std::uint32_t id = 10;
    server.Send(MessageKind::CallMethod, ++id, instance, {"Reset"}, kOneWay);
    server.Send(MessageKind::SetProperty, ++id, instance, {"ClientType", "1"}, kOneWay);
    server.Send(MessageKind::SetProperty, ++id, instance,
                {"ResumeFileName", (kFixtures / "resume.rtf").string()}, kOneWay);
    // "perhaps" is no value DebugMode takes, so this one-way write is the only one that answers.
    const std::uint32_t badWrite = ++id;
    server.Send(MessageKind::SetProperty, badWrite, instance, {"DebugMode", "perhaps"}, kOneWay);
    server.Send(MessageKind::SetProperty, ++id, instance, {"dbCorvane", "MSAccess /data/hr.mdb"},
                kOneWay);
    server.Send(MessageKind::CallMethod, ++id, instance, {"Prepare"}, kOneWay);
    const std::uint32_t convert = ++id;
    server.Send(MessageKind::CallMethod, convert, instance, {"Convert"});

    // Only the failed one-way write answers, before everything sent after it.
    const Message failed = server.Receive();
    EXPECT_EQ(failed.kind, MessageKind::Error);
    EXPECT_EQ(failed.id, badWrite);
    const Message started = server.Receive();
    EXPECT_EQ(started.kind, MessageKind::Ok);
    EXPECT_EQ(started.id, convert);
    const Message done = server.Receive();
    ASSERT_EQ(done.kind, MessageKind::DoneEvent);
    EXPECT_EQ(done.instance, instance);
    // Method, success, error text (empty here) and whether the failure is lasting, which is
    // "False" on success.
    EXPECT_EQ(done.texts, (std::vector<std::string>{"Convert", "True", "", "False"}));

    server.Send(MessageKind::GetProperty, 50, instance, {"ResumeContent"});
    const Message content = server.Receive();
    EXPECT_EQ(content.kind, MessageKind::Ok);
    // Compares the first five bytes of the converted text, which shows the document was really
    // read.
    EXPECT_EQ(content.Text(0).substr(0, 5), "Ren\xC3\xA9");
    // Read back in a different letter case than it was set with, so property names must match
    // regardless of case.
    server.Send(MessageKind::GetProperty, 51, instance, {"dbcorvane"});
    EXPECT_EQ(server.Receive().Text(0), "MSAccess /data/hr.mdb");

    // A path that does not exist is still accepted here; the failure shows only in Convert's
    // DoneEvent.
    server.Send(MessageKind::SetProperty, 52, instance,
                {"ResumeFileName", (kFixtures / "missing.doc").string()});
    EXPECT_EQ(server.Receive().kind, MessageKind::Ok);
    server.Send(MessageKind::CallMethod, 53, instance, {"Convert"});
    EXPECT_EQ(server.Receive().kind, MessageKind::Ok);
    const Message missing = server.Receive();
    ASSERT_EQ(missing.kind, MessageKind::DoneEvent);
    EXPECT_EQ(missing.Text(1), "False");
    EXPECT_NE(missing.Text(2).find("does not exist"), std::string::npos);
    EXPECT_EQ(missing.Text(3), "True");  // lasting: no retry finds the file

    // After Release the instance number is unknown, so the GetProperty below gets an Error.
    server.Send(MessageKind::Release, 54, instance, {});
    EXPECT_EQ(server.Receive().kind, MessageKind::Ok);
    server.Send(MessageKind::GetProperty, 55, instance, {"ResumeContent"});
    EXPECT_EQ(server.Receive().kind, MessageKind::Error);
    // With its input closed, the server must close its output, which gives the sentinel, and exit
    // with 0.
    server.CloseInput();
    EXPECT_EQ(server.Receive().id, 0xFFFFFFFFu);
    EXPECT_EQ(server.Wait(), 0);
}

// Each unknown or malformed request gets an Error and serving goes on; "processresume" shows that
// class names match regardless of case.
TEST(Server, RefusesWhatItDoesNotKnow) {
    ServerProcess server;
    server.Send(MessageKind::Create, 1, 0, {"Something.Else"});
    EXPECT_EQ(server.Receive().kind, MessageKind::Error);
    server.Send(MessageKind::Create, 2, 0, {"processresume"});
    const std::uint32_t instance = server.Receive().instance;
    server.Send(MessageKind::CallMethod, 3, instance, {"Explode"});
    const Message unknownMethod = server.Receive();
    EXPECT_EQ(unknownMethod.kind, MessageKind::Error);
    EXPECT_NE(unknownMethod.Text(0).find("Explode"), std::string::npos);
    server.Send(MessageKind::GetProperty, 4, 99, {"XMLResume"});
    EXPECT_EQ(server.Receive().kind, MessageKind::Error);
    server.Send(MessageKind::Ok, 5, 0, {});
    EXPECT_EQ(server.Receive().kind, MessageKind::Error);
    // A malformed payload inside a sound frame: an error, and the server goes on.
    server.SendRaw(std::string("\x03\x00\x00\x00\x7F\x00\x00", 7));
    EXPECT_EQ(server.Receive().kind, MessageKind::Error);
    // The instance made before the bad frame still answers, with the ClientType of a fresh
    // instance.
    server.Send(MessageKind::GetProperty, 6, instance, {"ClientType"});
    EXPECT_EQ(server.Receive().Text(0), "0");
}

// Creates instances until one is refused, then checks that a one-way Release frees a place for the
// very next Create.
TEST(Server, AReleasedInstanceFreesItsPlaceAtOnce) {
    ServerProcess server;
    std::uint32_t id = 0;
    std::uint32_t first = 0;
    for (;;) {
        server.Send(MessageKind::Create, ++id, 0, {"ProcessResume"});
        const Message created = server.Receive();
        if (created.kind != MessageKind::Ok) {
            EXPECT_NE(created.Text(0).find("Too many instances"), std::string::npos);
            break;
        }
        // Keeps the first instance's number; zero stands for none seen yet.
        first = first == 0 ? created.instance : first;
        // Stops the loop at 1000 creations, so a server without a limit fails instead of running
        // forever.
        ASSERT_LT(id, 1000u) << "the server never refuses an instance";
    }
    // The limit holds instances, not creations: a one-way release makes room for the next.
    server.Send(MessageKind::Release, ++id, first, {}, kOneWay);
    server.Send(MessageKind::Create, ++id, 0, {"ProcessResume"});
    const Message created = server.Receive();
    EXPECT_EQ(created.kind, MessageKind::Ok) << created.Text(0);
    // The reply carries this Create's id, so the one-way Release, handled first, answered nothing.
    EXPECT_EQ(created.id, id);
}

// One Error answers an oversized frame; the server then ends its output and exits with 1, whereas
// it survives the malformed payload above.
TEST(Server, ClosesCleanlyOnAnOversizedFrame) {
    ServerProcess server;
    server.SendRaw(std::string("\xFF\xFF\xFF\x7F", 4));
    const Message error = server.Receive();
    EXPECT_EQ(error.kind, MessageKind::Error);
    EXPECT_EQ(server.Receive().id, 0xFFFFFFFFu);
    EXPECT_EQ(server.Wait(), 1);
}

}  // namespace
}  // namespace gleanwell::rendax

namespace gleanwell::rendax {
namespace {

struct CommandResult {
    int exitCode;
    std::string output;
    std::string errors;
};

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the rendax executable with `arguments`, capturing both output streams.
CommandResult RunRendax(const std::vector<std::string>& arguments,
                        const std::filesystem::path& folder) {
    const char* system = std::getenv("GLEANWELL_SYSTEM_DIR");
    // Each word goes in single quotes and the line runs through the shell; both streams go to
    // files in folder, replaced on each run.
    std::string command = "'" + std::string(system != nullptr ? system : ".") + "/rendax'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " >'" + (folder / "out").string() + "' 2>'" + (folder / "err").string() + "'";
    // std::system returns a wait status here, decoded with the same macros as waitpid's.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(folder / "out"),
            Slurp(folder / "err")};
}

// Each row checks the exit code and one substring of each stream; find("") returns 0, so an empty
// substring checks nothing. Codes used: 0 for success, 1 for an unusable document, 2 for a wrong
// command line.
TEST(CommandLine, ExitCodesAndOutputs) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rendax-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string resume = (kFixtures / "resume.rtf").string();
    const std::string xml = (folder / "skills.xml").string();
    // Opening a named pipe with no writer blocks, so a rendax that waited on it would hang this
    // test.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* inOutput;
        const char* inErrors;
    } cases[] = {
        {"convert", {"convert", resume}, 0, "Summary\r\n", ""},
        {"extract to standard output", {"extract", resume}, 0, "<Skill>Node.js</Skill>", ""},
        {"extract to a file", {"extract", resume, "-o", xml}, 0, "", ""},
        {"parse carries the text", {"parse", resume}, 0, "<ResumeContent>", ""},
        {"help", {"--help"}, 0, "rendax convert FILE", ""},
        {"missing document", {"convert", (folder / "none.doc").string()}, 1, "", "does not exist"},
        {"unknown format (a program)", {"convert", "/bin/sh"}, 1, "", "not recognised"},
        {"no command", {}, 2, "", "Usage"},
        {"unknown command", {"shred", resume}, 2, "", "unknown command"},
        {"convert without a file", {"convert"}, 2, "", "Usage"},
        {"a named pipe is refused, not waited on",
         {"convert", (folder / "pipe").string()},
         1,
         "",
         "not a regular file"},
        {"a device is refused", {"convert", "/dev/zero"}, 1, "", "not a regular file"},
        {"a folder is refused", {"convert", folder.string()}, 1, "", "not a regular file"},
        {"-o without a name", {"extract", resume, "-o"}, 2, "", "-o"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const CommandResult result = RunRendax(row.arguments, folder);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
        EXPECT_NE(result.output.find(row.inOutput), std::string::npos) << result.output;
        EXPECT_NE(result.errors.find(row.inErrors), std::string::npos) << result.errors;
    }
    EXPECT_NE(Slurp(xml).find("<Consultants><Consultant><XMLResume><Skills>"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// "-" makes convert read its document from standard input; the shell pipes one line into it.
TEST(CommandLine, ConvertReadsStandardInputForADash) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rendax-stdin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const char* system = std::getenv("GLEANWELL_SYSTEM_DIR");
    const std::string command = "printf 'CHLO\\311 B. MITCHELL\\r\\n' | '" +
                                std::string(system != nullptr ? system : ".") +
                                "/rendax' convert - >'" + (folder / "out").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The one escaped input byte must come out as the two bytes shown, with the CR LF unchanged.
    EXPECT_EQ(Slurp(folder / "out"), "CHLO\xC3\x89 B. MITCHELL\r\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace gleanwell::rendax

// The resume processor component `ProcessResume`: properties, methods and events that the app's
// wrapper drives, one request at a time. The server (server.h) serves instances of it over the
// protocol; tests use it directly.
//
// Properties (read and written by name, without regard to case; every value travels as text):
//   ClientType            integer  the kind of caller; the app sets 1. Prepare checks it.
//   TableName             text     the host table the resume belongs to; recorded in the trace.
//   SingularName          text     one record of that table; names the candidate element of
//                                  the XML ("Consultant" when empty or not a valid XML name).
//   ResumeFileName        text     native path of the resume document to read.
//   XMLResumeFileName     text     native path of the XML file that Extract writes.
//   ResumeContent         text     the plain text; filled by Convert (CR LF line breaks).
//   XMLResume             text     the XML; filled by Parse and Extract.
//   PutResumeContentInXML boolean  Parse adds the text itself to the XML (ResumeContent).
//   CleanupPhoneNumbers   boolean  accepted for compatibility; has no effect.
//   DataBaseEngine        text     "MSAccess" or "SQLServer": the kind of the host database.
//   dbCorvane             text     a description of the open host database (its kind and name,
//                                  never its password); an object cannot cross the process
//                                  boundary. Recorded in the trace only.
//   ConnectString         text     connection text of that database; the trace stars out every password in it.
//   DebugMode             boolean  while true, each step is traced to the log file.
//   DoneReceived          boolean  set by the caller when it has taken a Done event; the
//                                  component clears it when an operation starts.
// Booleans read back as "True"/"False" and accept "True", "False", "1", "0", "-1".
//
// Methods (no arguments):
//   Reset       every property back to its default (0, empty, False); ends a trace.
//   Prepare     checks the properties (ClientType 1, a resume file name, a known engine) and
//               only records a fault: a Message event and the trace say what is wrong; the
//               next operation reports what prevents it in its Done.
//   StartDebug  opens the trace log "rendax-trace.log" in the private temporary folder
//               (the program's: "gleanwell-UID" under $TMPDIR or /tmp, mode 0700, unless
//               that is taken) and traces from now on.
//   Convert     ResumeContent = the text of ResumeFileName.
//   Extract     the skills XML of that text: XMLResume, and the file XMLResumeFileName written
//               whole or not at all (temporary file, then rename).
//   Parse       XMLResume = the same XML, with the text inside when PutResumeContentInXML.
// Each of Convert, Extract and Parse raises exactly one Done(What, OK, Msg, Lasting): a document
// that cannot be read or converted (missing, empty, unknown format, over 64 MB) gives OK false
// and a Msg saying why. A Message event may come at any time.
// The server keeps the outcome of its last conversion: an operation on the same bytes at the
// same path, under the same OCR settings, takes it instead of converting again (the app's
// Extract follows its Convert, and a scanned resume takes seconds to read).
//
// Lasting marks a failure that the same request would meet again, so that a caller does not
// spend retries and server restarts on it:
//   - no resume file name, or no XML file name for Extract;
//   - the resume file does not exist, is not a regular file, or is over 64 MB;
//   - every refusal of the converters: an empty document, a format that is unsupported or not
//     recognised, a password-protected or encrypted document, a damaged or unreadable one, a
//     scan that gives no text (nothing recognised, reading scans switched off, out of time or
//     over a size limit). Converters read bytes already in memory and decide by them
//     alone, so the same bytes are refused the same way every time.
// Everything else may pass on a retry and is not lasting: a file that exists but cannot be
// opened or read (permissions, an I/O error, a share that went away), a skills taxonomy that
// cannot be loaded, an XML file that cannot be written, memory running out.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rendax/skills/skills.h"

namespace gleanwell::rendax {

class ProcessorEvents {
  public:
    virtual ~ProcessorEvents() = default;
    // `lasting` only ever accompanies a failure (see above).
    virtual void Done(const std::string& what, bool ok, const std::string& message,
                      bool lasting) = 0;
    virtual void Message(const std::string& message) = 0;
};

// The taxonomy and its automaton, loaded once per process on first use.
struct SkillsData {
    Taxonomy taxonomy;
    SkillMatcher matcher;
    explicit SkillsData(Taxonomy loaded) : taxonomy(std::move(loaded)), matcher(taxonomy) {}
};
// The process's skills data from Taxonomy::DefaultFolder(). Throws std::runtime_error when the
// files cannot be read (and tries again at the next call).
const SkillsData& SharedSkillsData();

// A property or method name that does not exist, or a value of the wrong type.
class ComponentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The private temporary folder, the program's own (FindPrivateTempFolder). Throws
// std::runtime_error when none can be made.
std::string PrivateTempFolder();

// Writes `content` to `path` whole or not at all. Throws std::runtime_error.
void WriteFileAtomically(const std::string& path, std::string_view content);

class ResumeProcessor {
  public:
    using SkillsSource = std::function<const SkillsData&()>;

    // `events` must outlive the component.
    explicit ResumeProcessor(ProcessorEvents& events, SkillsSource skills = SharedSkillsData);
    ~ResumeProcessor();

    // Throws ComponentError for an unknown name or a value of the wrong type.
    void SetProperty(std::string_view name, std::string_view value);
    std::string GetProperty(std::string_view name) const;

    static bool IsMethod(std::string_view name);
    // Runs the method; operations raise their Done before this returns. Throws
    // ComponentError for an unknown name.
    void CallMethod(std::string_view name);

  private:
    struct Property;
    static const Property* FindProperty(std::string_view name);
    const std::string& Value(std::string_view name) const;
    bool Flag(std::string_view name) const;
    void Reset();
    void Prepare();
    void StartDebug();
    void Operate(const std::string& what);
    void Trace(std::string_view line);

    ProcessorEvents& m_events;
    SkillsSource m_skills;
    std::map<std::string, std::string> m_values;  // by canonical name
    std::ofstream m_trace;
    bool m_traceOpen = false;
};

}  // namespace gleanwell::rendax

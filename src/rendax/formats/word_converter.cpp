// Word 97-2003 (.doc): the compound file through libgsf, the Word text through our own reader
// (word_binary.h). Stories are given in reading order: headers, main text, footnotes,
// endnotes, text boxes, footers; comments never. Field instructions are dropped and their
// results kept, but for EQ fields, which have no result and show the text of their instruction
// (Japanese phonetic guides: the base text is kept, the reading above it is not); cell marks become
// tabs and row marks line ends; list items start with their bullet or number; Word's special
// characters (non-breaking hyphen, soft hyphen, page and column breaks) become their plain
// equivalents.
#include <glib.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "converter.h"
#include "encoding.h"
#include "format_signatures.h"
#include "text_builder.h"
#include "word_binary.h"

namespace gleanwell::rendax {

namespace {

constexpr std::size_t kMaxFieldNesting = 64;
constexpr std::size_t kMaxInstruction = 4096;  // characters of an instruction kept for EQ
constexpr int kMaxEquationNesting = 32;

void IgnoreLogMessage(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* /*message*/,
                      gpointer /*data*/) {}

// libgsf reports damaged containers through GLib's log, which would otherwise reach stderr
// (and, under G_DEBUG=fatal-criticals, abort).
void InitialiseGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto levels =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole",
                                   "GLib", "GLib-GObject"}) {
            g_log_set_handler(domain, levels, IgnoreLogMessage, nullptr);
        }
    });
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using InputPtr = std::unique_ptr<GsfInput, GObjectUnref>;
using InfilePtr = std::unique_ptr<GsfInfile, GObjectUnref>;

InputPtr Child(GsfInfile* container, const char* name) {
    return InputPtr(gsf_infile_child_by_name(container, name));
}

std::string ReadStream(GsfInput* input, const char* name) {
    const gsf_off_t size = gsf_input_size(input);
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxDocumentBytes) {
        throw ConversionError(std::string("The Word document is damaged (stream ") + name + ")");
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0 && gsf_input_read(input, static_cast<std::size_t>(size),
                                   reinterpret_cast<guint8*>(bytes.data())) == nullptr) {
        throw ConversionError(std::string("The Word document is damaged (stream ") + name +
                              " cannot be read)");
    }
    return bytes;
}

// The text an EQ field shows, from its instruction ("EQ \\o\\ad(\\s\\up 9(やまだ),山田)"):
// the text of its arguments, for an overstrike (\\o: a phonetic guide, an enclosed character)
// only the last argument, the base that the others are drawn over. Format switches
// ("\\* jc2", "\\* \"Font:MS Mincho\"") and the switches' options carry no text.
class EquationText {
  public:
    explicit EquationText(std::u32string_view instruction) : m_in(instruction) {}

    // The shown text, or nothing when the instruction is not an EQ field's.
    std::u32string Read() {
        while (m_at < m_in.size() && m_in[m_at] == U' ') {
            ++m_at;
        }
        if (m_in.size() - m_at < 2 || (m_in[m_at] != U'E' && m_in[m_at] != U'e') ||
            (m_in[m_at + 1] != U'Q' && m_in[m_at + 1] != U'q') ||
            (m_in.size() - m_at > 2 && m_in[m_at + 2] != U' ' && m_in[m_at + 2] != U'\\')) {
            return {};
        }
        m_at += 2;
        return Trim(Sequence(false, 0));
    }

  private:
    static bool IsAsciiLetter(char32_t c) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    }

    static std::u32string Trim(std::u32string text) {
        const std::size_t start = text.find_first_not_of(U' ');
        if (start == std::u32string::npos) {
            return {};
        }
        return text.substr(start, text.find_last_not_of(U' ') - start + 1);
    }

    // Text up to the end, or inside an argument list up to its next "," ";" or ")".
    std::u32string Sequence(bool argument, int depth) {
        std::u32string out;
        std::vector<std::u32string> switches;
        while (m_at < m_in.size()) {
            const char32_t c = m_in[m_at];
            if (argument && (c == U')' || c == U',' || c == U';')) {
                break;
            }
            ++m_at;
            if (c != U'\\') {
                if (c != U'(' && c != U')') {
                    out.push_back(c);
                }
                continue;
            }
            if (m_at >= m_in.size()) {
                break;
            }
            const char32_t next = m_in[m_at];
            if (next == U'(' || next == U')' || next == U',' || next == U';' || next == U'\\') {
                out.push_back(next);  // an escaped character
                ++m_at;
                continue;
            }
            if (next == U'*') {  // a format switch and its word
                ++m_at;
                SkipBlanks();
                if (m_at < m_in.size() && m_in[m_at] == U'"') {
                    const std::size_t close = m_in.find(U'"', m_at + 1);
                    m_at = close == std::u32string_view::npos ? m_in.size() : close + 1;
                } else {
                    while (m_at < m_in.size() && m_in[m_at] != U' ' && m_in[m_at] != U'\\' &&
                           m_in[m_at] != U'(') {
                        ++m_at;
                    }
                }
                continue;
            }
            std::u32string name;
            while (m_at < m_in.size() && IsAsciiLetter(m_in[m_at])) {
                name.push_back(m_in[m_at] | 0x20);
                ++m_at;
            }
            // Options such as "\\up 9" or "\\ai 4".
            while (m_at < m_in.size() &&
                   (m_in[m_at] == U' ' || (m_in[m_at] >= U'0' && m_in[m_at] <= U'9'))) {
                ++m_at;
            }
            switches.push_back(name);
            if (m_at < m_in.size() && m_in[m_at] == U'(') {
                ++m_at;
                out += Arguments(switches.front(), depth + 1);
                switches.clear();
            }
        }
        return out;
    }

    std::u32string Arguments(const std::u32string& operation, int depth) {
        std::vector<std::u32string> arguments;
        while (m_at < m_in.size()) {
            if (depth > kMaxEquationNesting) {
                SkipToClose();
                break;
            }
            arguments.push_back(Trim(Sequence(true, depth)));
            if (m_at < m_in.size() && m_in[m_at] == U')') {
                ++m_at;
                break;
            }
            if (m_at < m_in.size()) {
                ++m_at;  // "," or ";"
            }
        }
        std::u32string out;
        if (operation == U"o") {
            for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
                if (!argument->empty()) {
                    return *argument;
                }
            }
            return {};
        }
        for (const std::u32string& argument : arguments) {
            out += argument;
        }
        return out;
    }

    void SkipBlanks() {
        while (m_at < m_in.size() && m_in[m_at] == U' ') {
            ++m_at;
        }
    }

    void SkipToClose() {
        int open = 1;
        while (m_at < m_in.size() && open > 0) {
            if (m_in[m_at] == U'(') {
                ++open;
            } else if (m_in[m_at] == U')') {
                --open;
            }
            ++m_at;
        }
    }

    std::u32string_view m_in;
    std::size_t m_at = 0;
};

// Writes one story's characters with Word's special characters resolved.
void AppendStory(TextBuilder& out, const std::u32string& text) {
    struct Field {
        bool result = false;  // whether its result has begun
        std::u32string instruction;
    };
    std::vector<Field> fields;
    std::size_t instructions = 0;
    char32_t previous = 0;
    const bool rowEndsKnown = text.find(kWordRowEnd) != std::u32string::npos;
    for (const char32_t c : text) {
        if (out.Full()) {
            return;
        }
        if (c == 0x13) {  // field begin: the instruction follows
            fields.emplace_back();
            ++instructions;
            if (fields.size() > kMaxFieldNesting) {
                instructions -= fields.front().result ? 0 : 1;
                fields.erase(fields.begin());
            }
        } else if (c == 0x14) {  // separator: the result follows
            if (!fields.empty() && !fields.back().result) {
                fields.back().result = true;
                --instructions;
            }
        } else if (c == 0x15) {  // field end
            if (!fields.empty()) {
                const Field field = std::move(fields.back());
                fields.pop_back();
                if (!field.result) {
                    --instructions;
                    if (instructions == 0) {
                        const std::u32string shown = EquationText(field.instruction).Read();
                        for (const char32_t shownCharacter : shown) {
                            out.AppendCodePoint(shownCharacter);
                        }
                    }
                }
            }
        } else if (instructions > 0) {
            // Inside an instruction nothing shows; an EQ field's is read when the field ends.
            if (!fields.empty() && !fields.back().result &&
                fields.back().instruction.size() < kMaxInstruction) {
                fields.back().instruction.push_back(c);
            }
        } else if (c == 0x0D || c == 0x0B || c == 0x0C || c == 0x0E) {
            out.LineBreak();  // paragraph, line, page or section, column
        } else if (c == kWordRowEnd) {
            out.EndRow();
        } else if (c == 0x07) {
            // A cell mark. Where the document does not tell row marks apart, the mark right
            // after a cell's is taken for the row's (an empty cell reads as a row end then).
            if (previous == 0x07 && !rowEndsKnown) {
                out.EndRow();
            } else {
                out.Tab();
            }
        } else if (c == 0x1E) {
            out.AppendCodePoint(U'-');  // non-breaking hyphen
        } else if (c == 0x1F) {
            // soft hyphen: shown only where the line breaks
        } else if (c == 0x09) {
            out.Tab();
        } else if (c == U' ' && previous == 0x02 && out.AtLineStart()) {
            // the space after a note's number, which is not shown in the note itself
        } else if (c >= 0x20) {
            out.AppendCodePoint(c);
        }
        previous = c;
    }
    out.EnsureLineStart();
}

class WordConverter final : public Converter {
  public:
    std::string_view Name() const override { return "Word 97-2003"; }

    int Sniff(std::string_view bytes) const override { return SniffWord(bytes); }

    std::string Convert(std::string_view bytes) const override {
        InitialiseGsf();
        const InputPtr source(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                                   static_cast<gsf_off_t>(bytes.size()), FALSE));
        if (!source) {
            throw ConversionError("The Word document cannot be read");
        }
        GError* error = nullptr;
        const InfilePtr container(gsf_infile_msole_new(source.get(), &error));
        if (error != nullptr) {
            g_error_free(error);
        }
        if (!container) {
            throw ConversionError(
                "The Word document is damaged (its compound file cannot be "
                "read)");
        }
        const InputPtr documentStream = Child(container.get(), "WordDocument");
        if (!documentStream) {
            if (Child(container.get(), "EncryptedPackage")) {
                throw ConversionError("The document is password-protected");
            }
            throw ConversionError(
                "The compound file holds no Word document (another Office "
                "format?)");
        }
        const std::string document = ReadStream(documentStream.get(), "WordDocument");
        WordBinary word(document);
        std::string table;
        const std::string tableName = word.TableStreamName();
        if (!tableName.empty()) {
            const InputPtr tableStream = Child(container.get(), tableName.c_str());
            if (!tableStream) {
                throw ConversionError(
                    "The Word document is damaged (its table stream is "
                    "missing)");
            }
            table = ReadStream(tableStream.get(), tableName.c_str());
        }
        TextBuilder out;
        std::set<std::string> seen;
        bool holdsCharacters = false;
        for (const WordStoryText& story : word.ReadStories(table)) {
            holdsCharacters = holdsCharacters ||
                              std::any_of(story.text.begin(), story.text.end(), [](char32_t c) {
                                  return c > 0x20 && c != 0xA0 && c != kWordRowEnd;
                              });
            TextBuilder storyText;
            AppendStory(storyText, story.text);
            const std::string text = storyText.Finish();
            // The same header on every kind of page is given once.
            if (text.empty() || (story.story != WordStory::Main && !seen.insert(text).second)) {
                continue;
            }
            out.EnsureLineStart();
            out.Append(text);
            out.LineBreak();
        }
        std::string text = out.Finish();
        if (text.empty()) {
            // Success with no text would blank a candidate's record; say that it went wrong.
            throw ConversionError(holdsCharacters
                                      ? "The Word document holds text that could not be read"
                                      : "The Word document holds no readable text");
        }
        return text;
    }
};

}  // namespace

std::unique_ptr<Converter> MakeWordConverter() {
    return std::make_unique<WordConverter>();
}

}  // namespace gleanwell::rendax

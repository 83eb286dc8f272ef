// Word 97-2003 (.doc): the compound file through libgsf, the Word text through our own reader
// (word_binary.h). Stories are given in reading order: headers, main text, footnotes,
// endnotes, text boxes, footers; comments never. Field instructions are dropped and their
// results kept; cell marks become tabs and row marks line ends; list items start with their
// bullet or number; Word's special characters (non-breaking hyphen, soft hyphen, page and
// column breaks) become their plain equivalents.
#include <glib.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "converter.h"
#include "encoding.h"
#include "text_builder.h"
#include "word_binary.h"

namespace gleanwell::rendax {

namespace {

constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::size_t kMaxFieldNesting = 64;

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

// Writes one story's characters with Word's special characters resolved.
void AppendStory(TextBuilder& out, const std::u32string& text) {
    std::vector<bool> fields;  // per open field: whether its result has begun
    std::size_t instructions = 0;
    char32_t previous = 0;
    const bool rowEndsKnown = text.find(kWordRowEnd) != std::u32string::npos;
    for (const char32_t c : text) {
        if (out.Full()) {
            return;
        }
        if (c == 0x13) {  // field begin: the instruction follows
            fields.push_back(false);
            ++instructions;
            if (fields.size() > kMaxFieldNesting) {
                instructions -= fields.front() ? 0 : 1;
                fields.erase(fields.begin());
            }
        } else if (c == 0x14) {  // separator: the result follows
            if (!fields.empty() && !fields.back()) {
                fields.back() = true;
                --instructions;
            }
        } else if (c == 0x15) {  // field end
            if (!fields.empty()) {
                instructions -= fields.back() ? 0 : 1;
                fields.pop_back();
            }
        } else if (instructions > 0) {  // NOLINT(bugprone-branch-clone): empty on purpose
            // inside an instruction: nothing shows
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

    int Sniff(std::string_view bytes) const override {
        return bytes.substr(0, kCompoundSignature.size()) == kCompoundSignature ? 100 : 0;
    }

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
        for (const WordStoryText& story : word.ReadStories(table)) {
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
        return out.Finish();
    }
};

}  // namespace

std::unique_ptr<Converter> MakeWordConverter() {
    return std::make_unique<WordConverter>();
}

}  // namespace gleanwell::rendax

// Document to plain text. One converter per format behind one interface; the registry asks each
// how sure it is that the bytes are its format (by content, never by file name) and lets the
// surest convert. Adding a format is adding a converter file and its line in converter.cpp; a
// format whose libraries are costly to load is converted in a shared module instead, and
// recognised in the executable (module_converters.h), so that a start pays only for the light
// formats.
//
// Every converter returns text in the shape TextBuilder gives (UTF-8, CR LF, no control
// characters but tab), bounds its recursion and its output, and never crashes or hangs on any
// input: a document it cannot read raises ConversionError with a reason a person understands.
// A document that gives no text at all is such a document: an empty text is never a success,
// since the record would be written as if the resume had been read.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gleanwell::rendax {

// Documents over this size are refused before they are read.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{64} * 1024 * 1024;

class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Converter {
  public:
    virtual ~Converter() = default;
    // The format's name for messages ("RTF").
    virtual std::string_view Name() const = 0;
    // How sure the converter is that `bytes` are its format: 0 not at all, 100 by a signature;
    // plain text answers low so that any format with a signature wins.
    virtual int Sniff(std::string_view bytes) const = 0;
    // The document's text. Throws ConversionError.
    virtual std::string Convert(std::string_view bytes) const = 0;
};

std::unique_ptr<Converter> MakePlainTextConverter();
std::unique_ptr<Converter> MakeRtfConverter();
// PNG, JPEG and TIFF files, read by OCR (its engine is loaded on the first image).
std::unique_ptr<Converter> MakeImageConverter();
// Each of these is in its own library (rendax_format_html ...), linked into its module and its
// fuzz target; everyone else reaches these formats through Converters().
std::unique_ptr<Converter> MakeHtmlConverter();
std::unique_ptr<Converter> MakeWordConverter();
std::unique_ptr<Converter> MakePdfConverter();
std::unique_ptr<Converter> MakeDocxConverter();
std::unique_ptr<Converter> MakeOdtConverter();
std::unique_ptr<Converter> MakeWordPerfectConverter();

// Every converter, in no particular order; built once, shared, immutable. Those of the module
// formats load their module on their first Convert.
const std::vector<std::unique_ptr<Converter>>& Converters();

// The converter that takes `bytes`, or nullptr when none does.
const Converter* FindConverter(std::string_view bytes);

// The text of a document held in memory. Throws ConversionError (empty, unknown format, ...).
std::string ConvertDocument(std::string_view bytes);

// Reads the file whole (at most kMaxDocumentBytes) and converts it. Throws ConversionError
// when the file is missing, unreadable, too large, empty or of an unknown format.
std::string ConvertFile(const std::string& path);

// Reads a file of at most `maxBytes`; throws ConversionError with the reason otherwise.
std::string ReadDocumentFile(const std::string& path, std::size_t maxBytes = kMaxDocumentBytes);

}  // namespace gleanwell::rendax

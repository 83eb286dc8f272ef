// How each format is recognised by its bytes (never by a file name): one test per format, used
// by its converter and by the executable, which recognises the formats converted in modules
// without loading them (module_converters.h). Each answers as Converter::Sniff does: 0 not this
// format, up to 100 for a signature.
#pragma once

#include <string_view>

namespace gleanwell::rendax {

int SniffWord(std::string_view bytes);
int SniffPdf(std::string_view bytes);
int SniffWordPerfect(std::string_view bytes);
int SniffDocx(std::string_view bytes);
int SniffOdt(std::string_view bytes);
int SniffHtml(std::string_view bytes);

}  // namespace gleanwell::rendax

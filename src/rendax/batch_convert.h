// `rendax convert -o FOLDER FILE...`: many documents in one process, so that the start (and
// each format's module) is paid once, each document's text written to a file of its own.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace gleanwell::rendax {

// The output file name of each input, in order: its file name with the last extension replaced
// by ".txt" ("cv.doc" gives "cv.txt", "cv" gives "cv.txt"). When several inputs would get the
// same name, the first keeps it and the others get "cv-2.txt", "cv-3.txt" ..., skipping any
// name that another input gets by right, so that no output replaces another.
std::vector<std::string> OutputFileNames(const std::vector<std::string>& inputs);

// Converts each input to FOLDER/NAME (OutputFileNames; UTF-8, CR LF, as `rendax convert FILE`
// prints it), creating the folder when it is missing. Each output is written whole or not at
// all; an output that would replace one of the inputs is refused. A document that fails is
// reported to `errors` as "rendax: FILE: reason", and the next one is converted. Returns the
// number of documents that failed.
std::size_t ConvertFilesToFolder(const std::vector<std::string>& inputs, const std::string& folder,
                                 std::ostream& errors);

}  // namespace gleanwell::rendax

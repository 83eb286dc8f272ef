/*
 * Converts many documents into one folder in one run. OutputFileNames gives each input a distinct
 * `.txt` name up front. ConvertFilesToFolder then creates the folder and records the device and
 * inode of every input that exists. It converts the inputs one by one, writing each result
 * atomically. A failing document is reported and counted, and the loop goes on with the next one.
 */
#include "batch_convert.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "rendax/component/resume_processor.h"
#include "rendax/formats/converter.h"

namespace gleanwell::rendax {

namespace {

namespace fs = std::filesystem;

std::string NaturalName(const std::string& input) {
    const fs::path name = fs::path(input).filename();
    const std::string stem = name.stem().string();
    return (stem.empty() ? name.string() : stem) + ".txt";
}

// The identity of an existing file, to tell an output that is one of the inputs under another
// name (the same folder given twice, a link).
using FileIdentity = std::pair<dev_t, ino_t>;

bool Identify(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    identity = {status.st_dev, status.st_ino};
    return true;
}

}  // namespace

std::vector<std::string> OutputFileNames(const std::vector<std::string>& inputs) {
    std::vector<std::string> names;
    names.reserve(inputs.size());
    // Every natural name is kept here, so that no numbered name is handed out that another input
    // gets by right.
    std::multiset<std::string> natural;
    for (const std::string& input : inputs) {
        names.push_back(NaturalName(input));
        natural.insert(names.back());
    }
    std::set<std::string> taken;
    for (std::string& name : names) {
        if (taken.insert(name).second) {
            continue;
        }
        // Each name ends in ".txt", because NaturalName always appends it.
        const std::string stem = name.substr(0, name.size() - 4);  // without ".txt"
        // Take inputs "a/cv.doc", "b/cv.pdf" and "cv-2.doc". Their natural names are cv.txt,
        // cv.txt and cv-2.txt. The second cv.txt skips cv-2.txt, because the third input owns it,
        // and takes cv-3.txt.
        for (int number = 2;; ++number) {
            std::string candidate = stem + "-" + std::to_string(number) + ".txt";
            if (natural.count(candidate) == 0 && taken.insert(candidate).second) {
                name = std::move(candidate);
                break;
            }
        }
    }
    return names;
}

std::size_t ConvertFilesToFolder(const std::vector<std::string>& inputs, const std::string& folder,
                                 std::ostream& errors) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        errors << "rendax: " << folder << ": the folder cannot be made: " << error.message()
               << "\n";
        // The folder could not be made, so every input counts as failed.
        return inputs.size();
    }
    std::set<FileIdentity> inputFiles;
    for (const std::string& input : inputs) {
        if (FileIdentity identity; Identify(input, identity)) {
            inputFiles.insert(identity);
        }
    }
    const std::vector<std::string> names = OutputFileNames(inputs);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string output = (fs::path(folder) / names[i]).string();
        try {
            // Only an output that already exists is checked. A match of device and inode means
            // that writing would overwrite an input, for instance when the input folder is given
            // as the output folder.
            if (FileIdentity identity; Identify(output, identity) && inputFiles.count(identity)) {
                throw ConversionError("its text would replace the input " + output +
                                      "; give another output folder");
            }
            const std::string text = ConvertFile(inputs[i]);
            // A trailing CR LF is added to non-empty text only.
            WriteFileAtomically(output, text + (text.empty() ? "" : "\r\n"));
        } catch (const std::exception& exception) {
            errors << "rendax: " << inputs[i] << ": " << exception.what() << "\n";
            ++failed;
        }
    }
    // The summary line is written only for runs of more than one document.
    if (failed > 0 && inputs.size() > 1) {
        errors << "rendax: " << failed << " of " << inputs.size()
               << " documents could not be converted\n";
    }
    return failed;
}

}  // namespace gleanwell::rendax

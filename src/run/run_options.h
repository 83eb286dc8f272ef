// The run's options as the user sets them: whether each of the two targets is extracted, and
// how (fill only when blank, append, or replace). The window, the headless batch mode and the
// tests each implement this. The run reads an option at every use and never keeps a copy, so a
// change made while a run is under way applies from its next read on.
#pragma once

namespace gleanwell {

enum class UpdateMode { IfBlank, Append, Replace };

class RunOptions {
  public:
    virtual ~RunOptions() = default;

    // Check box values: 1 is checked, anything else is not.
    virtual int ExtractResumeContentValue() const = 0;  // chkExtractResumeContent
    virtual int ExtractSkillsValue() const = 0;         // chkExtractSkills

    // Whether an option button of a group is selected. The replace buttons are never asked:
    // a group with neither of its two other buttons selected replaces.
    virtual bool ExtractRCIfBlankSelected() const = 0;      // optExtractRCIfBlank
    virtual bool AppendRCSelected() const = 0;              // optAppendRC
    virtual bool ExtractSkillsIfBlankSelected() const = 0;  // optExtractSkillsIfBlank
    virtual bool AppendSkillsSelected() const = 0;          // optAppendSkills
};

inline bool ExtractResumeContentChecked(const RunOptions& options) {
    return options.ExtractResumeContentValue() == 1;
}
inline bool ExtractSkillsChecked(const RunOptions& options) {
    return options.ExtractSkillsValue() == 1;
}
inline UpdateMode ResumeContentMode(const RunOptions& options) {
    if (options.ExtractRCIfBlankSelected()) {
        return UpdateMode::IfBlank;
    }
    return options.AppendRCSelected() ? UpdateMode::Append : UpdateMode::Replace;
}
inline UpdateMode SkillsMode(const RunOptions& options) {
    if (options.ExtractSkillsIfBlankSelected()) {
        return UpdateMode::IfBlank;
    }
    return options.AppendSkillsSelected() ? UpdateMode::Append : UpdateMode::Replace;
}

// Options held as plain values: the batch mode's flags, and the tests' scripted settings.
struct FixedRunOptions : RunOptions {
    int extractResumeContent = 0;
    int extractSkills = 0;
    UpdateMode contentMode = UpdateMode::IfBlank;
    UpdateMode skillsMode = UpdateMode::IfBlank;

    int ExtractResumeContentValue() const override { return extractResumeContent; }
    int ExtractSkillsValue() const override { return extractSkills; }
    bool ExtractRCIfBlankSelected() const override { return contentMode == UpdateMode::IfBlank; }
    bool AppendRCSelected() const override { return contentMode == UpdateMode::Append; }
    bool ExtractSkillsIfBlankSelected() const override { return skillsMode == UpdateMode::IfBlank; }
    bool AppendSkillsSelected() const override { return skillsMode == UpdateMode::Append; }
};

}  // namespace gleanwell

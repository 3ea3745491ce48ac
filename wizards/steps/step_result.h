// What a wizard step operation tells its dialog.
#pragma once
#include <string>

#include "wizards/steps/wizard_texts.h"

namespace wizards {

enum class Outcome {
    Done,               // the choice was taken, or the wizard moved to another step
    Refused,            // nothing changed; show `text` in a box titled `title`
    Finished,           // the last step is complete: close with OK
    OwnAddressMissing,  // close with Cancel; the main window runs its own-address setup
    SettingsWanted,     // the recipient choice gave nothing: ask the main window for the settings
};

struct StepResult {
    Outcome outcome = Outcome::Done;
    std::string text;
    std::string title;

    static StepResult Ok() { return {}; }
    static StepResult Refuse(std::string text, const char* title = kSystemBoxTitle) {
        return {Outcome::Refused, std::move(text), title};
    }
    static StepResult Of(Outcome outcome) { return {outcome, {}, {}}; }
};

// The picker that the "选择" button opens on a step.
enum class Picker { None, Files, Folder, Recipients, OutputFolder };

// How a step looks: window title, step label ("" = hidden), what is shown, the button states.
struct StepView {
    std::string windowTitle;
    std::string label;
    Picker picker = Picker::None;  // None: the "选择" button is hidden
    bool choicesShown = false;     // the two radio groups of the encryption wizard's first step
    bool sourceListShown = false;
    bool recipientListShown = false;
    bool outputFolderShown = false;
    bool backEnabled = false;
    std::string nextText;
};

}  // namespace wizards

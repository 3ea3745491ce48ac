// What both wizard windows share: the row of step buttons, how a step's view sets them, and how
// a refusal is shown.
#pragma once
#include "wizards/steps/step_result.h"

#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace wizards {

// "上一步", "下一步"/"完成" and "取消" at the bottom of a wizard; "取消" (like Esc and the close
// box) rejects the dialog.
struct StepButtons {
    QPushButton* back = nullptr;
    QPushButton* next = nullptr;
    QPushButton* cancel = nullptr;
    QHBoxLayout* row = nullptr;
};
StepButtons MakeStepButtons(QDialog* dialog);

// The middle of a step: the step's controls stacked on the left, `choose` at the top of a column
// on the right.
QHBoxLayout* MakeStepContent(std::initializer_list<QWidget*> controls, QPushButton* choose);

// Sets the dialog's title and the buttons' states and texts as the view says.
void ApplyStepView(QDialog* dialog, const StepButtons& buttons, const StepView& view);

// Shows a refusal in a box under the title the step gave it.
void ShowRefusal(const StepResult& result);

}  // namespace wizards

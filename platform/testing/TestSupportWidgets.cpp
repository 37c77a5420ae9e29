// The test helpers that need widgets; part of the test main of the libraries
// that show windows.
#include "platform/testing/TestSupport.h"

#include <QDialog>

namespace testing_support {

ScriptedModals::ScriptedModals()
{
    SetModalHook(this);
}

ScriptedModals::~ScriptedModals()
{
    SetModalHook(nullptr);
}

int ScriptedModals::ShowModal(QDialog& form)
{
    shown.append(form.objectName());
    if (FAnswers.empty())
        return defaultResult;
    const Answer answer = std::move(FAnswers.front());
    FAnswers.pop_front();
    return answer(form);
}

} // namespace testing_support

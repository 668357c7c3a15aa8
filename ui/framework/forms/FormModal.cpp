// Modal and lock forms: the application's modal stack (non-blocking
// ShowModal, blocking ExecuteModal with its nested loop), lock forms that
// disable their parent until they close, and the maximize toggle.
#include "base/core/Exceptions.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"

#include <glib.h>

namespace {

// The nested loop's wake-up: a blocking iteration returns at least this often,
// so a close or a termination is seen without other events.
constexpr unsigned int kModalLoopWakeMs = 10;

// Does no work of its own; the timer firing is what ends a blocking wait. G_SOURCE_CONTINUE keeps
// the source installed until RunModalLoop removes it.
gboolean KeepModalLoopAwake(gpointer)
{
    return G_SOURCE_CONTINUE;
}

} // namespace

// An expanded form goes back to fsVisible, and a visible one expands only if its window flags
// contain wfMaximizable. From any other state the form takes RestoreState.
void TForm::ToggleMaximize()
{
    if (FormState == fsExpanded)
        SetFormState(fsVisible);
    else if (FormState == fsVisible) {
        if (GetWindowFlags() & wfMaximizable)
            SetFormState(fsExpanded);
    } else
        SetFormState(RestoreState);
}

void TForm::CheckModalAllowed()
{
    if (IsShadow())
        throw Exception("Shadow form must no use modal mode");
    if (IsLockForm())
        throw Exception("Lock form must no use modal mode");
}

// The check comes first because it throws: a refused form keeps its previous OnClose and never
// reaches the application's modal stack.
void TForm::ShowModal(TFormCloseEvent onClose)
{
    CheckModalAllowed();
    OnClose = std::move(onClose);
    if (Application)
        Application->BeginModal(this);
    ShowNormal();
}

// Every check that throws here runs before OnClose or the parent's LockForm changes, so a refused
// call leaves both as they were. A form that already holds its parent's lock passes the second
// check and may be shown again.
void TForm::ShowLocked(TFormCloseEvent onClose)
{
    if (!ParentForm)
        throw Exception("Lock form MUST have parent form");
    TForm* held = ParentForm->LockForm;
    if (held && held != this)
        throw Exception(u"Parent already have lock form " + ParentForm->Name + u"(" +
                        U(ParentForm->ClassName()) + u")->" + held->Name + u"(" + U(held->ClassName()) +
                        u")");
    if (IsModalForm())
        throw Exception("Modal form must no use lock mode");
    if (Application)
        Application->BeforeShowModal(this, false);
    OnClose = std::move(onClose);
    // This assignment alone makes IsLockForm true for the form, and it links the form into the
    // chain that GetLastLockForm follows.
    ParentForm->LockForm = this;
    ParentForm->Invalidate();
    ShowNormal();
}

void TForm::ShowModalOrLocked(TFormCloseEvent onClose, bool locked)
{
    if (locked)
        ShowLocked(std::move(onClose));
    else
        ShowModal(std::move(onClose));
}

// Blocks until the form closes or the application terminates, then returns ModalResult. It does
// not show the form itself. The previous InExecuteModal is put back on both the normal and the
// throwing path, so an inner call does not clear the flag of an outer one.
int32_t TForm::ExecuteModal()
{
    CheckModalAllowed();
    const bool wasInExecute = InExecuteModal;
    InExecuteModal = true;
    int32_t result;
    {
        TFormInUse inUse(this);
        try {
            RunModalLoop();
        } catch (...) {
            InExecuteModal = wasInExecute;
            throw;
        }
        // Copied to a local, so the returned value no longer depends on the form once EndModal has
        // run.
        result = ModalResult;
        InExecuteModal = wasInExecute;
    }
    if (Application)
        Application->EndModal(this);
    return result;
}

// Each run installs its own timer and keeps the outer run's id in a local. Both exits remove the
// timer and restore that id, so modalLoopSource_ names the innermost running loop.
void TForm::RunModalLoop()
{
    const unsigned int source = g_timeout_add(kModalLoopWakeMs, &KeepModalLoopAwake, nullptr);
    const unsigned int outer = modalLoopSource_;
    modalLoopSource_ = source;
    try {
        while (!Closed && Application && !Application->Terminated())
            Application->ProcessMessages(true);
    } catch (...) {
        g_source_remove(source);
        modalLoopSource_ = outer;
        throw;
    }
    g_source_remove(source);
    modalLoopSource_ = outer;
}

// With onlyWhenUnlocked set, a lock form that is itself held by another lock form does not count.
bool TForm::IsLockForm(TForm* form, bool onlyWhenUnlocked)
{
    if (!form)
        return false;
    if (onlyWhenUnlocked && form->LockForm)
        return false;
    return form->ParentForm && form->ParentForm->LockForm == form;
}

// If A is locked by B and B by C, the answer for A is C. A form without a lock form is its own
// answer, and null gives null.
TForm* TForm::GetLastLockForm(TForm* form)
{
    while (form && form->LockForm)
        form = form->LockForm;
    return form;
}

// A new lock form attaches to the end of the parent's chain, since ShowLocked refuses a parent
// that another form already holds.
TForm* TForm::GetLockRootForm(TForm* parent, bool locked)
{
    if (!locked)
        return parent;
    if (!parent)
        throw Exception("Lock form MUST have parent form");
    return GetLastLockForm(parent);
}

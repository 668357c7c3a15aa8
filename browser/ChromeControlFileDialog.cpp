// The page's file request: the browser thread waits until the main thread
// has shown the launcher's file chooser (or dismissed the request); the
// chooser's completion answers the browser with the chosen files.
#include "browser/ChromeControlDialogs.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFStrings.h"
#include "texts/I18N.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FileChooseForm.h"

#include <exception>

namespace {

// Answers the request with the names (none: the browser takes it as
// cancelled).
void AnswerFiles(const TIntf<ICefFileDialogCallback>& callback, const TUnicodeStringDynArray& names)
{
    // A null callback means there is nothing left to answer: OnFileChooseDialogFinished gets null
    // here when the stored callback has already been taken.
    if (!callback)
        return;
    // The list belongs to this function and is only lent to Cont. With no names the loop adds
    // nothing, but Cont is still called, so the browser gets an answer in the cancelled case too.
    TOwned<TCefStringListWrap> list = TCefStringListWrap::Create();
    for (const UnicodeString& name : names)
        list->Add(name);
    callback->Cont(list.get());
}

} // namespace

TChromeControl::TFileDialogThreadEvent::TFileDialogThreadEvent(
    TChromeControl* control, const TIntf<ICefBrowser>& browser, cef_file_dialog_mode_t mode,
    const UnicodeString& title, const UnicodeString& defaultPath, TUnicodeStringDynArray acceptFilters,
    const TIntf<ICefFileDialogCallback>& callback)
    : TMainThreadSyncThreadEvent(control), Browser(browser), Mode(mode), Title(title),
      DefaultPath(defaultPath), AcceptFilters(std::move(acceptFilters)), Callback(callback)
{
}

// Runs on the main thread while the browser thread waits in DoFileDialog. The event's own fields
// are passed on, so RunFileDialog does not depend on the browser's original arguments.
void TChromeControl::TFileDialogThreadEvent::ExecuteInMainThread()
{
    Control()->RunFileDialog(Browser, Mode, Title, DefaultPath, AcceptFilters, Callback);
}

// Called on the browser thread. It copies the arguments into an event and returns only after the
// main thread has handled it, which need not mean that the user has already chosen a file.
bool TChromeControl::DoFileDialog(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser,
                                  cef_file_dialog_mode_t mode, const UnicodeString& title,
                                  const UnicodeString& defaultPath, TCefStringListWrap* acceptFilters,
                                  const TIntf<ICefFileDialogCallback>& callback)
{
    TUnicodeStringDynArray filters;
    // A null filter list is accepted and leaves the array empty. The entries are copied into plain
    // strings because the event carries an array, not the browser's list wrapper.
    if (acceptFilters) {
        TUnicodeStringList list;
        acceptFilters->CopyTo(&list);
        for (int32_t i = 0; i < list.Count(); ++i)
            filters.push_back(list[i]);
    }
    RunMainThreadSyncEvent(
        New<TFileDialogThreadEvent>(this, browser, mode, title, defaultPath, std::move(filters), callback));
    // The request always counts as handled, so the browser opens no dialog of its own. This holds
    // for refused requests too, because RunFileDialog answers those with an empty list.
    return true;
}

// Either opens the chooser and leaves the answer to its completion handlers, or answers at once
// with no files. Each early refusal only clears the show flag, so all of them end in the same
// dismissal at the bottom.
void TChromeControl::RunFileDialog(const TIntf<ICefBrowser>&, cef_file_dialog_mode_t mode,
                                   const UnicodeString& title, const UnicodeString& defaultPath,
                                   const TUnicodeStringDynArray& acceptFilters,
                                   const TIntf<ICefFileDialogCallback>& callback)
{
    CheckMainThread();
    const UnicodeString prefix = Utf8ToStr(ClassName());
    // The low byte holds the kind of dialog and the higher bits hold option flags. A mode of
    // 0x02000001 gives kind 1, which is FILE_DIALOG_OPEN_MULTIPLE; comparing the unmasked mode
    // would reject it.
    const uint32_t kind = static_cast<uint32_t>(mode) & 0xFFu;
    TForm* form = OwnerForm;
    bool show = form != nullptr;
    // A result other than the form itself means that another form already locks it, so a chooser
    // must not be stacked on top.
    if (form && TForm::GetLastLockForm(form) != form) {
        LogError(GlobalLogger.load(), u"Form already has lock form", prefix);
        show = false;
    }
    // Only opening one or several existing files is supported. Other kinds, such as saving, are
    // dismissed.
    if (kind != FILE_DIALOG_OPEN && kind != FILE_DIALOG_OPEN_MULTIPLE)
        show = false;
    if (show) {
        TFileChooseOptions options;
        options.Caption = title.empty() ? GetI18NString(iTitle_Open) : title;
        options.FileName = AdjustFileDialogPath(defaultPath);
        options.Filters =
            FileDialogFilterList(FileDialogPatterns(acceptFilters), GetI18NString(iCustomizedFilesFilter),
                                 GetI18NString(iAllFilesFilter));
        options.FilterIndex = 0;
        options.Flags = kind == FILE_DIALOG_OPEN_MULTIPLE ? fcfMultiSelect : 0;
        // The chooser may outlive the element: its handlers check first.
        std::shared_ptr<bool> alive = DialogHandlersAlive;
        // The lambda holds its own share of the flag, so the flag can still be read after the
        // element is gone. It must be tested before any member is touched through this.
        options.OnResult = [this, alive](int32_t modalResult, const TUnicodeStringDynArray& names,
                                         int32_t filterIndex) {
            if (*alive)
                OnFileChooseDialogFinished(modalResult, names, filterIndex);
        };
        options.OnFolder = [this, alive](int32_t modalResult, const UnicodeString& folder) {
            if (*alive)
                FileDialogClosed(modalResult, folder);
        };
        {
            // The callback is stored before the chooser is shown, so a completion that arrives
            // immediately already finds it.
            TCriticalSectionGuard guard(Lock.get());
            FileDialogCallback = callback;
        }
        try {
            ShowFileChooseForm(options, form);
            // No answer is given on this path. Falling through would dismiss a request whose
            // chooser is open.
            return;
        } catch (...) {
            LogException(GlobalLogger.load(), std::current_exception(), prefix);
            // The chooser failed to open, so the stored callback is withdrawn and control falls
            // through to the dismissal. That keeps a later completion from answering the same
            // request again.
            TCriticalSectionGuard guard(Lock.get());
            FileDialogCallback = nullptr;
        }
    }
    // Logs the whole mode including its flag bits, not just the masked kind.
    LogError(GlobalLogger.load(), u"Dismiss file dialog mode=" + IntToHex(static_cast<uint32_t>(mode), 8),
             prefix);
    // Uses the parameter, not FileDialogCallback, which was either never set for this request or
    // has just been cleared.
    AnswerFiles(callback, {});
}

void TChromeControl::OnFileChooseDialogFinished(int32_t modalResult, const TUnicodeStringDynArray& fileNames,
                                                int32_t)
{
    LogDebug(GlobalLogger.load(),
             u"OnFileChooseDialogFinished ModalResult=" + IntToStr(modalResult) + u" FileNameChoosed=" +
                 (fileNames.empty() ? UnicodeString() : fileNames.front()),
             Utf8ToStr(ClassName()));
    TIntf<ICefFileDialogCallback> callback;
    {
        // The callback is taken out and cleared in one locked step, so a second completion finds
        // null and answers nothing. The answer itself is sent after the lock is released, so the
        // browser is not called with the lock held.
        TCriticalSectionGuard guard(Lock.get());
        callback = std::move(FileDialogCallback);
        FileDialogCallback = nullptr;
    }
    // Names count only with mrOk. Any other result sends an empty list, even if the chooser passed
    // names along.
    AnswerFiles(callback, modalResult == mrOk ? fileNames : TUnicodeStringDynArray());
}

// The message boxes: an information or error box with one button (TOkForm),
// a question with two buttons (TYesNoForm) and questions with one or two
// edits (TYesNoEditForm, TYesNo2EditForm). Each box lays itself out from its
// texts, its skin and the process-wide style record, is shown without
// blocking (modal or as the parent's lock form), ends through the form's
// close callback with a modal result and logs what it showed and how it
// ended. Edit texts never reach the log: only their length does.
#pragma once

#include "base/core/Methods.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <cstdint>
#include <string_view>

class TBaseLabel;
class TButton;
class TEdit;
class THtmlLabel;
class TLabel;

// Modal results of the boxes.
constexpr int32_t mrNone = 0;
constexpr int32_t mrClose = 1;   // the window's close request
constexpr int32_t mrOk = 2;      // OK or Yes, Enter
constexpr int32_t mrCancel = 3;  // Escape
constexpr int32_t mrNo = 4;      // No
constexpr int32_t mrTimeout = 5; // the caller's timer
constexpr int32_t kModalResultNameCount = 6;

// The names the log shows for the modal results, in result order.
extern const std::u16string_view ModalResultNames[kModalResultNameCount];
// The name of a result; a result outside the table shows as its number.
UnicodeString ModalResultName(int32_t result);

// The style of the next boxes made: skins, button metrics (96-dpi units)
// and the button row alignment (0 right, 1 left, 2 centred).
struct TMessageFormStyle
{
    int32_t YesButtonSkin = siMessageFormButton;
    int32_t NoButtonSkin = siMessageFormButton;
    int32_t ExtraButtonSkin = siMessageFormButton;
    int32_t OkButtonSkin = siMessageFormButton;
    int32_t FormSkin = siMessageForm;
    int32_t ButtonSpacing = 20;
    int32_t ButtonHeight = 30;
    int32_t ButtonAlign = 0;
    int32_t HtmlTextSkin = siMessageFormTextHtml;
    int32_t HtmlSingleLineTextSkin = siMessageFormSingleLineTextHtml;
    int32_t TextSkin = siMessageFormText;
    int32_t SingleLineTextSkin = siMessageFormSingleLineText;
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 540;

    bool operator==(const TMessageFormStyle&) const = default;
};

constexpr int32_t kButtonAlignRight = 0;
constexpr int32_t kButtonAlignLeft = 1;
constexpr int32_t kButtonAlignCenter = 2;

// The live style record, read when a box is made and built.
extern TMessageFormStyle MessageFormStyle;
// Copies the live record into the saved copy and answers the live record
// for the caller to change.
TMessageFormStyle& SaveMessageFormStyle();
// Copies the saved copy back into the live record.
void RestoreMessageFormStyle();

// The text without one final "."; texts shorter than 3 characters and texts
// ending in two or more dots come back unchanged.
UnicodeString TrimFinalDot(const UnicodeString& text);

class TMessageForm : public TDialogForm
{
    QS_CLASS(TMessageForm, TDialogForm)

    // A nil parent means the application's main form (if any).
    explicit TMessageForm(TForm* parent);

    UnicodeString MessageCaption;
    UnicodeString MessageText;
    // The message label: plain or HTML, whichever the box made.
    TLabel* TextLabel = nullptr;
    THtmlLabel* HtmlTextLabel = nullptr;
    // Fired when the box is released, or when it is freed without a release
    // (the application's forms freed at shutdown), once.
    TNotifyEvent OnReleased;
    bool IsHtml = false;

    // What Ctrl+C copies: the caption, the message between dashed lines and
    // the button captions.
    virtual void GetLogText(UnicodeString& text);
    // The line logged when the box closes with the result.
    virtual void GetResultLogText(UnicodeString& text, int32_t modalResult);

    // OnReleased when it is still set.
    void BeforeDestruction() override;
    // No caption buttons when the skin has no close button.
    uint32_t GetCaptionButtons() override;
    // Escape closes with Cancel and Enter with Ok.
    uint32_t GetWindowFlags() override;
    bool KeyDown(TKeyCommand command) override;
    void Release() override;
    void Close(int32_t modalResult) override;

    // The message label there is (nil before the build).
    TBaseLabel* MessageLabel();

protected:
    // Makes the plain or the HTML label (once) with the text, at the rect
    // (96-dpi units), as high as its text at that width, at most 800.
    TBaseLabel* CreateTextLabel(const TRectD& rect, const UnicodeString& text, const UnicodeString& name,
                                TLabel*& plain, THtmlLabel*& html);
    // The text of the label (its markup for an HTML label).
    static UnicodeString LabelText(TBaseLabel* label);
    // A button of the style's height at (1, top), 60 wide, then as wide as
    // its caption plus extra (at least 60), all in 96-dpi units.
    TButton* CreateMessageButton(int32_t skinId, const UnicodeString& name, const UnicodeString& caption,
                                 double top, double extra, int32_t modalResult);
    // Centres the form at the size (96-dpi units) on its parent form.
    void CenterOnParent96(double width, double height);
};

class TOkForm : public TMessageForm
{
    QS_CLASS(TOkForm, TMessageForm)

    TOkForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& buttonText,
            TForm* parent, bool html);

    TButton* OkButton = nullptr;
    UnicodeString ButtonText;

    virtual int32_t GetFormSkinId() { return MessageFormStyle.FormSkin; }

    void Build() override;
    void GetLogText(UnicodeString& text) override;
};

class TYesNoForm : public TMessageForm
{
    QS_CLASS(TYesNoForm, TMessageForm)

    TYesNoForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& yesText,
               const UnicodeString& noText, double requestedWidth, double requestedHeight, TForm* parent,
               bool html);

    TButton* YesButton = nullptr;
    TButton* NoButton = nullptr;
    UnicodeString YesText;
    UnicodeString NoText;
    // Both 0: the box sizes itself (96-dpi units).
    double RequestedWidth = 0;
    double RequestedHeight = 0;

    virtual double GetTextTopMargin() { return 15; }
    virtual double GetTextBottomMargin() { return 30; }

    void Build() override;
    void GetLogText(UnicodeString& text) override;
};

class TYesNoEditForm : public TYesNoForm
{
    QS_CLASS(TYesNoEditForm, TYesNoForm)

    TYesNoEditForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& yesText,
                   const UnicodeString& noText, const UnicodeString& editText, TForm* parent, bool html);

    TEdit* Edit = nullptr;
    UnicodeString EditText;

    UnicodeString GetEditText();

    void Build() override;
    void GetResultLogText(UnicodeString& text, int32_t modalResult) override;

protected:
    // An edit 30 high, 20 below the bounds' bottom, as wide as they are.
    TEdit* CreateEditBelow(const TRectD& above, const UnicodeString& name, const UnicodeString& text);
    // "; " + key + "=" and the length of the edit's text, or "*" for a
    // masked edit.
    static UnicodeString EditLogText(std::u16string_view key, TEdit* edit);
};

class TYesNo2EditForm : public TYesNoEditForm
{
    QS_CLASS(TYesNo2EditForm, TYesNoEditForm)

    TYesNo2EditForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& text2,
                    const UnicodeString& yesText, const UnicodeString& noText, const UnicodeString& editText,
                    const UnicodeString& edit2Text, TForm* parent, bool html);

    UnicodeString Text2;
    TLabel* TextLabel2 = nullptr;
    THtmlLabel* HtmlTextLabel2 = nullptr;
    TEdit* Edit2 = nullptr;
    UnicodeString Edit2Text;

    UnicodeString GetEdit2Text();
    // Any character but 0 masks the second edit (it always shows "*").
    void SetEdit2PasswordChar(char16_t character);

    void Build() override;
    void GetResultLogText(UnicodeString& text, int32_t modalResult) override;
};

// The show operations make the box, show it modal or as the lock form of
// the end of the parent's lock chain, and answer it. The close callback
// gets the box and its result (which it may change); the caller reads the
// edits there. Lock mode without a parent raises "Lock form MUST have
// parent form".
//
// An OK box captioned with the application's title, " - " and the error
// word.
TOkForm* ShowOkMessage(const UnicodeString& text, const UnicodeString& buttonText, TFormCloseEvent onClose,
                       TForm* parent, bool locked, bool html = false);
TOkForm* ShowOkForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& buttonText,
                    TFormCloseEvent onClose, TForm* parent, bool locked, bool html = false);
TOkForm* ShowOkFormHtml(const UnicodeString& caption, const UnicodeString& text,
                        const UnicodeString& buttonText, TFormCloseEvent onClose, TForm* parent, bool locked);
TYesNoForm* ShowYesNoForm(const UnicodeString& caption, const UnicodeString& text,
                          const UnicodeString& yesText, const UnicodeString& noText, TFormCloseEvent onClose,
                          double requestedWidth, double requestedHeight, TForm* parent, bool locked);
// ShowYesNoForm with the default button texts.
TYesNoForm* ShowYesNoQuestion(const UnicodeString& caption, const UnicodeString& text,
                              TFormCloseEvent onClose, TForm* parent, bool locked, double requestedWidth = 0,
                              double requestedHeight = 0);

/*
 * Builds, shows and logs the message boxes. A show function hands its box to ShowBox, which finds
 * the owner, makes the box and shows it; the constructors only store texts, and Build makes the
 * controls and sizes the window from the measured text. The question boxes build in layers: each
 * edit box runs its base's Build first, adds its controls below the text and makes the window
 * higher. Closing logs one line from GetResultLogText, to which the edit boxes append their edits'
 * lengths. The constructor and Build both read the process-wide MessageFormStyle, so a changed
 * style has to stay in place until the box is built.
 */
#include "ui/widgets/dialogs/MessageForms.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/text/Clipboard.h"
#include "ui/widgets/text/Edit.h"
#include "ui/widgets/text/HtmlLabel.h"
#include "ui/widgets/text/HtmlMarkup.h"
#include "ui/widgets/text/Label.h"

#include <algorithm>
#include <utility>

namespace {

// Markup the HTML label refuses would leave the box empty: its text is then
// shown as it is, in the plain label (the refusal is logged once, here).
bool ShowAsMarkup(bool html, const UnicodeString& text)
{
    // The parsed items are dropped, only success counts. With html false the parser does not run
    // at all, so plain text that happens to contain markup characters is not parsed or refused.
    THtmlItemList items;
    return html && ParseHtmlMarkup(text, items, false);
}

} // namespace

// clang-format off
const std::u16string_view ModalResultNames[kModalResultNameCount] = {
    u"None", u"Close", u"Ok", u"Cancel", u"No", u"Timeout",
};
// clang-format on

TMessageFormStyle MessageFormStyle;

namespace {

// The saved copy starts equal to the initial values.
TMessageFormStyle SavedMessageFormStyle;

// Design sizes of the layout (96-dpi units).
constexpr double kMinButtonWidth = 60;
constexpr double kMaxLabelHeight = 800;
constexpr double kLabelHeightExtra = 2;
// A provisional window size for the question boxes: the buttons are placed against its bottom
// before the text has been measured.
constexpr double kQuestionInitialWidth = 400;
constexpr double kQuestionInitialHeight = 100;
// Only a starting bottom for the label rects; the height measured from the text replaces it.
constexpr double kQuestionTextBottom = 45;
constexpr double kYesNoButtonExtra = 50;
constexpr double kOkButtonExtra = 66;
constexpr double kOkBoxWidth = 700;
constexpr double kOkTextTop = 15;
constexpr double kOkMinTextHeight = 45;
constexpr double kOkTextWidthExtra = 12;
constexpr double kOkMinTextWidth = 300;
// Limits only the widening for a long caption; the text alone cannot make the box wider than
// kOkBoxWidth.
constexpr double kOkMaxBoxWidth = 1200;
constexpr double kEditGap = 20;
constexpr double kEditHeight = 30;
// In pixels, unlike the constants above, because the caption is compared with its room in pixels.
constexpr int32_t kCaptionWidthExtraPx = 3;

constexpr std::u16string_view kLogRule = u"-----";
constexpr std::u16string_view kCrLf = u"\r\n";

TForm* OwnerOrMainForm(TForm* parent)
{
    // Without an application the result stays null, and the form is made with no parent.
    if (parent == nullptr && Application)
        return Application->MainForm();
    return parent;
}

UnicodeString OrDefault(const UnicodeString& text, TI18N id)
{
    return text.empty() ? GetI18NString(id) : text;
}

// Shows the box made by make; a box that cannot be shown is released.
template <class T, class F> T* ShowBox(F make, TFormCloseEvent onClose, TForm* parent, bool locked)
{
    // The make function returns a pointer that no smart pointer holds any more, so if showing
    // throws, the release below is what keeps the box from being left behind. The exception still
    // reaches the caller.
    TForm* owner = TForm::GetLockRootForm(parent, locked);
    T* box = make(owner);
    try {
        box->ShowModalOrLocked(std::move(onClose), locked);
    } catch (...) {
        box->Release();
        throw;
    }
    return box;
}

} // namespace

UnicodeString ModalResultName(int32_t result)
{
    // The range check keeps the index inside the table: 4 gives "No", while 7 or -1 comes back as
    // its digits.
    if (result >= 0 && result < kModalResultNameCount)
        return UnicodeString(ModalResultNames[result]);
    return IntToStr(result);
}

TMessageFormStyle& SaveMessageFormStyle()
{
    // There is one saved copy, not a stack. A second save before the restore replaces the first,
    // so save and restore pairs must not be nested.
    SavedMessageFormStyle = MessageFormStyle;
    return MessageFormStyle;
}

void RestoreMessageFormStyle()
{
    MessageFormStyle = SavedMessageFormStyle;
}

UnicodeString TrimFinalDot(const UnicodeString& text)
{
    const size_t n = text.size();
    // The length test runs first and keeps the index n - 2 in range. "Saved." becomes "Saved",
    // while "Wait..." and "A." come back unchanged.
    if (n < 3 || text[n - 1] != u'.' || text[n - 2] == u'.')
        return text;
    return text.substr(0, n - 1);
}

// ---- TMessageForm ----

TMessageForm::TMessageForm(TForm* parent)
    : TDialogForm(static_cast<TSkinId>(MessageFormStyle.FormSkin), OwnerOrMainForm(parent))
{
}

uint32_t TMessageForm::GetCaptionButtons()
{
    // The window flags are asked for before the skin is set.
    auto* skin = dynamic_cast<TDialogFormSkin*>(Skin);
    // A null skin makes the cast yield null, and the base class then decides on the buttons.
    if (skin && skin->CloseButtonSkinId == 0)
        return 0;
    return TDialogForm::GetCaptionButtons();
}

uint32_t TMessageForm::GetWindowFlags()
{
    return TDialogForm::GetWindowFlags() | wfEscapeCloses | wfEnterCloses;
}

bool TMessageForm::KeyDown(TKeyCommand command)
{
    // The base class sees the key first, and its answer is returned unchanged; the copy happens
    // whether or not it handled the key. GetLogText is virtual, so the copied text includes the
    // derived box's button captions.
    const bool handled = TDialogForm::KeyDown(command);
    if (command == kcCopy) {
        UnicodeString text;
        GetLogText(text);
        ClipboardSetText(text);
    }
    return handled;
}

void TMessageForm::Release()
{
    LogMessage(GlobalLogger.load(), u"Closed: " + U(ClassName()));
    // The callback is cleared before it is called, so a handler that releases the box again, or
    // the later BeforeDestruction, cannot fire it twice. It runs ahead of the base release and so
    // still gets a whole box.
    if (OnReleased)
        std::exchange(OnReleased, nullptr)(this);
    TDialogForm::Release();
}

void TMessageForm::BeforeDestruction()
{
    // Whoever holds the box learns that it is gone.
    if (OnReleased)
        std::exchange(OnReleased, nullptr)(this);
    TDialogForm::BeforeDestruction();
}

void TMessageForm::Close(int32_t modalResult)
{
    // The line is put together before the base class closes the form, while the edits it measures
    // are still there. It shows the result as passed in.
    UnicodeString line;
    GetResultLogText(line, modalResult);
    LogMessage(GlobalLogger.load(), line);
    TDialogForm::Close(modalResult);
}

TBaseLabel* TMessageForm::MessageLabel()
{
    if (HtmlTextLabel)
        return HtmlTextLabel;
    return TextLabel;
}

UnicodeString TMessageForm::LabelText(TBaseLabel* label)
{
    return label ? label->GetText() : UnicodeString();
}

// The text ends with a line break, so the overrides can append their button captions as a line of
// their own. Before the label exists it holds only the caption line.
void TMessageForm::GetLogText(UnicodeString& text)
{
    text = MessageCaption;
    text += kCrLf;
    if (TBaseLabel* label = MessageLabel()) {
        text += kLogRule;
        text += kCrLf;
        text += LabelText(label);
        text += kCrLf;
        text += kLogRule;
        text += kCrLf;
    }
}

void TMessageForm::GetResultLogText(UnicodeString& text, int32_t modalResult)
{
    text.clear();
    const UnicodeString errorWord = GetI18NString(iError);
    // The test for an empty word matters: searching for an empty string succeeds in every caption,
    // and each line would then be marked as an error.
    if (!errorWord.empty() && MessageCaption.find(errorWord) != UnicodeString::npos)
        text = u"{error} ";
    // Drops the first letter of the class name. A TYesNoForm with the caption "Exit" and the text
    // "Leave now?", closed with mrNo, logs "YesNoForm: Exit Leave now? -> No".
    text += U(ClassName()).substr(1);
    text += u": ";
    text += MessageCaption;
    text += u" ";
    text += MessageText;
    text += u" -> ";
    text += ModalResultName(modalResult);
}

// The plain and html parameters refer to the caller's own label fields: a label made here is
// stored through them, and one already there is reused with the new text and bounds.
TBaseLabel* TMessageForm::CreateTextLabel(const TRectD& rect, const UnicodeString& text,
                                          const UnicodeString& name, TLabel*& plain, THtmlLabel*& html)
{
    TBaseLabel* label;
    double height;
    if (ShowAsMarkup(IsHtml, text)) {
        if (!html) {
            html = New<THtmlLabel>(this, static_cast<TSkinId>(MessageFormStyle.HtmlTextSkin)).release();
            html->SetName(name);
        }
        html->SetMarkup(text);
        // The width has to be set before the content is measured, since the height depends on
        // where the lines wrap.
        html->SetBounds96(rect);
        height = html->GetContentSize().Y;
        label = html;
    } else {
        if (!plain) {
            plain = New<TLabel>(this, static_cast<TSkinId>(MessageFormStyle.TextSkin)).release();
            plain->SetName(name);
        }
        plain->SetText(text);
        plain->SetBounds96(rect);
        height = plain->GetTextSize(RectDWidth(rect)).Y;
        label = plain;
    }
    // The measured height replaces the one from the rect: a text 38 high gives a label of 40, and
    // one 900 high is cut to 800. Callers must read the label's bottom afterwards, not the bottom
    // of the rect they passed.
    label->SetHeight96(std::min(height + kLabelHeightExtra, kMaxLabelHeight));
    return label;
}

TButton* TMessageForm::CreateMessageButton(int32_t skinId, const UnicodeString& name,
                                           const UnicodeString& caption, double top, double extra,
                                           int32_t modalResult)
{
    TButton* button = New<TButton>(this, static_cast<TSkinId>(skinId)).release();
    button->SetName(name);
    // The left edge of 1 is a placeholder. Both Build methods set the real one later, once the
    // button's final width is known.
    button->SetBounds96(TRectD{1, top, 1 + kMinButtonWidth, top + MessageFormStyle.ButtonHeight});
    button->SetCaption(caption);
    button->ModalResult = modalResult;
    // The text is measured in pixels and converted to 96-dpi units before the extra is added. A
    // caption 40 wide with an extra of 50 gives a button of 90; one 5 wide would give 55 and gets
    // the minimum of 60.
    const double textWidth = UnscaleValue(button->MeasureText(caption));
    button->SetWidth96(std::max(textWidth + extra, kMinButtonWidth));
    return button;
}

void TMessageForm::CenterOnParent96(double width, double height)
{
    CenterOnOwner96(ParentForm, cmParent, width, height);
}

// ---- TOkForm ----

TOkForm::TOkForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& buttonText,
                 TForm* parent, bool html)
    : TMessageForm(parent)
{
    // Only the caption loses its final dot, for the title bar and the log alike; the message keeps
    // its own.
    MessageCaption = TrimFinalDot(caption);
    MessageText = text;
    ButtonText = buttonText;
    IsHtml = html;
}

// Each build makes the label anew, because its class and skin depend on the text, but keeps an
// existing OkButton and only places it again. The window is sized from the text first and widened
// for the caption afterwards.
void TOkForm::Build()
{
    SetCaption(MessageCaption);
    // The field is cleared before the label is freed, so nothing that runs during the freeing can
    // reach the dying label through it.
    if (TLabel* old = TextLabel) {
        TextLabel = nullptr;
        Free(old);
    }
    if (THtmlLabel* old = HtmlTextLabel) {
        HtmlTextLabel = nullptr;
        Free(old);
    }
    TDialogFormSkin* skin = DialogSkin();
    const TRectD cm = skin->ClientMargins.Rect;
    const TMessageFormStyle& style = MessageFormStyle;
    TRectD rect{cm.Left, kOkTextTop + cm.Top, kOkBoxWidth - cm.Right, kQuestionTextBottom};
    double boxWidth = kOkBoxWidth;

    // The label, measured in pixels at the rect's width; a text of one line
    // takes the single-line skin.
    TBaseLabel* label;
    TPoint measured;
    int32_t lineHeight = 0;
    if (ShowAsMarkup(IsHtml, MessageText)) {
        HtmlTextLabel = New<THtmlLabel>(this, static_cast<TSkinId>(style.HtmlTextSkin)).release();
        HtmlTextLabel->SetName(u"TextLabel");
        HtmlTextLabel->SetMarkup(MessageText);
        HtmlTextLabel->SetBounds96(rect);
        measured = HtmlTextLabel->GetTextSize(0);
        if (TDrawingFont* font = GetScaledFont(HtmlTextLabel->HtmlSkin()->Font))
            lineHeight = font->LineHeight();
        // Without a font lineHeight stays 0, so a text of any height keeps the multi-line skin.
        if (measured.Y <= lineHeight)
            HtmlTextLabel->SetSkinId(static_cast<TSkinId>(style.HtmlSingleLineTextSkin));
        label = HtmlTextLabel;
    } else {
        TextLabel = New<TLabel>(this, static_cast<TSkinId>(style.TextSkin)).release();
        TextLabel->SetName(u"TextLabel");
        TextLabel->SetText(MessageText);
        TextLabel->SetBounds96(rect);
        measured = TextLabel->MeasureText(TextLabel->GetWidth());
        if (TDrawingFont* font = TextLabel->GetFont())
            lineHeight = font->LineHeight();
        if (measured.Y <= lineHeight)
            TextLabel->SetSkinId(static_cast<TSkinId>(style.SingleLineTextSkin));
        label = TextLabel;
    }

    // The upper limit is applied before the lower one: a text 20 high gets 45, and one 900 high
    // gets 800.
    const double height =
        std::max(std::min(UnscaleValue(measured.Y) + kLabelHeightExtra, kMaxLabelHeight), kOkMinTextHeight);
    const double textWidth = std::max(UnscaleValue(measured.X) + kOkTextWidthExtra, kOkMinTextWidth);
    // The box shrinks by the width the text leaves unused. With side margins of 20 the rect is 660
    // wide; a text of 380 needs 392, so the box becomes 432 and the rect runs from 20 to 412.
    if (RectDWidth(rect) > textWidth) {
        boxWidth -= RectDWidth(rect) - textWidth;
        rect.Right = rect.Left + textWidth;
    }
    label->SetBounds96(TRectD{rect.Left, rect.Top, rect.Right, rect.Top + height});

    const double buttonHeight = style.ButtonHeight;
    const double bottomMargin = skin->ButtonsBottomMargin.Value;
    // This sum must match the button's top further down, which is counted back from the window's
    // height and so lands MessageButtonGap below the label.
    CenterOnParent96(boxWidth, label->GetBottom96() + skin->MessageButtonGap.Value + buttonHeight +
                                   cm.Bottom + bottomMargin);
    TDialogForm::Build();

    // A caption wider than its place widens the box, up to 1200.
    const int32_t captionWidth = GetCaptionTextWidth();
    const int32_t captionRoom = RectWidth(GetCaptionRect());
    // All in pixels: a window 500 wide whose caption needs 420 but has room for 380 becomes 500 +
    // 40 + 3 = 543, within the scaled limits.
    if (captionWidth > captionRoom) {
        const int32_t minimum = ScaleValue(rmNearestEven, boxWidth);
        const int32_t maximum = ScaleValue(rmNearestEven, kOkMaxBoxWidth);
        const int32_t width = std::min(
            std::max(GetWidth() + captionWidth - captionRoom + kCaptionWidthExtraPx, minimum), maximum);
        CenterOn(TPoint{width, GetHeight()}, ParentForm, cmParent, 0);
    }
    label->AnchorSides(nullptr, 0, 0, 1, 1);

    // On a later build the button keeps its caption and width; only its left edge and anchors are
    // set again.
    if (!OkButton)
        OkButton = CreateMessageButton(style.OkButtonSkin, u"OkButton", OrDefault(ButtonText, iOk),
                                       GetHeight96() - buttonHeight - cm.Bottom - bottomMargin,
                                       kOkButtonExtra, mrOk);
    const TRect margins = GetScaledRect(skin->ClientMargins);
    const int32_t buttonWidth = OkButton->GetWidth();
    // Worked out in pixels from the final window width, so it has to follow the widening above. An
    // alignment value other than left or centre counts as right.
    int32_t left;
    if (style.ButtonAlign == kButtonAlignLeft) {
        left = margins.Left;
    } else if (style.ButtonAlign == kButtonAlignCenter) {
        left = (GetWidth() - buttonWidth) / 2;
    } else {
        left = GetWidth() - margins.Right - buttonWidth;
    }
    OkButton->SetLeft(left);
    if (style.ButtonAlign == kButtonAlignLeft)
        OkButton->AnchorSides(nullptr, 0, 1, 0, 1);
    else
        OkButton->AnchorSides(nullptr, 1, 1, 1, 1);
    SetFocusedElement(OkButton);
}

void TOkForm::GetLogText(UnicodeString& text)
{
    TMessageForm::GetLogText(text);
    // Before the build there is no button, and the text ends after the caption line.
    if (OkButton)
        text += OkButton->GetCaption();
}

// ---- TYesNoForm ----

TYesNoForm::TYesNoForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& yesText,
                       const UnicodeString& noText, double requestedWidth, double requestedHeight,
                       TForm* parent, bool html)
    : TMessageForm(parent)
{
    MessageCaption = TrimFinalDot(caption);
    MessageText = text;
    YesText = yesText;
    NoText = noText;
    RequestedWidth = requestedWidth;
    RequestedHeight = requestedHeight;
    IsHtml = html;
}

// The buttons come first, because their combined width decides how narrow the box may be; then the
// label is made at that width, and its height gives the window's. The buttons' left edges come
// last, from the final width.
void TYesNoForm::Build()
{
    CenterOnParent96(kQuestionInitialWidth, kQuestionInitialHeight);
    TMessageForm::Build();
    SetCaption(MessageCaption);

    TDialogFormSkin* skin = DialogSkin();
    const TRectD cm = skin->ClientMargins.Rect;
    const TMessageFormStyle& style = MessageFormStyle;
    const double buttonHeight = style.ButtonHeight;
    const double spacing = style.ButtonSpacing;
    const double bottomMargin = skin->ButtonsBottomMargin.Value;
    // Counted from the provisional height and not worked out again, so the anchors set below have
    // to keep the buttons at the bottom edge when the window changes height.
    const double buttonTop = GetHeight96() - buttonHeight - cm.Bottom - bottomMargin;

    // Yes reports mrOk, the same result as the Enter key, so callers test for mrOk and not for a
    // separate Yes value.
    YesButton = CreateMessageButton(style.YesButtonSkin, u"YesButton", OrDefault(YesText, iYes), buttonTop,
                                    kYesNoButtonExtra, mrOk);
    NoButton = CreateMessageButton(style.NoButtonSkin, u"NoButton", OrDefault(NoText, iNo), buttonTop,
                                   kYesNoButtonExtra, mrNo);
    YesButton->AnchorSides(nullptr, 0, 1, 0, 1);
    NoButton->AnchorSides(nullptr, 0, 1, 0, 1);
    const double pairWidth = YesButton->GetWidth96() + spacing + NoButton->GetWidth96();

    // Two buttons of 90 with a spacing of 20 and margins of 15 give 230; a skin minimum of 300
    // would raise that to 300. Without a skin library the buttons alone decide.
    double width = pairWidth + cm.Left + cm.Right;
    if (auto* common = dynamic_cast<TCommonSkin*>(SkinLibrary ? SkinLibrary->GetSkin(siCommon) : nullptr))
        width = std::max(width, static_cast<double>(common->MessageFormMinWidth));

    TRectD rect{cm.Left, GetTextTopMargin() + cm.Top, width - cm.Right, kQuestionTextBottom};
    // A skin without a caption font gets no extra top margin, and the text starts right at the
    // client margin.
    if (skin->CaptionFont.Spec.empty())
        rect.Top = cm.Top;
    // One value other than 0 is enough to switch off self-sizing, and both are then used as given,
    // so a caller passes both or neither.
    const bool requested = RequestedWidth != 0 || RequestedHeight != 0;
    if (requested) {
        width = RequestedWidth;
        // The text is kept to the left of right-aligned buttons instead of running above them: at
        // a width of 600, with a pair of 200 and a margin of 20, it ends at 380, just where the
        // Yes button starts.
        rect.Right = RequestedWidth - pairWidth - cm.Right;
    }
    TBaseLabel* label = CreateTextLabel(rect, MessageText, u"TextLabel", TextLabel, HtmlTextLabel);

    double height = label->GetBottom96() + GetTextBottomMargin() + buttonHeight + cm.Bottom + bottomMargin;
    if (requested) {
        width = RequestedWidth;
        height = RequestedHeight;
    }
    // The final size must be set before the buttons are placed, since centred and right-aligned
    // rows are counted from the window's width.
    CenterOnParent96(width, height);

    double yesLeft;
    if (style.ButtonAlign == kButtonAlignLeft)
        yesLeft = cm.Left;
    else if (style.ButtonAlign == kButtonAlignCenter)
        yesLeft = (GetWidth96() - pairWidth) * 0.5;
    else
        yesLeft = GetWidth96() - cm.Right - pairWidth;
    YesButton->SetLeft96(yesLeft);
    NoButton->SetLeft96(YesButton->GetRight96() + spacing);
    SetFocusedElement(YesButton);
}

void TYesNoForm::GetLogText(UnicodeString& text)
{
    TMessageForm::GetLogText(text);
    // Adds one line such as "Yes / No", with the captions as shown, default texts included.
    if (YesButton && NoButton)
        text += YesButton->GetCaption() + u" / " + NoButton->GetCaption();
}

// ---- TYesNoEditForm ----

TYesNoEditForm::TYesNoEditForm(const UnicodeString& caption, const UnicodeString& text,
                               const UnicodeString& yesText, const UnicodeString& noText,
                               const UnicodeString& editText, TForm* parent, bool html)
    : TYesNoForm(caption, text, yesText, noText, 0, 0, parent, html)
{
    // The base class gets a requested size of 0 by 0, so the box sizes itself to its text and
    // Build can then extend it.
    EditText = editText;
}

UnicodeString TYesNoEditForm::GetEditText()
{
    // Before the build this is empty, not the initial EditText.
    return Edit ? Edit->GetText() : UnicodeString();
}

TEdit* TYesNoEditForm::CreateEditBelow(const TRectD& above, const UnicodeString& name,
                                       const UnicodeString& text)
{
    TEdit* edit = New<TEdit>(this, siMessageFormEdit).release();
    edit->SetName(name);
    // Placed from the bottom of the control above: with that at 60, the edit runs from 80 to 110.
    edit->SetBounds96(
        TRectD{above.Left, above.Bottom + kEditGap, above.Right, above.Bottom + kEditGap + kEditHeight});
    edit->SetText(text);
    return edit;
}

void TYesNoEditForm::Build()
{
    TYesNoForm::Build();
    TBaseLabel* label = MessageLabel();
    Edit = CreateEditBelow(label->GetRect96(), u"Edit", EditText);
    // Grows the window by the edit and its gap, 30 + 20 = 50. With the text ending at 60 and the
    // default bottom margin of 30, the buttons move from 90 to 140, and the edit from 80 to 110
    // keeps 30 clear above them.
    CenterOnParent96(GetWidth96(), GetHeight96() + Edit->GetHeight96() + kEditGap);
    // Takes the focus from the Yes button, which the base build had given it to.
    SetFocusedElement(Edit);
}

UnicodeString TYesNoEditForm::EditLogText(std::u16string_view key, TEdit* edit)
{
    UnicodeString text = u"; ";
    text += key;
    text += u"=";
    if (!edit)
        return text + u"<0 chars>";
    // A masked edit does not even show its length, as that would tell something about a password.
    if (edit->PasswordMode)
        return text + u"*";
    return text + u"<" + IntToStr(static_cast<int32_t>(edit->GetText().size())) + u" chars>";
}

void TYesNoEditForm::GetResultLogText(UnicodeString& text, int32_t modalResult)
{
    TYesNoForm::GetResultLogText(text, modalResult);
    // Appended after the result, as in "-> Ok; EditText=<5 chars>".
    text += EditLogText(u"EditText", Edit);
}

// ---- TYesNo2EditForm ----

TYesNo2EditForm::TYesNo2EditForm(const UnicodeString& caption, const UnicodeString& text,
                                 const UnicodeString& text2, const UnicodeString& yesText,
                                 const UnicodeString& noText, const UnicodeString& editText,
                                 const UnicodeString& edit2Text, TForm* parent, bool html)
    : TYesNoEditForm(caption, text, yesText, noText, editText, parent, html)
{
    Text2 = text2;
    Edit2Text = edit2Text;
}

UnicodeString TYesNo2EditForm::GetEdit2Text()
{
    return Edit2 ? Edit2->GetText() : UnicodeString();
}

void TYesNo2EditForm::SetEdit2PasswordChar(char16_t character)
{
    // Before the build the call does nothing and is not remembered, so it has to come once the
    // edit exists.
    if (!Edit2)
        return;
    Edit2->PasswordMode = character != 0;
    Edit2->Invalidate();
}

void TYesNo2EditForm::Build()
{
    TYesNoEditForm::Build();
    // The first edit was placed from the label and the second label goes below that edit, so the
    // base build must have finished before these positions are read.
    const TRectD labelRect = MessageLabel()->GetRect96();
    const double editBottom = Edit->GetBottom96();
    TBaseLabel* label2 = CreateTextLabel(
        TRectD{labelRect.Left, editBottom + kEditGap, labelRect.Right, editBottom + kEditGap + kEditHeight},
        Text2, u"TextLabel2", TextLabel2, HtmlTextLabel2);
    // Uses the second label's real rect, because CreateTextLabel has replaced the height passed to
    // it with that of the text.
    Edit2 = CreateEditBelow(label2->GetRect96(), u"Edit2", Edit2Text);
    // Each new control brings its own gap: a label 22 high and an edit of 30 add 42 + 50 = 92 to
    // the height.
    CenterOnParent96(GetWidth96(),
                     GetHeight96() + (label2->GetHeight96() + kEditGap) + (Edit2->GetHeight96() + kEditGap));
    // The first edit keeps the focus, so the user fills in the two from top to bottom.
    SetFocusedElement(Edit);
}

void TYesNo2EditForm::GetResultLogText(UnicodeString& text, int32_t modalResult)
{
    TYesNoEditForm::GetResultLogText(text, modalResult);
    text += EditLogText(u"Edit2Text", Edit2);
}

// ---- Show operations ----

TOkForm* ShowOkMessage(const UnicodeString& text, const UnicodeString& buttonText, TFormCloseEvent onClose,
                       TForm* parent, bool locked, bool html)
{
    // Without an application the title is empty and the caption starts with " - ". The error word
    // in the caption is also what makes GetResultLogText mark the closing line with "{error}".
    const UnicodeString title = Application ? Application->GetLocalizedText(iAppTitle) : UnicodeString();
    return ShowOkForm(title + u" - " + GetI18NString(iError), text, buttonText, std::move(onClose), parent,
                      locked, html);
}

TOkForm* ShowOkForm(const UnicodeString& caption, const UnicodeString& text, const UnicodeString& buttonText,
                    TFormCloseEvent onClose, TForm* parent, bool locked, bool html)
{
    // The lambda captures by reference, which holds because ShowBox calls it before it returns.
    return ShowBox<TOkForm>(
        [&](TForm* owner) { return New<TOkForm>(caption, text, buttonText, owner, html).release(); },
        std::move(onClose), parent, locked);
}

TOkForm* ShowOkFormHtml(const UnicodeString& caption, const UnicodeString& text,
                        const UnicodeString& buttonText, TFormCloseEvent onClose, TForm* parent, bool locked)
{
    return ShowOkForm(caption, text, buttonText, std::move(onClose), parent, locked, true);
}

TYesNoForm* ShowYesNoForm(const UnicodeString& caption, const UnicodeString& text,
                          const UnicodeString& yesText, const UnicodeString& noText, TFormCloseEvent onClose,
                          double requestedWidth, double requestedHeight, TForm* parent, bool locked)
{
    return ShowBox<TYesNoForm>(
        [&](TForm* owner) {
            // The false turns markup off: the question's text is shown as it is, in the plain
            // label.
            return New<TYesNoForm>(caption, text, yesText, noText, requestedWidth, requestedHeight, owner,
                                   false)
                .release();
        },
        std::move(onClose), parent, locked);
}

TYesNoForm* ShowYesNoQuestion(const UnicodeString& caption, const UnicodeString& text,
                              TFormCloseEvent onClose, TForm* parent, bool locked, double requestedWidth,
                              double requestedHeight)
{
    // Empty button texts make Build fall back to the localized Yes and No.
    return ShowYesNoForm(caption, text, UnicodeString(), UnicodeString(), std::move(onClose), requestedWidth,
                         requestedHeight, parent, locked);
}

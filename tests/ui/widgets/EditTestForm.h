// Edits on the button tests' form: DejaVu Sans 14 from memory, left and
// vertically centred text, keys and mouse fed through the form's GTK
// handlers, and the edit's state written as text with a bar at the caret.
#pragma once

#include "base/text/Utf.h"
#include "tests/ui/widgets/ButtonTestForm.h"
#include "ui/framework/app/Application.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/text/Edit.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace qs_test {

inline constexpr char16_t kEditFontText[] = u"DejaVu Sans_14";
inline constexpr TRect kEditRect{20, 20, 220, 50};

// Counts the notifications it receives.
struct TNotifyCounter
{
    void Notified(TObject*) { ++Count; }
    TNotifyEvent Handler() { return TNotifyEvent(this, &TNotifyCounter::Notified); }
    int Count = 0;
};

// How many texts the font shapes while run runs.
template <class TRun> int32_t ShapingsDuring(TDrawingFont* font, TRun run)
{
    return int32_t(TextsShapedDuring(font, run).size());
}

class EditFormFixture : public ButtonFormFixture
{
protected:
    void SetUp() override
    {
        ButtonFormFixture::SetUp();
        UseEmbeddedFont();
        form_->Active = true;
    }

    // A left-aligned, vertically centred edit with the embedded font.
    template <class T = TEdit> T* AddEdit(const TRect& bounds = kEditRect)
    {
        T* edit = New<T>(form_).release();
        edit->SetBounds(bounds);
        TEditSkin* skin = edit->EditSkin();
        skin->Font.Spec = kEditFontText;
        skin->TextFormat = TextDrawBit(tdfAlignLeft) | TextDrawBit(tdfAlignVCenter);
        skin->TextColor = 0xFF000000;
        skin->SelectionColor = 0xFF0000FF;
        skin->SelectedTextColor = 0xFFFFFFFF;
        return edit;
    }

    // A focused edit holding the text with the caret at column caret and no
    // selection.
    TEdit* FocusedEdit(const UnicodeString& text, int32_t caret)
    {
        TEdit* edit = AddEdit();
        edit->KeepCaretPosition = true;
        form_->SetFocusedElement(edit);
        edit->SetText(text);
        edit->SetCaretPos(TEditPos{caret, 0}, false);
        return edit;
    }

    // The text with "|" at the caret.
    static std::string Show(TCustomEdit* edit)
    {
        UnicodeString text = edit->GetText();
        int32_t at = 0;
        for (int32_t y = 0; y < edit->CaretPos.Y; ++y)
            at += static_cast<int32_t>(edit->Chars->GetRawLine(y).size());
        text.insert(static_cast<size_t>(at + edit->CaretPos.X), u"|");
        return StrToUtf8(text);
    }

    int32_t TextWidth(const UnicodeString& text)
    {
        int32_t fitEnd = 0;
        return FontByText(kEditFontText)->MeasureWidth(text, 1000000, fitEnd);
    }

    static uint16_t KeycodeOf(guint keyval)
    {
        return GetKeycodeForKeyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval);
    }

    // One key press with modifiers (GDK masks) and the text it types.
    void KeyWith(guint keyval, guint state, const char* text = "")
    {
        TGdkEventOwned e(gdk_event_new(GDK_KEY_PRESS));
        e->key.keyval = keyval;
        e->key.state = state;
        e->key.hardware_keycode = KeycodeOf(keyval);
        e->key.string = g_strdup(text);
        e->key.length = static_cast<gint>(std::strlen(text));
        form_->HandleKey(&e->key, true);
    }

    // Types every character of the ASCII text.
    void Type(const std::string& text)
    {
        for (char ch : text) {
            const char one[2] = {ch, 0};
            KeyWith(gdk_unicode_to_keyval(static_cast<guint>(ch)), 0, one);
        }
    }

    // A press (a double press when asked) and a release at the point.
    void ClickAt(TPoint p, bool doublePress = false)
    {
        Move(p.X, p.Y);
        TGdkEventOwned e(gdk_event_new(doublePress ? GDK_2BUTTON_PRESS : GDK_BUTTON_PRESS));
        e->button.button = 1;
        e->button.x_root = p.X + kWindowAt.X;
        e->button.y_root = p.Y + kWindowAt.Y;
        form_->HandleButton(&e->button, true);
        Release(p.X, p.Y);
    }
};

} // namespace qs_test

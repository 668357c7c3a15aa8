// Popup menus in tests: a shared popup-menu form skin (a form skin, so the
// skin of id 1 serves owner forms and menu forms alike), a plain rows panel
// that records the scroll bars asked for, and a fixture with a shown owner
// form, the rows-panel binding installed and a stepped clock.
#pragma once

#include "base/time/ProcessClock.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/GdkEventOwned.h"
#include "tests/ui/framework/SteppedClock.h"
#include "ui/framework/popups/MenuItemElement.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuBinding.h"
#include "ui/framework/popups/PopupMenuForm.h"

#include <gdk/gdk.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qs_test {

// The rows' container: a plain element; the reserve it answers for a
// vertical bar is set by the test.
class TTestRowsPanel : public TTestElement
{
    QS_CLASS(TTestRowsPanel, TTestElement)
    using TTestElement::TTestElement;
    static inline int BarsAttached = 0;
    static inline int32_t BarReserve = 14;
};

inline TVisualElement* CreateTestRowsPanel(TForm* form, TSkinId skinId)
{
    TTestRowsPanel* panel = New<TTestRowsPanel>(form, skinId).release();
    panel->Name = u"Rows";
    return panel;
}

inline int32_t AttachTestScrollBar(TVisualElement*)
{
    ++TTestRowsPanel::BarsAttached;
    return TTestRowsPanel::BarReserve;
}

// An owner form's element that logs the presses and key commands it gets.
class TLoggingElement : public TTestElement
{
    QS_CLASS(TLoggingElement, TTestElement)
    using TTestElement::TTestElement;

    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override
    {
        Log.push_back("down");
        TTestElement::MouseDown(point, button, doubleClick);
    }
    bool KeyDown(TKeyCommand command) override
    {
        Log.push_back("key " + std::to_string(command));
        return true;
    }
    void KeyChar(char16_t) override { Log.push_back("char"); }
    std::vector<std::string> Log;
};

// Records what the menus' events did.
struct TMenuLog
{
    void Click(TMenuItem* item) { Lines.push_back("click " + StrToUtf8(item->Caption)); }
    void Popup(TPopupMenu* menu) { Lines.push_back("popup " + StrToUtf8(menu->Name)); }
    void Close(TPopupMenu* menu) { Lines.push_back("close " + StrToUtf8(menu->Name)); }
    std::vector<std::string> Lines;
};

class PopupMenuFixture : public FormFixture
{
protected:
    void SetUp() override
    {
        SteppedClockMs() = 1000;
        SetProcessClockSource(&SteppedClockSource);
        UpdateProcessClock();
        FormFixture::SetUp();
        menuSkin_ = New<TPopupMenuFormSkin>(true);
        menuSkin_->ItemHeight.Value = 20;
        menuSkin_->SubmenuArrowMargin.Value = 0;
        menuSkin_->SeparatorImage.Value = u"sep";
        // Rows 60 wide (the text margins) without a font.
        menuSkin_->ItemTextIndent.Value = 30;
        SharedFormSkin() = menuSkin_.get();
        Library()->Images["sep"] = SolidImage(10, 4, 0xFF808080);
        Library()->Images["rowsep"] = SolidImage(10, 6, 0xFF404040);
        Library()->Images["arrow"] = SolidImage(6, 8, 0xFF0000FF);
        Library()->Images["hover"] = SolidImage(8, 8, 0xFF00FF00);
        previousMenuBinding_ =
            SetPopupMenuBinding(TPopupMenuBinding{CreateTestRowsPanel, AttachTestScrollBar});
        TTestRowsPanel::BarsAttached = 0;
        owner_ = MakeForm<TForm>(nullptr, u"Owner");
        owner_->ShowNormal();
        owner_->WindowMoved(TPoint{100, 50}, TPoint{500, 350});
        owner_->SetActive(true);
        target_ = AddElement<TLoggingElement>(owner_);
        target_->SetBounds(TRect{10, 10, 110, 40});
        target_->Name = u"target";
        owner_->SetFocusedElement(target_);
    }

    void TearDown() override
    {
        FormFixture::TearDown();
        SetPopupMenuBinding(previousMenuBinding_);
        menuSkin_.reset();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
    }

    static TOwned<TImage> SolidImage(int32_t w, int32_t h, TBGRAColor colour)
    {
        TOwned<TImage> image = New<TImage>(w, h, u"fixture", 0);
        image->Fill(colour);
        return image;
    }

    TFormTestSkinLibrary* Library() { return static_cast<TFormTestSkinLibrary*>(SkinLibrary); }

    // A menu of the captions; every item's click is logged. The application
    // frees the menus it still holds when it goes.
    TPopupMenu* MakeMenu(const std::vector<std::u16string>& captions, TMenuItem* ownerItem = nullptr)
    {
        TPopupMenu* menu = New<TPopupMenu>(ownerItem).release();
        menu->Name = ownerItem ? u"Sub" : u"Menu";
        menu->SetTag(kSharedFormSkin);
        for (const std::u16string& caption : captions)
            New<TMenuItem>(menu, caption, TMenuItemEvent(&menuLog_, &TMenuLog::Click)).release();
        return menu;
    }

    TPopupMenuForm* Open(TPopupMenu* menu, TRect anchor = TRect{20, 20, 20, 20}, int32_t placement = 0)
    {
        app_->PopupMenuAt(owner_, menu, anchor, placement);
        return menu->OpenForm;
    }

    // Steps the clock to the offset from the start and runs a tick.
    void TickAt(int64_t ms)
    {
        SteppedClockMs() = 1000 + ms;
        UpdateProcessClock();
        app_->Tick(true);
    }

    // The rows of the form in order: the caption, "|" for an automatic
    // separator row.
    static std::vector<std::string> RowTexts(TPopupMenuForm* form)
    {
        std::vector<std::string> texts;
        for (TVisualElement* child : form->RowsPanel->Children)
            if (auto* row = dynamic_cast<TMenuItemElement*>(child))
                texts.push_back(row->Item ? StrToUtf8(row->Item->Caption) : "|");
        return texts;
    }

    static TMenuItemElement* Row(TPopupMenuForm* form, const std::string& caption)
    {
        for (TVisualElement* child : form->RowsPanel->Children)
            if (auto* row = dynamic_cast<TMenuItemElement*>(child))
                if (row->Item && StrToUtf8(row->Item->Caption) == caption)
                    return row;
        return nullptr;
    }

    static std::string FocusedCaption(TForm* form)
    {
        auto* row = dynamic_cast<TMenuItemElement*>(form->FocusedElement);
        return row && row->Item ? StrToUtf8(row->Item->Caption) : "";
    }

    // Synthesized input through the forms' GTK handlers, at form points.
    static void Motion(TForm* form, TPoint p)
    {
        TGdkEventOwned e(gdk_event_new(GDK_MOTION_NOTIFY));
        e->motion.x_root = p.X + form->Left;
        e->motion.y_root = p.Y + form->Top;
        form->HandleMotion(&e->motion);
    }
    static void Button(TForm* form, TPoint p, bool press)
    {
        TGdkEventOwned e(gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE));
        e->button.button = 1;
        e->button.x_root = p.X + form->Left;
        e->button.y_root = p.Y + form->Top;
        e->button.time = 77;
        form->HandleButton(&e->button, press);
    }
    static void Click(TForm* form, TPoint p)
    {
        Motion(form, p);
        Button(form, p, true);
        Button(form, p, false);
    }
    static TPoint CentreOf(TVisualElement* element) { return CenterPoint(element->Bounds); }
    void Key(guint keyval, const char* text = "")
    {
        TGdkEventOwned e(gdk_event_new(GDK_KEY_PRESS));
        e->key.keyval = keyval;
        e->key.string = g_strdup(text);
        e->key.length = static_cast<gint>(std::strlen(text));
        owner_->HandleKey(&e->key, true);
    }

    TOwned<TPopupMenuFormSkin> menuSkin_;
    TPopupMenuBinding previousMenuBinding_;
    TForm* owner_ = nullptr;
    TLoggingElement* target_ = nullptr;
    TMenuLog menuLog_;
};

} // namespace qs_test

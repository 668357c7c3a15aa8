// Context menus of the widgets in tests: the rows a menu shows, choosing a
// row with a synthesized click on its menu form, and running the main loop
// until the 45 ms pool has run the chosen action.
#pragma once

#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "tests/base/TestSupport.h"
#include "texts/I18N.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/MenuItemElement.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuForm.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qs_test {

// What a visible row of a menu shows.
struct TMenuRow
{
    std::string Name;
    std::string Caption;
    std::string Shortcut;
    bool Enabled = false;

    bool operator==(const TMenuRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TMenuRow& row)
{
    return os << "{" << row.Name << ", " << row.Caption << ", " << row.Shortcut << ", "
              << (row.Enabled ? "enabled" : "disabled") << "}";
}

// A text of the built-in table in the current language.
inline std::string CurrentText(TI18N id)
{
    return StrToUtf8(UnicodeString(I18NLanguagesStrings[CurrentI18NLanguage][id]));
}

// The menu's visible items in order; a separator shows no name.
inline std::vector<TMenuRow> MenuRows(TPopupMenu* menu)
{
    std::vector<TMenuRow> rows;
    for (int32_t i = 0; i < menu->GetItemCount(); ++i) {
        TMenuItem* item = menu->GetItem(i);
        if (item->Visible)
            rows.push_back(TMenuRow{item->IsSeparator() ? std::string() : StrToUtf8(item->Name),
                                    StrToUtf8(item->Caption), StrToUtf8(item->ShortcutText),
                                    item->IsEnabled()});
    }
    return rows;
}

// The item of the menu with the name, or nil.
inline TMenuItem* MenuItemNamed(TPopupMenu* menu, const UnicodeString& name)
{
    for (int32_t i = 0; i < menu->GetItemCount(); ++i)
        if (menu->GetItem(i)->Name == name)
            return menu->GetItem(i);
    return nullptr;
}

// The row element of the open form that shows the item.
inline TMenuItemElement* MenuFormRow(TPopupMenuForm* form, TMenuItem* item)
{
    for (TVisualElement* child : form->RowsPanel->Children)
        if (auto* row = dynamic_cast<TMenuItemElement*>(child))
            if (row->Item == item)
                return row;
    return nullptr;
}

// A pointer move, press and release of the left button at the centre of
// the item's row, through the menu form's own handlers.
inline void ClickMenuRow(TPopupMenuForm* form, TMenuItem* item)
{
    ASSERT_NE(form, nullptr);
    TMenuItemElement* row = MenuFormRow(form, item);
    ASSERT_NE(row, nullptr);
    const TPoint p = CenterPoint(row->Bounds);
    struct TFree
    {
        void operator()(GdkEvent* e) const { gdk_event_free(e); }
    };
    std::unique_ptr<GdkEvent, TFree> motion(gdk_event_new(GDK_MOTION_NOTIFY));
    motion->motion.x_root = p.X + form->Left;
    motion->motion.y_root = p.Y + form->Top;
    form->HandleMotion(&motion->motion);
    for (const bool press : {true, false}) {
        std::unique_ptr<GdkEvent, TFree> e(gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE));
        e->button.button = 1;
        e->button.x_root = p.X + form->Left;
        e->button.y_root = p.Y + form->Top;
        form->HandleButton(&e->button, press);
    }
}

// Iterates the main loop until done answers True.
inline void RunMainLoopUntil(const std::function<bool()>& done)
{
    ASSERT_TRUE(WaitUntil(done, IterateMainContext)) << "the main loop never got there";
}

// Counts the ticks of the 45 ms pool it is subscribed to.
class TMenuPoolProbe : public TObject
{
    QS_CLASS(TMenuPoolProbe, TObject)
    void Tick(TTimerPool*) { ++Ticks; }
    int Ticks = 0;
};

// Iterates the main loop until the 45 ms pool has ticked the times.
inline void RunMenuPoolTicks(int ticks)
{
    TOwned<TMenuPoolProbe> probe = New<TMenuPoolProbe>();
    GetTimerPool45()->Subscribe(probe.get(), TTimerPoolCallback(probe.get(), &TMenuPoolProbe::Tick));
    RunMainLoopUntil([&] { return probe->Ticks >= ticks; });
    GetTimerPool45()->Unsubscribe(probe.get());
}

} // namespace qs_test

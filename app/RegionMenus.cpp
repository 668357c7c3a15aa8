/*
 * Widens two popup menus and paints extra columns over their rows: ping figures and a best-ping
 * badge in the one, the same badge on a marked row in the other. Apart from the badge skin, the
 * rows hold no display data; at each draw they reach their menu through Item->Menu and read its
 * fields, so those must be current by then. AdjustWidth makes the room that Draw's offsets from
 * the right edge use, so the two have to change together. A right press on a region row opens one
 * popup shared through a holder variable, which the popup clears when it is destroyed.
 */
#include "app/RegionMenus.h"

#include "app/BaseGameControlPanel.h"
#include "base/containers/GameId.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "bridges/PingController.h"
#include "games/BaseGamesUtil.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/skins/SkinLibrary.h"

namespace {

// Row geometry, in 96-dpi units.
constexpr double kBadgeRightMargin = 10;
// Measured from the row's right edge to the left edge of the ping icon. The text starts 31 units
// after that, which leaves it 89 - 31 = 58 units when no badge column is added.
constexpr double kPingColumnWidth = 89;
constexpr double kBadgeColumnWidth = 57;
constexpr double kPingTextOffset = 31;
// The room the ping column takes in a region menu.
constexpr double kPingsExtraWidth = 84;

// The highest ping shown as a number.
constexpr int32_t kMaxShownPing = 500;

// Vertically centred, left, one line, ellipsis at the end (204).
const TTextDrawFormat kPingTextFormat = TextDrawBit(tdfAlignVCenter) | TextDrawBit(tdfAlignLeft) |
                                        TextDrawBit(tdfSingleLine) | TextDrawBit(tdfEndEllipsis);

// Gives null for id 0 or while there is no library. SkinImageAt accepts that null, so callers can
// pass the result on untested.
TSkin* LibrarySkin(TSkinId id)
{
    TSkinLibrary* library = GetSkinLibrary();
    return id != 0 && library ? library->GetSkin(id) : nullptr;
}

// Draws the image centred vertically in the row with its left edge at x.
void DrawCentred(TImage* buffer, const TRect& row, int32_t x, TImage* image)
{
    // A row 30 pixels high and an image 20 high give an offset of (30 - 20) / 2 = 5. BlendPixel
    // mixes the image with the row already drawn beneath it.
    buffer->DrawImageOp(TPoint{x, row.Top + (row.Bottom - row.Top - image->Height()) / 2}, image, BlendPixel);
}

} // namespace

TImage* SkinImageAt(TForm* form, TSkin* skin)
{
    // The cast also turns a null skin into null, so the one test below covers a missing skin and a
    // skin of another kind.
    auto* imageSkin = dynamic_cast<TImageSkin*>(skin);
    if (!form || !imageSkin || imageSkin->Image.Value.empty())
        return nullptr;
    return form->GetScaledImage(imageSkin->Image);
}

// The language is read at the call. Rows call this in their constructors, so a row keeps the badge
// of the language that was current when it was made.
TSkin* BestPingBadgeSkin()
{
    switch (CurrentI18NLanguage) {
    case lRu:
        return LibrarySkin(siBestPingRUImage);
    case lDe:
        return LibrarySkin(siBestPingDEImage);
    case lEs:
        return LibrarySkin(siBestPingESImage);
    case lFr:
        return LibrarySkin(siBestPingFRImage);
    case lPl:
        return LibrarySkin(siBestPingPLImage);
    case lTr:
        return LibrarySkin(siBestPingTRImage);
    case lCn:
        return LibrarySkin(siBestPingCNImage);
    default:
        return LibrarySkin(siBestPingENImage);
    }
}

// ---- the "Refresh pings" popup ----

TRefreshPingsMenu::TRefreshPingsMenu(TPopupMenu** holder) : Holder(holder) {}

void TRefreshPingsMenu::AfterConstruction()
{
    TPopupMenu::AfterConstruction();
    New<TMenuItem>(this, GetI18NString(iRefreshPings), TMenuItemEvent(this, &TRefreshPingsMenu::RefreshClick))
        .release()
        ->Name = u"RefreshPings";
}

void TRefreshPingsMenu::BeforeDestruction()
{
    // The holder may point to another menu by now, and that pointer must survive. Only a holder
    // that still names this menu is cleared.
    if (Holder && *Holder == this)
        *Holder = nullptr;
    Holder = nullptr;
    TPopupMenu::BeforeDestruction();
}

void TRefreshPingsMenu::RefreshClick(TMenuItem*)
{
    if (Game)
        Game->RefreshPings();
}

// Returned by reference, so that the code that makes the popup can store it here and
// BeforeDestruction can reset the same variable.
TPopupMenu*& RegionRowsRefreshPingsHolder()
{
    // The application frees its popup menus when it ends, and the menu then
    // clears the holder.
    static TPopupMenu* holder = nullptr;
    return holder;
}

// ---- the region menu ----

TMenuItemElementClass TTerritoryPopupMenu::GetItemElementClass()
{
    return TMenuItemElementClass::Of<TTerritoryMenuItemElement>();
}

void TTerritoryPopupMenu::AdjustWidth(int32_t& width)
{
    TPopupMenu::AdjustWidth(width);
    // Scaling needs the open form. Without one, the width stays as the base class set it.
    if (!HasPings || !OpenForm)
        return;
    width += OpenForm->ScaleValue(0, kPingsExtraWidth);
    // With a best-ping region the menu grows by 84 + 57 = 141 units in all. Draw tests the same
    // field to shift its columns.
    if (!BestPingTerritoryId.empty())
        width += OpenForm->ScaleValue(0, kBadgeColumnWidth);
}

TTerritoryPopupMenu::TTerritoryMenuItemElement::TTerritoryMenuItemElement(TVisualElement* parent,
                                                                          TSkinId skinId)
    : TMenuItemElement(parent, skinId), BadgeSkin(BestPingBadgeSkin())
{
}

TTerritoryPopupMenu* TTerritoryPopupMenu::TTerritoryMenuItemElement::Menu() const
{
    // Null for a row without an item or in another kind of menu; Draw, MouseDown and MouseUp each
    // test for it.
    return Item ? dynamic_cast<TTerritoryPopupMenu*>(Item->Menu) : nullptr;
}

UnicodeString TTerritoryPopupMenu::TTerritoryMenuItemElement::PingText(int32_t ping)
{
    // Has to come before the test for negative values, which would otherwise swallow the pending
    // value and return an empty text. Past both tests, 500 still shows as a number and 501 as a
    // dash.
    if (ping == kPingPending)
        return GetI18NString(iPingCalc);
    if (ping < 0)
        return UnicodeString();
    if (ping <= kMaxShownPing)
        return IntToStr(ping) + u" " + GetI18NString(iMilliseconds);
    return u"- " + GetI18NString(iMilliseconds);
}

void TTerritoryPopupMenu::TTerritoryMenuItemElement::Draw()
{
    TMenuItemElement::Draw();
    TTerritoryPopupMenu* menu = Menu();
    TForm* form = OwnerForm;
    TImage* buffer = form ? form->Buffer.get() : nullptr;
    // A non-null menu also proves that Item is set, because Menu() reads it. The code below relies
    // on this when it uses Item->Tag.
    if (!menu || !menu->HasPings || !buffer || IsSeparatorRow())
        return;
    const TRect row = Bounds;
    const bool hasBest = !menu->BestPingTerritoryId.empty();
    if (hasBest && menu->BestPingTerritoryId == Item->Tag)
        if (TImage* badge = SkinImageAt(form, BadgeSkin))
            DrawCentred(buffer, row, row.Right - form->ScaleValue(0, kBadgeRightMargin) - badge->Width(),
                        badge);

    // While the menu has no game, the row shows its ping as pending.
    const int32_t ping = menu->Game ? menu->Game->FindTerritory(Item->Tag).Ping : kPingPending;
    // The shift applies to the rows without a badge too, so that icons and texts line up: 89 + 57
    // = 146 units from the right edge with a best-ping region, 89 without.
    const int32_t column = form->ScaleValue(0, kPingColumnWidth + (hasBest ? kBadgeColumnWidth : 0));
    if (TImage* icon = SkinImageAt(form, TBaseGameControlPanel::GetPingSkin(ping)))
        DrawCentred(buffer, row, row.Right - column, icon);

    const UnicodeString text = PingText(ping);
    TPopupMenuFormSkin& v = MenuSkin();
    TDrawingFont* font = form->GetScaledFont(v.ItemFont);
    if (text.empty() || !font)
        return;
    // The shortcut colour; a skin without one draws shortcuts in the row's
    // text colour.
    TBGRAColor color = v.ShortcutTextColor;
    // The top byte is the alpha, so a value such as 0x00FFFFFF counts as no colour.
    if ((color >> 24) == 0)
        color = HasFormFocus() && Item->IsEnabled() ? v.HoverItemTextColor : v.ItemTextColor;
    const TRect textRect{row.Right - column + form->ScaleValue(0, kPingTextOffset), row.Top, row.Right,
                         row.Bottom};
    font->DrawText(buffer, textRect, color, text, kPingTextFormat);
}

void TTerritoryPopupMenu::TTerritoryMenuItemElement::MouseDown(const TPoint& point, TMouseButton button,
                                                               bool doubleClick)
{
    TTerritoryPopupMenu* menu = Menu();
    if (button == mbRight && menu && menu->HasPings) {
        TBaseGameControlPanel::ShowRefreshPingsPopup(OwnerForm, point, menu->Game,
                                                     RegionRowsRefreshPingsHolder());
        return;
    }
    TMenuItemElement::MouseDown(point, button, doubleClick);
}

// Must test the same condition as MouseDown. It calls TVisualElement's version directly to step
// over TMenuItemElement's handling of the release.
void TTerritoryPopupMenu::TTerritoryMenuItemElement::MouseUp(const TPoint& point, TMouseButton button)
{
    TTerritoryPopupMenu* menu = Menu();
    if (button == mbRight && menu && menu->HasPings) {
        // The press opened the popup: the row is not chosen.
        TVisualElement::MouseUp(point, button);
        return;
    }
    TMenuItemElement::MouseUp(point, button);
}

// ---- the server menu ----

TMenuItemElementClass TShardPopupMenu::GetItemElementClass()
{
    return TMenuItemElementClass::Of<TShardMenuItemElement>();
}

void TShardPopupMenu::AdjustWidth(int32_t& width)
{
    TPopupMenu::AdjustWidth(width);
    if (MarkedShardId >= 0 && OpenForm)
        width += OpenForm->ScaleValue(0, kBadgeColumnWidth);
}

TShardPopupMenu::TShardMenuItemElement::TShardMenuItemElement(TVisualElement* parent, TSkinId skinId)
    : TMenuItemElement(parent, skinId)
{
    TSkin* badge = BestPingBadgeSkin();
    if (dynamic_cast<TImageSkin*>(badge))
        BadgeSkin = badge;
}

void TShardPopupMenu::TShardMenuItemElement::Draw()
{
    TMenuItemElement::Draw();
    auto* menu = Item ? dynamic_cast<TShardPopupMenu*>(Item->Menu) : nullptr;
    TForm* form = OwnerForm;
    TImage* buffer = form ? form->Buffer.get() : nullptr;
    // The test for a negative mark comes before the comparison, because an item whose IntTag is -1
    // would otherwise match the -1 that marks nothing.
    if (!menu || !buffer || !BadgeSkin || IsSeparatorRow() || menu->MarkedShardId < 0 ||
        menu->MarkedShardId != Item->IntTag)
        return;
    if (TImage* badge = SkinImageAt(form, BadgeSkin))
        DrawCentred(buffer, Bounds, Bounds.Right - form->ScaleValue(0, kBadgeRightMargin) - badge->Width(),
                    badge);
}

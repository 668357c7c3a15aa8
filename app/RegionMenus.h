// The region and server menus of the game panel's choice row, with their
// rows, and the one-item "Refresh pings" popup that the rows share with the
// row's region pair. The ping icons and the popup's opening are the panel's
// (TBaseGameControlPanel::GetPingSkin, ShowRefreshPingsPopup).
//
// A region row shows, at its right end, the region's measured ping as an
// icon and as text and marks the best-ping region with a badge; a right
// press on a row offers to measure the pings again. A server row marks the
// recommended server with the same badge. The game panel fills both menus
// and keeps their fields current; the menus only draw and size what they
// are told. Main thread only.
#pragma once

#include "ui/framework/popups/MenuItemElement.h"
#include "ui/framework/popups/PopupMenu.h"

#include <cstdint>

class TBaseGame;
class TForm;
class TImage;
class TSkin;

// The image of an image skin at the form's DPI; nil without one.
TImage* SkinImageAt(TForm* form, TSkin* skin);

// A "Refresh pings" popup: one item (text 164, named "RefreshPings") whose
// choice refreshes the pings of the game it was last shown for. Its holder
// is the variable that keeps it (TBaseGameControlPanel's
// ShowRefreshPingsPopup makes it there on first use); a freed menu clears
// that variable.
class TRefreshPingsMenu : public TPopupMenu
{
    QS_CLASS(TRefreshPingsMenu, TPopupMenu)

    explicit TRefreshPingsMenu(TPopupMenu** holder);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TPopupMenu** Holder = nullptr;
    // Not owned: the game of the last showing.
    TBaseGame* Game = nullptr;

private:
    void RefreshClick(TMenuItem* sender);
};

// The holder of the popup that every region row shares (one per process,
// apart from the game panel's own).
TPopupMenu*& RegionRowsRefreshPingsHolder();

// The best-ping badge skin of the current UI language (English for a
// language without its own badge), from the skin library.
TSkin* BestPingBadgeSkin();

// The region menu: items carry the region id as their Tag.
class TTerritoryPopupMenu : public TPopupMenu
{
    QS_CLASS(TTerritoryPopupMenu, TPopupMenu)

    class TTerritoryMenuItemElement;

    TTerritoryPopupMenu() = default;

    // Not owned: the game whose regions are listed.
    TBaseGame* Game = nullptr;
    // The region with the best ping within 100 ms; empty when none.
    UnicodeString BestPingTerritoryId;
    // The game's changed-ping count when the menu was filled.
    int32_t PingCounterSnapshot = 0;
    // A listed region has a usable ping request.
    bool HasPings = false;

    TMenuItemElementClass GetItemElementClass() override;
    // With pings: 84 units more, and 57 more with a best-ping region.
    void AdjustWidth(int32_t& width) override;
};

// A region row: the row, then the badge of the best-ping region, the ping
// icon and the ping text in the ping column at its right end.
class TTerritoryPopupMenu::TTerritoryMenuItemElement : public TMenuItemElement
{
    QS_CLASS(TTerritoryMenuItemElement, TMenuItemElement)

    TTerritoryMenuItemElement(TVisualElement* parent, TSkinId skinId);

    // Taken at construction.
    TSkin* BadgeSkin = nullptr;

    // The text of a ping: text 68 while pending (-1), empty for other
    // negative values, the ms with text 52 up to 500, "- " and text 52
    // above.
    static UnicodeString PingText(int32_t ping);

    void Draw() override;
    // A right press on a menu with pings opens the "Refresh pings" popup;
    // its release then chooses nothing.
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;

private:
    TTerritoryPopupMenu* Menu() const;
};

// The server menu: items carry the server id as their IntTag.
class TShardPopupMenu : public TPopupMenu
{
    QS_CLASS(TShardPopupMenu, TPopupMenu)

    class TShardMenuItemElement;

    TShardPopupMenu() = default;

    // The recommended server; -1 marks none.
    int32_t MarkedShardId = -1;

    TMenuItemElementClass GetItemElementClass() override;
    // 57 units more while a server is marked.
    void AdjustWidth(int32_t& width) override;
};

// A server row: the row, then the badge on the marked server.
class TShardPopupMenu::TShardMenuItemElement : public TMenuItemElement
{
    QS_CLASS(TShardMenuItemElement, TMenuItemElement)

    TShardMenuItemElement(TVisualElement* parent, TSkinId skinId);

    // Taken at construction; only an image skin is kept.
    TSkin* BadgeSkin = nullptr;

    void Draw() override;
};

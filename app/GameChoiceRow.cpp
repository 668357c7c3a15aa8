// Placeholder definitions of the choice row so that the panel links; the
// row itself replaces this file.
#include "app/BaseGameControlPanel.h"

#include "ui/widgets/SkinGen.h"

void TBaseGameControlPanel::LayoutSideButtons(double&, TLabel*, TButton*) {}
void TBaseGameControlPanel::UpdateChoices(bool) {}
void TBaseGameControlPanel::UpdateTerritoryChoice(bool) {}
UnicodeString TBaseGameControlPanel::GetChosenWorld()
{
    return {};
}
void TBaseGameControlPanel::OnPingResults(TObject*) {}
void TBaseGameControlPanel::ShowRefreshPingsPopup(TForm*, const TPoint&, TBaseGame*, TPopupMenu*&) {}
TSkinId TBaseGameControlPanel::PingToSkinId(int32_t)
{
    return siNull;
}
TSkin* TBaseGameControlPanel::GetPingSkin(int32_t)
{
    return nullptr;
}
void TBaseGameControlPanel::ShowPersMenu(TObject*) {}
void TBaseGameControlPanel::ShowWorldMenu(TObject*) {}
void TBaseGameControlPanel::ShowTerritoryMenu(TObject*) {}
void TBaseGameControlPanel::ShowShardMenu(TObject*) {}
void TBaseGameControlPanel::ShowLanguageMenu(TObject*) {}
void TBaseGameControlPanel::ShowClientConfigMenu(TObject*) {}
void TBaseGameControlPanel::OnPersChosen(TMenuItem*) {}
void TBaseGameControlPanel::OnWorldChosen(TMenuItem*) {}
void TBaseGameControlPanel::OnTerritoryChosen(TMenuItem*) {}
void TBaseGameControlPanel::OnShardChosen(TMenuItem*) {}
void TBaseGameControlPanel::OnLanguageChosen(TMenuItem*) {}
void TBaseGameControlPanel::OnClientConfigChosen(TMenuItem*) {}
void TBaseGameControlPanel::OnTerritoryRightClick(TObject*, const TPoint&) {}
void TBaseGameControlPanel::OnTerritoryWarningAnswer(int32_t) {}
void TBaseGameControlPanel::OnShardWarningAnswer(int32_t) {}
void TBaseGameControlPanel::OnWorldWarningAnswer(int32_t) {}

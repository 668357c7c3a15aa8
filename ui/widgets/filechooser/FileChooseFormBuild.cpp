// The file chooser's layout: every element in 96-dpi design units from the
// form's client rect, anchored so that the panes grow with the window.
#include "ui/widgets/filechooser/FileChooseForm.h"

#include "base/text/NumberUtil.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ComboBox.h"
#include "ui/widgets/controls/PopupMenuButton.h"
#include "ui/widgets/controls/Splitter.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FolderTree.h"
#include "ui/widgets/filechooser/FolderTreeComboBox.h"
#include "ui/widgets/panels/ImageLoadingThread.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/text/Edit.h"
#include "ui/widgets/text/Label.h"

#include <cmath>

namespace {

// Design sizes of the layout.
constexpr double kClientWidth = 1000;
constexpr double kClientHeight = 625;
// The smallest client width still holds both panes at their minimum: 100 + 4 + 230 = 334 of 500.
constexpr double kMinClientWidth = 500;
constexpr double kMinClientHeight = 400;
constexpr double kTopRow = 20;        // the button row's distance from the top
constexpr double kRowHeight = 40;     // buttons, combos, labels and the edit
constexpr double kGap = 10;           // between neighbours of a row and between rows
// The button's 54 plus a gap of 10, so this must change along with kViewModeWidth.
constexpr double kViewModeRoom = 64;  // right of the path combo
constexpr double kViewModeWidth = 54; // the view-mode button
// Two rows fit exactly: 20 above the name row, 40 for it, a gap of 10 and 40 for the filter row
// make 110.
constexpr double kBottomRoom = 110;   // below the panes
constexpr double kTreeShare = 0.35;   // of the panes' width
constexpr double kSplitterWidth = 4;
constexpr int32_t kTreeMinWidth = 100;
constexpr int32_t kFilesMinWidth = 230;
// The splitter takes a quarter of a width change: a window 400 wider moves it by 100.
constexpr float kSplitterAnchor = 0.25f;
constexpr double kFilesInset = 3;   // the files view inside its panel
constexpr double kLabelGap = 7;     // between a label and its control
// The OK button starts 132 + 112 = 244 from the right edge, which leaves 50 between it and the
// filter combo.
constexpr double kFilterRoom = 294; // right of the filter combo
// Cancel takes the last 112, so 20 remain between the two buttons.
constexpr double kOkRight = 132;    // the OK button's right edge from the client's
constexpr double kButtonWidth = 112;

} // namespace

// Creates the controls from top to bottom, each placed by the edges of those already made, so the
// order of the blocks matters. The worked numbers below take the client rect as 0, 0 to 1000, 625.
void TFileChooseForm::Build()
{
    // The size comes first, because the client rect read below, from which everything is placed,
    // depends on it.
    CenterOn(FormSizeForClient(kClientWidth, kClientHeight), ParentForm, cmParent, 0);
    TDialogForm::Build();
    SetSizeConstraints(FormSizeForClient(kMinClientWidth, kMinClientHeight), TPoint{0, 0});

    // Throws on a wrong skin class before any of the controls below is created.
    TFileChooseFormSkin* skin = ChooseSkin();
    const TRectD c = GetBoundsRect96();

    BackButton = New<TButton>(this, skin->BackButtonSkinId).release();
    BackButton->SetName(u"BackButton");
    BackButton->SetBounds96(
        TRectD{c.Left, c.Top + kTopRow, c.Left + kRowHeight, c.Top + kTopRow + kRowHeight});
    BackButton->Hint = GetI18NString(iFolderBack);
    BackButton->OnClick = TNotifyEvent(this, &TFileChooseForm::BackClicked);

    UpButton = New<TButton>(this, skin->UpButtonSkinId).release();
    UpButton->SetName(u"UpButton");
    // Back spans 0 to 40, so Up starts at 50 and ends at 90.
    const double upLeft = BackButton->GetRight96() + kGap;
    UpButton->SetBounds96(
        TRectD{upLeft, BackButton->GetTop96(), upLeft + kRowHeight, BackButton->GetBottom96()});
    UpButton->Hint = GetI18NString(iFolderUpper);
    UpButton->OnClick = TNotifyEvent(this, &TFileChooseForm::UpClicked);

    PathCombo = New<TFolderTreeComboBox>(this, skin->ComboBoxSkinId).release();
    PathCombo->SetName(u"PathCombo");
    // Spans 100 to 936; the view-mode button follows at 946.
    PathCombo->SetBounds96(TRectD{UpButton->GetRight96() + kGap, c.Top + kTopRow, c.Right - kViewModeRoom,
                                  c.Top + kTopRow + kRowHeight});
    // The four numbers are for left, top, right and bottom: 0 keeps a side's distance from the
    // left or top edge, 1 from the right or bottom edge. Here the combo widens with the window and
    // keeps its height.
    PathCombo->AnchorSides(nullptr, 0, 0, 1, 0);
    // Every listing after a change of folder starts from this event; without it SetFolder would
    // change the path but neither the tree nor the files.
    PathCombo->OnFolderChanged = TNotifyEvent(this, &TFileChooseForm::FolderChanged);
    PathCombo->ListDropDown = ShowTree;
    PathCombo->OnSelect = TNotifyEvent(this, &TFileChooseForm::PathComboSelected);

    ViewModeButton = New<TViewModeButton>(this, skin->ViewModeButtonSkinId).release();
    ViewModeButton->SetName(u"ViewModeButton");
    ViewModeButton->SetBounds96(
        TRectD{c.Right - kViewModeWidth, PathCombo->GetTop96(), c.Right, PathCombo->GetTop96() + kRowHeight});
    ViewModeButton->AnchorSides(nullptr, 1, 0, 1, 0);
    // Goes down on the press and stays down until ViewModeMenuClosed raises it.
    ViewModeButton->Toggle = true;
    ViewModeButton->ClickMode = kClickOnPress;
    ViewModeMenu = New<TPopupMenu>();
    ViewModeMenu->Name = u"ViewModeMenu";
    for (int32_t mode = 0; mode < kViewModeCount; ++mode) {
        TMenuItem* item = New<TMenuItem>(ViewModeMenu.get(), GetI18NString(ViewModeTextId(mode)),
                                         TMenuItemEvent(this, &TFileChooseForm::ViewModeItemClicked),
                                         ViewModeItemSkinId(mode))
                              .release();
        item->Name = u"ItemList" + IntToStr(mode);
        // The tag carries the mode as text, "0" to "2"; ViewModeMenuPopup reads it to check the
        // current row and ViewModeItemClicked to switch to the mode.
        item->Tag = IntToStr(mode);
    }
    ViewModeMenu->OnPopup = TPopupMenuEvent(this, &TFileChooseForm::ViewModeMenuPopup);
    ViewModeMenu->OnClose = TPopupMenuEvent(this, &TFileChooseForm::ViewModeMenuClosed);
    ViewModeButton->PopupMenu = ViewModeMenu.get();

    MainPanel = New<TPanel>(this, kDefaultSkinId).release();
    MainPanel->SetName(u"MainPanel");
    // Spans 70 to 515 in height and takes up all growth of the window, while the rows above and
    // below keep their heights.
    MainPanel->SetBounds96(TRectD{c.Left, PathCombo->GetBottom96() + kGap, c.Right, c.Bottom - kBottomRoom});
    MainPanel->AnchorSides(nullptr, 0, 0, 1, 1);

    if (ShowTree) {
        // The panel's children are placed from its rect as it stands, not from 0, 0.
        const TRectD panes = MainPanel->GetRect96();
        // Rounded to a whole unit: 35% of 1000 puts the tree at 0 to 350, the splitter at 350 to
        // 354 and the files from 354 on.
        const double splitX = std::round(panes.Left + (panes.Right - panes.Left) * kTreeShare);
        Tree = New<TFolderTreeView>(MainPanel, skin->FolderTreeSkinId).release();
        Tree->SetName(u"FolderFilesView");
        Tree->SetBounds96(TRectD{panes.Left, panes.Top, splitX, panes.Bottom});
        Tree->AnchorSides(nullptr, 0, 0, 1, 1);
        Tree->OnSelect = TNotifyEvent(this, &TFileChooseForm::TreeSelected);

        FilesPanel = New<TPanel>(MainPanel, skin->FilesPanelSkinId).release();
        FilesPanel->SetName(u"FolderFilesViewBG");
        FilesPanel->SetBounds96(TRectD{splitX + kSplitterWidth, panes.Top, panes.Right, panes.Bottom});
        FilesPanel->AnchorSides(nullptr, 0, 0, 1, 1);

        Splitter = New<TSplitter>(MainPanel, skin->SplitterSkinId).release();
        Splitter->SetName(u"MainSplitter");
        Splitter->SetBounds96(TRectD{splitX, panes.Top, splitX + kSplitterWidth, panes.Bottom});
        // The splitter needs both neighbours, so it is made after the tree and the files panel.
        Splitter->SetControls(Tree, FilesPanel, kSplitLeftRight, kTreeMinWidth, kFilesMinWidth);
        Splitter->AnchorSides(nullptr, kSplitterAnchor, 0, kSplitterAnchor, 1);
    } else {
        // Without the tree the files panel takes the main panel's whole place. Tree and Splitter
        // stay null, which is why FolderChanged tests Tree.
        FilesPanel = New<TPanel>(this, skin->FilesPanelSkinId).release();
        FilesPanel->SetName(u"FolderFilesViewBG");
        FilesPanel->SetBounds96(MainPanel->GetRect96());
        FilesPanel->AnchorSides(nullptr, 0, 0, 1, 1);
    }

    // Either branch has set FilesPanel by now, so the files view is built the same way for both
    // layouts.
    const TRectD filesRect = FilesPanel->GetRect96();
    FilesView = New<TFolderFilesView>(FilesPanel, skin->FilesViewSkinId).release();
    FilesView->SetBounds96(TRectD{filesRect.Left + kFilesInset, filesRect.Top + kFilesInset,
                                  filesRect.Right - kFilesInset, filesRect.Bottom - kFilesInset});
    FilesView->AnchorSides(nullptr, 0, 0, 1, 1);
    FilesView->CellSelect = true;
    FilesView->OnSelectionChanged = TGridSelectionEvent(this, &TFileChooseForm::FilesCellSelected);
    FilesView->OnOpenFolder = TNotifyEvent(this, &TFileChooseForm::OpenSelectedFolder);

    FileNameLabel = New<TLabel>(this, skin->LabelSkinId).release();
    FileNameLabel->SetName(u"FileNameLabel");
    const double nameTop = MainPanel->GetBottom96() + kTopRow;
    FileNameLabel->SetBounds96(TRectD{c.Left, nameTop, c.Left + kRowHeight, nameTop + kRowHeight});
    // The width of 40 set above is only provisional. The text is a pattern with a place for a
    // name; filling it with an empty string leaves the bare label to measure.
    FileNameLabel->FitWidthToText(FormatI18NString(iFileName, {UnicodeString()}));
    FileNameLabel->AnchorSides(nullptr, 0, 1, 0, 1);

    NameEdit = New<TEdit>(this, skin->FileNameEditSkinId).release();
    NameEdit->SetName(u"NameEdit");
    // Starts 7 right of the fitted label, so the label must have its final width first; a longer
    // translation simply shortens the edit.
    NameEdit->SetBounds96(
        TRectD{FileNameLabel->GetRight96() + kLabelGap, nameTop, c.Right, nameTop + kRowHeight});
    // Moves with the bottom edge and widens with the right one.
    NameEdit->AnchorSides(nullptr, 0, 1, 1, 1);

    FileMaskLabel = New<TLabel>(this, skin->LabelSkinId).release();
    FileMaskLabel->SetName(u"FileMaskLabel");
    // With the panes ending at 515 the name row starts at 535 and this one at 585, ending at the
    // client's bottom of 625.
    const double maskTop = FileNameLabel->GetBottom96() + kGap;
    FileMaskLabel->SetBounds96(TRectD{c.Left, maskTop, c.Left + kRowHeight, maskTop + kRowHeight});
    FileMaskLabel->FitWidthToText(GetI18NString(iFileTypeIs));
    FileMaskLabel->AnchorSides(nullptr, 0, 1, 0, 1);

    FilterCombo = New<TComboBox>(this, skin->ComboBoxSkinId).release();
    FilterCombo->SetName(u"FilterCombo");
    FilterCombo->SetBounds96(TRectD{FileMaskLabel->GetRight96() + kLabelGap, maskTop, c.Right - kFilterRoom,
                                    maskTop + kRowHeight});
    FilterCombo->AnchorSides(nullptr, 0, 1, 1, 1);
    // Picking another filter lists the current folder again through FilterChanged.
    FilterCombo->OnChange = TNotifyEvent(this, &TFileChooseForm::FilterChanged);

    OkButton = New<TButton>(this, skin->OkButtonSkinId).release();
    OkButton->SetName(u"OkButton");
    // OK spans 756 to 868 and Cancel 888 to 1000.
    OkButton->SetBounds96(
        TRectD{c.Right - kOkRight - kButtonWidth, maskTop, c.Right - kOkRight, maskTop + kRowHeight});
    OkButton->SetCaption(GetI18NString(iOk));
    // This result leads to Close, where AcceptOk may still keep the dialog open; the mrCancel of
    // the other button skips those checks.
    OkButton->ModalResult = mrOk;
    OkButton->AnchorSides(nullptr, 1, 1, 1, 1);

    CancelButton = New<TButton>(this, skin->CancelButtonSkinId).release();
    CancelButton->SetName(u"CancelButton");
    CancelButton->SetBounds96(TRectD{c.Right - kButtonWidth, maskTop, c.Right, maskTop + kRowHeight});
    CancelButton->SetCaption(GetI18NString(iCancel));
    CancelButton->ModalResult = mrCancel;
    CancelButton->AnchorSides(nullptr, 1, 1, 1, 1);

    // Comes last because it uses both the files view and the view-mode button.
    ApplyViewMode();
}

// The cell is ignored: FilesSelectionChanged reads the whole selection from the view, which also
// covers several selected files.
void TFileChooseForm::FilesCellSelected(TObject* sender, const TGridCell&)
{
    FilesSelectionChanged(sender);
}

// TDialogForm: the dialog window the whole system instantiates and derives
// from. It carries the application icon, keeps its window placement in the
// dialog settings file, enables its caption buttons by a style mask and, when
// a descendant makes it resizable, turns the transparent rounded corners of
// its frame image into resize handles. The in-window caption buttons are the
// only caption style on this platform.
#pragma once

#include "ui/widgets/dialogs/BaseDialogForm.h"

class TUnicodeIniFile;

// The settings file dialog forms keep their placement in (not owned; nil:
// reads answer their default and writes are dropped). The launcher installs
// its configuration's settings file here at start-up.
void SetDialogSettingsIni(TUnicodeIniFile* ini);
TUnicodeIniFile* GetDialogSettingsIni();

// Whether the platform's dialogs follow the other desktop's conventions: never
// here.
bool IsMacOsPlatform();

// Design sizes of the resize handles.
constexpr int32_t kResizeCornerDesignSize = 13;
constexpr int32_t kResizeEdgeDesignSize = 4;

// A frame pixel with this alpha or less counts as transparent for the
// corner resize handles.
constexpr uint8_t kResizeCornerAlphaLimit = 10;

class TDialogForm : public TBaseDialogForm
{
    QS_CLASS(TDialogForm, TBaseDialogForm)

    using TBaseDialogForm::TBaseDialogForm;

    // Pixels at the form DPI, recomputed on every form-state change.
    int32_t ResizeCornerSize = 0;
    int32_t ResizeEdgeSize = 0;

    // Which caption buttons are enabled (caption-button bits).
    virtual uint32_t GetCaptionButtonStyle() { return cbClose; }

    void Build() override;
    bool IsResizable() override { return false; }
    uint32_t GetCaptionButtons() override;
    void UpdateMaximizeButtons() override;
    int32_t GetHitCode(const TPoint& point) override;
    int32_t ReadFormSetting(const UnicodeString& section, const UnicodeString& key, int32_t def) override;
    void WriteFormSetting(const UnicodeString& section, const UnicodeString& key, int32_t value) override;

private:
    // The corner resize test at frame point (fx, fy), looking in the
    // directions (dx, dy).
    int32_t CornerHitCode(TImage* frame, int32_t fx, int32_t fy, int32_t dx, int32_t dy, int32_t cornerCode);
};

// A dialog form for the browser forms; it adds nothing of its own.
class TBorderedDialogForm : public TDialogForm
{
    QS_CLASS(TBorderedDialogForm, TDialogForm)

    using TDialogForm::TDialogForm;
};

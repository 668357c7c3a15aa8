// The about box and its hidden page.
#include "app/AboutForm.h"

#include "app/ChromeUtil.h"
#include "app/MainChromeControl.h"
#include "app/MainRoutine.h"
#include "base/containers/StringLists.h"
#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"
#include "base/text/EncodingUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFUtil.h"
#include "browser/ChromeResourceLoader.h"
#include "resources/ResourceData.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/BaseDialogForm.h"
#include "ui/widgets/text/LinkMarkup.h"
#include "ui/widgets/text/MarkupEscape.h"

#include <iterator>

namespace {

// Borrowed, not owned. ShowAboutForm sets it before the box is shown, and the destructor is the
// one place that clears it.
TAboutForm* g_aboutForm = nullptr;

constexpr std::u16string_view kAboutTitle = u"QUARROW";
constexpr std::u16string_view kCopyrightSign = u"\u00A9";
constexpr std::u16string_view kLineEnd = u"<br/>";

// The names of the hidden page, Base64 of their UTF-8 text.
constexpr std::string_view kAboutNames[] = {
    "Q29udHJpYnV0b3IgMDQ=", "Q29udHJpYnV0b3IgMDM=", "Q29udHJpYnV0b3IgMTQ=", "Q29udHJpYnV0b3IgMTU=",
    "Q29udHJpYnV0b3IgMDg=", "Q29udHJpYnV0b3IgMTA=", "Q29udHJpYnV0b3IgMTY=", "Q29udHJpYnV0b3IgMTM=",
    "Q29udHJpYnV0b3IgMDY=", "Q29udHJpYnV0b3IgMTI=", "Q29udHJpYnV0b3IgMDk=", "Q29udHJpYnV0b3IgMDI=",
    "Q29udHJpYnV0b3IgMDE=", "Q29udHJpYnV0b3IgMTc=", "Q29udHJpYnV0b3IgMDc=", "Q29udHJpYnV0b3IgMDU=",
    "Q29udHJpYnV0b3IgMTE=",
};

// One credited component: its home page and, from its licence notice, the
// years and holders, the licence's name and where its text stands.
struct TAboutCredit
{
    std::u16string_view Name;
    std::u16string_view HomeUrl;
    std::u16string_view Holders;
    // When empty, CreditLine leaves out the whole bracketed licence part, LicenseUrl included.
    std::u16string_view LicenseName;
    std::u16string_view LicenseUrl;
};

// The years and holders are those of each component's own licence notice
// (the licence texts linked below; for libcurl, libpng and zlib also the
// Debian 12 copyright files of their packages). They are facts about those
// projects, each under the licence it names; the component and licence
// names and their order are the about box's own.
// clang-format off
constexpr TAboutCredit kAboutCredits[] = {
    {u"libTorrent", u"https://libtorrent.org/", u"2003-2020, Arvid Norberg",
     u"BSD-license", u"https://github.com/arvidn/libtorrent/blob/RC_2_0/LICENSE"},
    {u"Skia", u"https://skia.org/", u"2011 Google Inc.",
     u"BSD", u"https://skia.googlesource.com/skia/+/main/LICENSE"},
    {u"libcurl", u"https://curl.se/libcurl/", u"1996 - 2022, Daniel Stenberg, and many contributors",
     u"MIT/X derivate license", u"https://curl.se/docs/copyright.html"},
    {u"libpng", u"http://www.libpng.org/pub/png/libpng.html", u"1995-2022 The PNG Reference Library Authors",
     u"License", u"http://www.libpng.org/pub/png/src/libpng-LICENSE.txt"},
    {u"7-zip", u"https://www.7-zip.org/", u"1999-2023 Igor Pavlov",
     u"LGPL", u"https://www.7-zip.org/license.txt"},
    {u"zlib", u"https://zlib.net/", u"1995-2022 Jean-loup Gailly and Mark Adler",
     u"License", u"https://zlib.net/zlib_license.html"},
    {u"Chromium Embedded Framework", u"https://bitbucket.org/chromiumembedded/cef",
     u"2008-2020 Marshall A. Greenblatt. Portions Copyright (c) 2006-2009 Google Inc.",
     u"New BSD License", u"https://bitbucket.org/chromiumembedded/cef/src/master/LICENSE.txt"},
};
// clang-format on

UnicodeString CreditLine(const TAboutCredit& credit)
{
    UnicodeString line = MakeHtmlLink(UnicodeString(credit.Name), UnicodeString(credit.HomeUrl));
    line += u", Copyright ";
    line += kCopyrightSign;
    line += u" ";
    line += EscapeMarkupText(credit.Holders);
    if (!credit.LicenseName.empty()) {
        line += u", (";
        line += MakeHtmlLink(UnicodeString(credit.LicenseName), UnicodeString(credit.LicenseUrl));
        line += u")";
    }
    line += kLineEnd;
    return line;
}

UnicodeString AppTitle()
{
    // Without an Application object the title comes straight from the string table, so the text
    // can be built either way.
    return Application ? Application->GetLocalizedText(iAppTitle) : GetI18NString(iAppTitle);
}

// The decoded names in sorted order, each as its paragraph.
UnicodeString AboutNamesHtml()
{
    // Sorting is switched on before the first Add, so the order of kAboutNames does not decide the
    // order on the page. With dupAccept two equal names both stay in the list.
    TOwned<TUnicodeStringList> names = New<TUnicodeStringList>();
    names->SetSorted(true);
    names->SetDuplicates(dupAccept);
    for (std::string_view coded : kAboutNames)
        names->Add(Utf8ToStr(Base64Decode(coded)));
    UnicodeString html;
    // Just the name is escaped; the paragraph tags around it must stay markup.
    for (int32_t i = 0; i < names->Count(); ++i)
        html += u"<p style=\"white-space: nowrap\">" + EscapeMarkupText(names->Get(i)) + u"</p>";
    return html;
}

} // namespace

UnicodeString GetVersionText()
{
    return IntToStr(kBuildId) + u"." + IntToStr(kRevisionId);
}

RawByteString FillAboutTemplate()
{
    // The template is read as raw bytes, turned into UTF-16 for the replacements and back into
    // UTF-8 at the end.
    TOwned<TResourceData> resource = LoadResourceData(kAboutTemplateResource);
    if (!resource) {
        LogError(GlobalLogger, u"No resource " + UnicodeString(kAboutTemplateResource));
        // AfterConstruction hands this result to AddResource without testing it, so a missing
        // template still leaves the address registered, with empty content.
        return {};
    }
    RawByteString bytes;
    ReadStreamToRawString(bytes, resource.get());
    UnicodeString page = Utf8ToStr(bytes);
    // Each replacement scans the whole page again, including text put in by the ones before it.
    page = StrReplaceAll(page, u"%APP_TITLE%", EscapeMarkupText(kAboutTitle));
    page = StrReplaceAll(page, u"%APP_SUB_TITLE%", u"");
    page = StrReplaceAll(page, u"%APP_VERSION%", EscapeMarkupText(GetVersionText()));
    // The names go in last, so a name that happened to contain a placeholder would stay as
    // written. They are not escaped here because AboutNamesHtml already did it name by name; a
    // second pass would turn its tags into visible text.
    page = StrReplaceAll(page, u"%CONTENT%", AboutNamesHtml());
    return StrToUtf8(page);
}

UnicodeString AboutFormText()
{
    UnicodeString text = EscapeMarkupText(AppTitle()) + UnicodeString(kLineEnd);
    // The label and number are joined first and escaped together. The line break is added outside
    // the escape so that it remains a tag.
    text += EscapeMarkupText(GetI18NString(iVersion) + u" " + GetVersionText()) + UnicodeString(kLineEnd);
    text += UnicodeString(kCopyrightSign) + u" " + EscapeMarkupText(GetI18NString(iOrvelPlayOrgName));
    text += kLineEnd;
    text += kLineEnd;
    for (const TAboutCredit& credit : kAboutCredits)
        text += CreditLine(credit);
    return text;
}

void ShowAboutForm()
{
    if (g_aboutForm) {
        g_aboutForm->Activate();
        return;
    }
    TForm* mainForm = Application ? Application->MainForm() : nullptr;
    if (!mainForm) {
        LogError(GlobalLogger, u"No main form for the about box");
        return;
    }
    TForm* owner = TForm::GetLockRootForm(mainForm, true);
    // The smart pointer lets go at once, because the box stays open after this function has
    // returned.
    TAboutForm* box =
        New<TAboutForm>(GetI18NString(iAbout), AboutFormText(), UnicodeString(), owner, true).release();
    // Set before ShowLocked, so code that asks for the box while it is being shown already finds
    // it and does not make a second one.
    g_aboutForm = box;
    try {
        box->ShowLocked(nullptr);
    } catch (...) {
        // If showing fails, the box is given up and its destructor clears g_aboutForm. Otherwise
        // later calls would keep activating a box that never opened. The caller still gets the
        // exception.
        box->Release();
        throw;
    }
    // Shown from a click in the main window, the box takes the keyboard
    // focus from it: Escape and Enter reach the box.
    box->Activate();
}

TAboutForm* AboutForm()
{
    // The pointer is good only as long as the box lives, so callers fetch it when needed instead
    // of keeping it.
    return g_aboutForm;
}

// ---------------------------------------------------------------------------
// TAboutForm

TAboutForm::~TAboutForm()
{
    // The test matters for a TAboutForm made without ShowAboutForm: its end must not clear the
    // reference to another box that is still open.
    if (g_aboutForm == this)
        g_aboutForm = nullptr;
}

void TAboutForm::GetResultLogText(UnicodeString& text, int32_t modalResult)
{
    // substr(1) drops the leading T of the class name. The size counts UTF-16 units of the HTML
    // text, tags included, not visible characters.
    text = U(ClassName()).substr(1) + u": " + MessageCaption + u" (" +
           IntToStr(static_cast<int32_t>(MessageText.size())) + u" characters of text) -> " +
           ModalResultName(modalResult);
}

uint32_t TAboutForm::GetCaptionButtons()
{
    return cbClose | cbMaximize | cbMinimize;
}

uint32_t TAboutForm::GetCaptionButtonStyle()
{
    return cbClose | cbMinimize;
}

int32_t TAboutForm::GetFormSkinId()
{
    return siAboutFormLinux;
}

void TAboutForm::Build()
{
    // The skin is chosen before the inherited build runs, and the fixed size is applied after it,
    // so that size is the one that stands.
    SetSkinId(static_cast<TSkinId>(GetFormSkinId()));
    TOkForm::Build();
    CenterOn(FormSizeForClient(kAboutFormClientWidth, kAboutFormClientHeight), ParentForm, cmParent, 0);
}

bool TAboutForm::HandleChar(char16_t character)
{
    // The inherited answer is returned unchanged, so typing the hidden word never alters how the
    // box treats a key.
    const bool handled = TOkForm::HandleChar(character);
    const auto length = static_cast<int32_t>(kAboutHiddenWord.size());
    // The length test comes first and keeps the index inside the word. Typing z, u, t, h counts 1,
    // 2, 3, 4 and opens the page. In "zzuth" the second z sets the count to 0, not 1, so nothing
    // opens.
    if (typedCount_ < length && character == kAboutHiddenWord[typedCount_])
        ++typedCount_;
    else
        typedCount_ = 0;
    // The next character after a full word resets the count, so the word can be typed again, for
    // instance when the browser was not yet ready the first time.
    if (typedCount_ == length)
        OpenHiddenPage();
    return handled;
}

void TAboutForm::OpenHiddenPage()
{
    if (hiddenPageControl_ || !CefLoaded() || !ChromeController())
        return;
    // This pointer is set once per box and not reset, which is what the test above relies on to
    // prevent a second element.
    hiddenPageControl_ = New<TMainChromeControl>(this).release();
    hiddenPageControl_->SetName(u"HiddenPageControl");
    hiddenPageControl_->SetBounds(GetClientRect());
    hiddenPageControl_->AnchorToParent(kAnchorRight | kAnchorBottom, 1.0f);
    // The loader must be in place before the browser is created and the address is loaded, since
    // nothing else answers kAboutPageUrl.
    hiddenPageControl_->SetResourceLoader(
        rlkPrimary, AsResourceLoader(NewIntf<TAboutQWResourceLoader>(hiddenPageControl_)));
    hiddenPageControl_->CreateBrowser();
    hiddenPageControl_->SetInitialMainFrameUrl(UnicodeString(kAboutPageUrl));
    hiddenPageControl_->LoadMainFrame();
}

// ---------------------------------------------------------------------------
// TAboutQWResourceLoader

void TAboutQWResourceLoader::AfterConstruction()
{
    TMainResourceLoader::AfterConstruction();
    // The page is filled in once, while the loader is being set up, so later requests on other
    // threads need not run FillAboutTemplate.
    AddResource(UnicodeString(kAboutPageUrl), u"text/html", FillAboutTemplate());
}

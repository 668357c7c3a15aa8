// The about box (unit AboutForm): the application's title, its version, the
// operator's copyright line and the credits of the open-source components in
// an OK message box; typing the hidden word into it opens a page with the
// names of the people who made the program.
//
// - ShowAboutForm: with no box, makes one (caption iAbout, the HTML text of
//   AboutFormText, client 645 x 390 units, centred on its owner) over the lock
//   root of the application's main window and shows it locked to that owner;
//   with a box, brings it forward (TForm::Activate: a minimized or hidden box
//   comes back). Without a main window nothing is made (Error line "No main
//   form for the about box"). At most one box exists: a process-wide
//   reference that ShowAboutForm sets and the box's destructor clears.
// - TAboutForm: the hidden word is kAboutHiddenWord, typed case-sensitively
//   as characters of the box, one after the other; a character that does not
//   continue the word starts the count again from nothing. Once the whole word
//   was typed, while the browser library is loaded and started and no hidden
//   page exists yet, the box covers its client area with a browser element
//   (TMainChromeControl "HiddenPageControl", with a TAboutQWResourceLoader)
//   and loads kAboutPageUrl in it. The page stays until the box closes.
// - TAboutQWResourceLoader: the launcher's page bridge that also serves
//   FillAboutTemplate as "text/html" under kAboutPageUrl (a host no name
//   service answers: nothing is fetched from the network).
// - FillAboutTemplate: the embedded resource "about.html" (UTF-8) with
//   "%APP_TITLE%" -> "QUARROW", "%APP_SUB_TITLE%" -> "", "%APP_VERSION%" ->
//   GetVersionText and "%CONTENT%" -> the 17 names (kept in the program as
//   Base64 of their UTF-8 text), sorted, each as
//   <p style="white-space: nowrap">name</p>; every value is escaped for
//   HTML. Every occurrence of a placeholder is replaced. The result is UTF-8;
//   empty (Error line) when the resource is missing.
//
// Main thread only, except the resource loader's serving (any thread, see
// browser/ChromeResourceLoader.h).
#pragma once

#include "app/MainResourceLoader.h"
#include "base/core/CoreTypes.h"
#include "ui/widgets/dialogs/MessageForms.h"

#include <cstdint>
#include <string_view>

class TMainChromeControl;

// The word that opens the hidden page.
inline constexpr std::u16string_view kAboutHiddenWord = u"zuth";
// Where the hidden page loads from; only its resource loader answers it.
inline constexpr std::u16string_view kAboutPageUrl = u"http://about.quarrow.invalid/about.html";
// The embedded page template.
inline constexpr std::u16string_view kAboutTemplateResource = u"about.html";
// The box's client size (96-dpi units).
inline constexpr int32_t kAboutFormClientWidth = 645;
inline constexpr int32_t kAboutFormClientHeight = 390;

// The build and revision numbers: "19.71539".
UnicodeString GetVersionText();
// The hidden page's HTML, UTF-8 bytes (see the top of this file).
RawByteString FillAboutTemplate();
// The box's HTML text: the application title, iVersion with GetVersionText,
// "©" with iOrvelPlayOrgName, then one credit line per component (a link with
// its name to its home page, ", Copyright © " with the years and holders of
// its licence notice, and ", (" + a link with the licence name to the licence
// text + ")"), each ended by "<br/>".
UnicodeString AboutFormText();
// Makes the box or brings the open one forward (see the top of this file).
void ShowAboutForm();

class TAboutForm : public TOkForm
{
    QS_CLASS(TAboutForm, TOkForm)
    using TOkForm::TOkForm;

    // Clears the process-wide reference.
    ~TAboutForm() override;
    // The hidden word (see the top of this file) after the inherited work.
    bool HandleChar(char16_t character) override;
    // Close, maximize / restore and minimize.
    uint32_t GetCaptionButtons() override;
    // Close and minimize work; the box keeps its size, so maximize shows
    // disabled.
    uint32_t GetCaptionButtonStyle() override;
    // siAboutFormLinux: the launcher always uses its own window look.
    int32_t GetFormSkinId() override;
    // The box's skin, the message box's build, then the client size of
    // kAboutFormClientWidth x kAboutFormClientHeight centred on the owner.
    void Build() override;
    // The line logged at the close names the length of the text, not the
    // credits' markup (some 2 KB at each opening): "AboutForm: <caption>
    // (<n> characters of text) -> <result>".
    void GetResultLogText(UnicodeString& text, int32_t modalResult) override;

    // How many characters of the hidden word were typed in a row.
    int32_t TypedCount() const { return typedCount_; }
    // The hidden page's browser element; nil until it was opened.
    TMainChromeControl* HiddenPageControl() const { return hiddenPageControl_; }

private:
    void OpenHiddenPage();

    int32_t typedCount_ = 0;
    TMainChromeControl* hiddenPageControl_ = nullptr;
};

class TAboutQWResourceLoader : public TMainResourceLoader
{
    QS_CLASS(TAboutQWResourceLoader, TMainResourceLoader)
    using TMainResourceLoader::TMainResourceLoader;

    // The inherited registrations, then the hidden page under kAboutPageUrl.
    void AfterConstruction() override;
};

// The open box, or nil.
TAboutForm* AboutForm();

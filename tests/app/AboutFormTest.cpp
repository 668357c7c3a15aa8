// The about box over a main window of the application, on the browser-library
// stand-in beside the test program (its event log and the page source it
// holds; its own UI thread): one box brought forward, the hidden word typed
// as key presses, the hidden page the stand-in loaded from the box's resource
// loader, and the page template's placeholders.
#include "AppFixture.h"
#include "StandInHooks.h"

#include "app/AboutForm.h"
#include "app/ChromeUtil.h"
#include "app/MainChromeControl.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClient.h"
#include "browser/ChromeControlCommands.h"
#include "resources/ResourceData.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/CaptionButton.h"
#include "ui/widgets/dialogs/DialogForm.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <memory>
#include <sstream>
#include <string>

using namespace qs_test;

namespace {

struct TGdkEventFree
{
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// Collects the page source a frame hands over.
class TSourceCollector : public TObject
{
    QS_CLASS(TSourceCollector, TObject)

    void Take(const UnicodeString&, const UnicodeString& text)
    {
        Source = StrToUtf8(text);
        Done = true;
    }
    std::string Source;
    bool Done = false;
};

int CountAboutForms(TForm* owner)
{
    int count = 0;
    for (TForm* child : owner->ChildForms)
        if (dynamic_cast<TAboutForm*>(child) && !child->Closed)
            ++count;
    return count;
}

class AboutFormTest : public AppFixture
{
protected:
    std::string ExtraIni() override { return "[Chrome]\nMultiThread=1\n"; }
    // The browser library is started unless a test says otherwise.
    virtual bool WithBrowser() { return true; }

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(ResetStandIn()) << ::dlerror();
        StartApplication();
        if (WithBrowser()) {
            ASSERT_TRUE(InitChrome());
        }
        main_ = New<TDialogForm>(siMainFormLinux, nullptr).release();
        main_->SetName(u"MainWindow");
        const TPoint position{40, 30};
        const TPoint size{1100, 760};
        main_->SetWindowPlacement(&position, &size);
        main_->ApplyDPI(96, false);
        app_->SetMainForm(main_);
        main_->ShowNormal();
        Hook<void (*)()>("cefstub_clear_event_log")();
    }
    void TearDown() override
    {
        StopApplication();
        EXPECT_EQ(AboutForm(), nullptr) << "the box's destructor clears the reference";
        Hook<void (*)()>("cefstub_clear_pages")();
        AppFixture::TearDown();
    }

    void Pump() { PumpForms(app_); }
    bool RunUntil(const std::function<bool()>& condition)
    {
        return WaitUntil(condition, [this] { Pump(); });
    }

    // Each character of the ASCII text as a key press on the form.
    static void Type(TForm* form, const std::string& text)
    {
        for (char ch : text) {
            std::unique_ptr<GdkEvent, TGdkEventFree> e(gdk_event_new(GDK_KEY_PRESS));
            e->key.keyval = gdk_unicode_to_keyval(static_cast<guint>(ch));
            e->key.string = g_strndup(&ch, 1);
            e->key.length = 1;
            form->HandleKey(&e->key, true);
        }
    }

    static void PressKey(TForm* form, guint keyval)
    {
        std::unique_ptr<GdkEvent, TGdkEventFree> e(gdk_event_new(GDK_KEY_PRESS));
        e->key.keyval = keyval;
        e->key.string = g_strdup("");
        form->HandleKey(&e->key, true);
    }

    // The source of the element's main frame as the stand-in holds it.
    std::string PageSource(TMainChromeControl* element)
    {
        TIntf<ICefFrame> frame;
        element->GetMainFrame(frame);
        if (!frame)
            return {};
        TOwned<TSourceCollector> collector = New<TSourceCollector>();
        frame->GetSource(NewIntf<TVisualElementStringVisitor>(
            element,
            TVisualElementStringVisitor::TStringVisitorHandler(collector.get(), &TSourceCollector::Take),
            UnicodeString()));
        EXPECT_TRUE(RunUntil([&] { return collector->Done; }));
        return collector->Source;
    }

    TDialogForm* main_ = nullptr;
};

class AboutFormWithoutBrowserTest : public AboutFormTest
{
protected:
    bool WithBrowser() override { return false; }
};

} // namespace

TEST_F(AboutFormTest, OneBoxLockedToTheMainWindowIsBroughtForwardTheSecondTime)
{
    ShowAboutForm();
    TAboutForm* box = AboutForm();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->GetVisible());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(box->Window)));
    EXPECT_EQ(main_->LockForm, box);
    EXPECT_EQ(box->SkinId, siAboutFormLinux);
    EXPECT_EQ(box->Caption, GetI18NString(iAbout));
    EXPECT_EQ(box->GetCaptionButtons(), cbClose | cbMaximize | cbMinimize);
    ASSERT_NE(box->CloseButton, nullptr);
    ASSERT_NE(box->MinimizeButton, nullptr);
    ASSERT_NE(box->MaximizeButton, nullptr);
    EXPECT_TRUE(box->CloseButton->Enabled);
    EXPECT_TRUE(box->MinimizeButton->Enabled);
    EXPECT_FALSE(box->MaximizeButton->Enabled) << "the box keeps its size";
    // The client area of 645 x 390 units (96 dpi) inside the skin's shadow,
    // centred on the main window.
    const TPoint size = box->FormSizeForClient(645, 390);
    EXPECT_EQ(box->GetWidth(), size.X);
    EXPECT_EQ(box->GetHeight(), size.Y);
    const TRect window = box->GetWindowRect();
    const TRect owner = main_->GetWindowRect();
    EXPECT_NEAR(window.Left + RectWidth(window) / 2, owner.Left + RectWidth(owner) / 2, 1);
    EXPECT_NEAR(window.Top + RectHeight(window) / 2, owner.Top + RectHeight(owner) / 2, 1);
    // The OK button stays inside the box at its bottom right.
    ASSERT_NE(box->OkButton, nullptr);
    EXPECT_LE(box->OkButton->Bounds.Right, box->GetClientRect().Right);
    EXPECT_LE(box->OkButton->Bounds.Bottom, box->GetClientRect().Bottom);

    // The text: title, version, copyright line, then the credits with their
    // links.
    ASSERT_NE(box->HtmlTextLabel, nullptr);
    const std::string markup = StrToUtf8(box->HtmlTextLabel->GetText());
    EXPECT_EQ(markup.find("Orvel Play<br/>"), 0u) << markup;
    EXPECT_NE(markup.find(StrToUtf8(GetI18NString(iVersion)) + " 19.71539<br/>"), std::string::npos);
    EXPECT_NE(markup.find("\u00A9 " + StrToUtf8(GetI18NString(iOrvelPlayOrgName)) + "<br/>"),
              std::string::npos);
    const char* const components[] = {
        "libTorrent", "Skia", "libcurl", "libpng", "7-zip", "zlib", "Chromium Embedded Framework"};
    size_t last = 0;
    for (const char* name : components) {
        const size_t at = markup.find(std::string(">") + name + "</a>, Copyright \u00A9 ");
        EXPECT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name << " in its place";
        last = at;
    }
    EXPECT_NE(markup.find("href=\"https://curl.se/docs/copyright.html\""), std::string::npos);
    EXPECT_NE(markup.find(">MIT/X derivate license</a>)<br/>"), std::string::npos);

    // Minimized, then asked for again: the same box comes back; no second one.
    box->MinimizeButton->OnClick(box->MinimizeButton);
    EXPECT_EQ(box->FormState, fsMinimized);
    ShowAboutForm();
    EXPECT_EQ(AboutForm(), box);
    EXPECT_EQ(box->FormState, fsVisible);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(box->Window)));
    EXPECT_EQ(CountAboutForms(main_), 1);

    // Closed by Enter (its OK button's result), the main window is free
    // again and the next request makes a new box.
    PressKey(box, GDK_KEY_Return);
    EXPECT_TRUE(box->Closed);
    EXPECT_EQ(main_->LockForm, nullptr);
    EXPECT_TRUE(RunUntil([] { return AboutForm() == nullptr; }));
    ShowAboutForm();
    ASSERT_NE(AboutForm(), nullptr);
    EXPECT_EQ(CountAboutForms(main_), 1);
}

// Opened from the main window that has the keyboard focus (the settings
// panel's version button), the box takes the focus: keys reach the box, not
// the window under it.
TEST_F(AboutFormTest, TheBoxTakesTheKeyboardFocusFromTheMainWindow)
{
    main_->Activate();
    ASSERT_TRUE(RunUntil([&] { return main_->Active; }));
    ShowAboutForm();
    TAboutForm* box = AboutForm();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(RunUntil([&] { return box->Active; }));
}

// Closing the box logs one short line (caption, the length of its text,
// the result), not the credits' markup, however often it is opened.
TEST_F(AboutFormTest, ClosingTheBoxLogsAShortLineWithoutTheCredits)
{
    const std::string caption = StrToUtf8(GetI18NString(iAbout));
    const std::string length = std::to_string(AboutFormText().size());
    for (int opened = 1; opened <= 2; ++opened) {
        ShowAboutForm();
        TAboutForm* box = AboutForm();
        ASSERT_NE(box, nullptr);
        box->Close(mrOk);
        ASSERT_TRUE(RunUntil([] { return AboutForm() == nullptr; }));
        EXPECT_EQ(CountLogLines("AboutForm: " + caption + " (" + length + " characters of text) -> Ok"),
                  opened);
    }
    EXPECT_EQ(CountLogLines("copyright.html"), 0) << "no credit link in the log";
    EXPECT_EQ(CountLogLines("Chromium Embedded Framework"), 0);
    std::istringstream log(ReadWholeFile(ConfigDir() + "main.log"));
    for (std::string line; std::getline(log, line);)
        if (line.find("AboutForm: ") != std::string::npos) {
            EXPECT_LT(line.size(), 200u) << line;
        }
}

TEST_F(AboutFormTest, OnlyTheHiddenWordTypedInLowerCaseOpensTheHiddenPage)
{
    struct Case
    {
        const char* typed;
        bool opens;
    };
    const Case cases[] = {
        {"zutxzuth", true}, {"zuth", true}, {"Zuth", false},
        {"zuTh", false},    {"zut", false}, {"zuxth", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ShowAboutForm();
        TAboutForm* box = AboutForm();
        ASSERT_NE(box, nullptr);
        Type(box, c.typed);
        EXPECT_EQ(box->HiddenPageControl() != nullptr, c.opens);
        box->Close(mrOk);
        ASSERT_TRUE(RunUntil([] { return AboutForm() == nullptr; }));
    }
}

TEST_F(AboutFormTest, TheHiddenPageIsTheFilledTemplateServedByTheBoxItself)
{
    ShowAboutForm();
    TAboutForm* box = AboutForm();
    ASSERT_NE(box, nullptr);
    Type(box, "zut");
    Type(box, "x");
    EXPECT_EQ(box->HiddenPageControl(), nullptr);
    Type(box, "zuth");
    TMainChromeControl* page = box->HiddenPageControl();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Name, u"HiddenPageControl");
    EXPECT_EQ(page->Bounds, box->GetClientRect()) << "it covers the client area";
    EXPECT_EQ(page->InitialMainFrameUrl, UnicodeString(kAboutPageUrl));

    // The stand-in asked the box's resource handler for the page and showed
    // its title.
    EXPECT_TRUE(RunUntil([] { return CountInLog("\"on_load_end\"") > 0; }));
    EXPECT_GT(CountInLog("\"get_resource_handler\""), 0);
    EXPECT_EQ(CountInLog("\"on_load_error\""), 0);
    EXPECT_EQ(CountInLog("\"title\":\"QUARROW\""), 1);
    // The box shows the page over its whole client area, where its text was.
    const TBGRAColor colour = Hook<uint32_t (*)(const char*)>("cefstub_paint_colour")(
        StrToUtf8(UnicodeString(kAboutPageUrl)).c_str());
    const TRect client = box->GetClientRect();
    const TPoint points[] = {{client.Left + 5, client.Top + 5},
                             {(client.Left + client.Right) / 2, (client.Top + client.Bottom) / 2},
                             {client.Right - 6, client.Bottom - 6}};
    for (const TPoint& p : points)
        EXPECT_TRUE(RunUntil([&] {
            box->Invalidate();
            box->UpdateWindow();
            return box->Buffer->GetPixel(p.X, p.Y) == colour;
        })) << p.X
            << "," << p.Y;

    const std::string source = PageSource(page);
    EXPECT_NE(source.find("<title>QUARROW</title>"), std::string::npos) << source;
    EXPECT_NE(source.find("<h1>QUARROW</h1>"), std::string::npos);
    EXPECT_NE(source.find("<h2></h2>"), std::string::npos);
    EXPECT_NE(source.find("<div class=\"version\">19.71539</div>"), std::string::npos);
    EXPECT_EQ(source.find('%'), std::string::npos) << "no placeholder left";
    // The 17 names in sorted order, one paragraph each.
    std::string names;
    for (int i = 1; i <= 17; ++i)
        names += std::string("<p style=\"white-space: nowrap\">Contributor ") + (i < 10 ? "0" : "") +
                 std::to_string(i) + "</p>";
    EXPECT_NE(source.find("<div class=\"content\">" + names + "</div>"), std::string::npos) << source;

    // The word typed again opens nothing more.
    Type(box, "zuth");
    EXPECT_EQ(box->HiddenPageControl(), page);
    int pages = 0;
    for (TVisualElement* child : box->Children)
        if (dynamic_cast<TMainChromeControl*>(child))
            ++pages;
    EXPECT_EQ(pages, 1);
}

TEST_F(AboutFormWithoutBrowserTest, TheHiddenWordDoesNothingWithoutTheBrowserLibrary)
{
    ShowAboutForm();
    TAboutForm* box = AboutForm();
    ASSERT_NE(box, nullptr);
    Type(box, "zuth");
    EXPECT_EQ(box->HiddenPageControl(), nullptr);
    for (TVisualElement* child : box->Children)
        EXPECT_EQ(dynamic_cast<TMainChromeControl*>(child), nullptr);
    EXPECT_EQ(CountInLog("about.quarrow.invalid"), 0);
    EXPECT_TRUE(box->GetVisible());
}

TEST(AboutTemplateTest, EveryPlaceholderIsReplacedEverywhere)
{
    RegisterResourceOverrideForTests(u"about.html", "<t>%APP_TITLE%|%APP_TITLE%</t><s>%APP_SUB_TITLE%</s>"
                                                    "<v>%APP_VERSION%</v>\n<c>%CONTENT%</c>\u00E9");
    const std::string page = FillAboutTemplate();
    FreeResourceOverrides();
    std::string names;
    for (int i = 1; i <= 17; ++i)
        names += std::string("<p style=\"white-space: nowrap\">Contributor ") + (i < 10 ? "0" : "") +
                 std::to_string(i) + "</p>";
    EXPECT_EQ(page, "<t>QUARROW|QUARROW</t><s></s><v>19.71539</v>\n<c>" + names + "</c>\u00E9");
    EXPECT_EQ(StrToUtf8(GetVersionText()), "19.71539");
}

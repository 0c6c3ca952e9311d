// The About dialog of Corvane.dll in a real window: texts, placement, links,
// pointer, the guard against a second dialog, and the ways it ends.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "AboutWindow.h"
#include "ResourceProbe.h"
#include "ScreenshotHandshake.h"
#include "ShellOpenHook.h"
#include "corvane.h"

namespace corvane::testing {

namespace {

// Looked up by GetModuleHandleA, which finds only a module already loaded into this process;
// otherwise Library returns null.
constexpr const char* kLibraryFile = "Corvane.dll";

HMODULE Library() {
    return GetModuleHandleA(kLibraryFile);
}

// Origin along one axis of a window centred on the screen, the far edge kept
// one pixel inside it.
int ExpectedOrigin(int screen, int window) {
    // Worked example: screen 1024, window 502 gives 1023/2 - 503/2 = 511 - 251 = 260. The far edge
    // is 260 + 503 = 763, inside 1023, so the origin stays 260.
    int origin = (screen - 1) / 2 - (window + 1) / 2;
    if (origin < 0) return 0;
    // When the far edge would pass screen - 1, the origin is pulled back so that the edge lands
    // exactly there.
    return origin + window + 1 > screen - 1 ? screen - 1 - (window + 1) : origin;
}

TEST(AboutBoxWindowTest, VersionRecordCarriesTheProjectVersion) {
    const TFileVersion version = ReadFileVersion(ModulePath(Library()));
    // The string-table version must equal the version the build expects.
    EXPECT_EQ(version.Text, CORVANE_EXPECTED_FILE_VERSION);
    const auto& n = version.Fixed;
    EXPECT_EQ(std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
                  std::to_string(n[3]),
              version.Text)
        << "the fixed block and the string table disagree";
}

TEST(AboutBoxWindowTest, ShowsTheTextsOfItsControls) {
    const std::string fileVersion = ReadFileVersion(ModulePath(Library())).Text;
    // An unreadable version record leaves Text empty, which would make the "Version " line
    // meaningless to check.
    ASSERT_FALSE(fileVersion.empty());
    TAboutRun run;
    HWND dialog = run.WaitForDialog();
    ASSERT_NE(dialog, nullptr) << "no visible About dialog appeared";
    const struct {
        int Id;
        std::string Text;
    } cases[] = {
        {104, "Corvane Dynamic Link Library"},
        {105, "Version " + fileVersion},
        {106, "The Corvane project"},
        {107, "Copyright (C) 2026 the Corvane project"},
        {110, "corvane@example.org"},
        {111, "corvane.example.org"},
        {IDOK, "&OK"},
    };
    // The ids are the dialog's control ids, and each control is checked by its shown text.
    for (const auto& c : cases) EXPECT_EQ(ControlText(dialog, c.Id), c.Text) << "control " << c.Id;
    HandOverForScreenshot();
    // The dialog is still open here; destroying run is what closes it.
    EXPECT_FALSE(run.Returned());
}

TEST(AboutBoxWindowTest, IsTopmostAndCentredOnTheScreen) {
    TAboutRun run;
    HWND dialog = run.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(GetWindowLongPtrA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT bounds{};
    ASSERT_TRUE(GetWindowRect(dialog, &bounds));
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // GetWindowRect gives the outer size, and the expected origin is measured against the primary
    // screen's metrics.
    EXPECT_EQ(bounds.left, ExpectedOrigin(GetSystemMetrics(SM_CXSCREEN), width));
    EXPECT_EQ(bounds.top, ExpectedOrigin(GetSystemMetrics(SM_CYSCREEN), height));
}

TEST(AboutBoxWindowTest, SecondCallReturnsAtOnceWithoutASecondDialog) {
    TAboutRun run;
    ASSERT_NE(run.WaitForDialog(), nullptr);
    // Started while the first dialog is open; this call must come back within 5 s, leaving exactly
    // one dialog and the first run still waiting.
    TAboutRun second;
    EXPECT_TRUE(second.WaitReturned(5s)) << "a second AboutBox waited for the first dialog";
    EXPECT_EQ(CountAboutDialogs(), 1);
    EXPECT_FALSE(run.Returned());
}

TEST(AboutBoxWindowTest, LinkOpensWhenTheButtonIsReleasedOverIt) {
    // Installed before the dialog opens, so a click on a link is recorded instead of starting a
    // browser or mail program.
    TShellOpenHook hook(Library());
    ASSERT_TRUE(hook.Installed()) << "Corvane.dll does not import ShellExecuteA";
    TAboutRun run;
    HWND dialog = run.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    const struct {
        int Id;
        const char* Target;
    } links[] = {{111, "http://corvane.example.org"}, {110, "mailto:corvane@example.org"}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.Target);
        // Cleared for each link, so the front call can only come from this link.
        hook.Clear();
        MoveMouseTo(ControlCentre(dialog, link.Id));
        PressLeftButton();
        std::this_thread::sleep_for(200ms);  // time for a wrong open on the press to show
        EXPECT_TRUE(hook.Calls().empty()) << "the link opened on the button press";
        ReleaseLeftButton();
        ASSERT_TRUE(WaitFor([&] { return !hook.Calls().empty(); }, 5s)) << "nothing opened";
        const TShellOpen open = hook.Calls().front();
        EXPECT_EQ(open.Verb, "open");
        EXPECT_EQ(open.File, link.Target);
        // ShellExecuteA must get null parameters and a null directory.
        EXPECT_TRUE(open.NoParameters && open.NoDirectory);
        EXPECT_EQ(open.ShowCommand, SW_SHOW);
    }
    EXPECT_FALSE(run.Returned()) << "a click on a link closed the dialog";
}

TEST(AboutBoxWindowTest, PointerIsTheHandOverLinksOnly) {
    // A non-shared LoadImageA call returns a handle of its own, so the hand cursor is compared by
    // picture. The shared system arrow can be compared by handle.
    HCURSOR hand = static_cast<HCURSOR>(
        LoadImageA(Library(), MAKEINTRESOURCEA(103), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
    ASSERT_NE(hand, nullptr) << "no cursor 103 in Corvane.dll";
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    TAboutRun run;
    HWND dialog = run.WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    const struct {
        int Id;
        bool Hand;
    } cases[] = {{111, true}, {104, false}, {110, true}, {106, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("control " + std::to_string(c.Id));
        MoveMouseTo(ControlCentre(dialog, c.Id));
        if (c.Hand)
            EXPECT_TRUE(WaitFor([&] { return SameCursorPicture(CurrentCursor(), hand); }, 5s));
        else
            EXPECT_TRUE(WaitFor([&] { return CurrentCursor() == arrow; }, 5s));
    }
    // The non-shared load owns the cursor, so it is destroyed here.
    DestroyCursor(hand);
}

TEST(AboutBoxWindowTest, OkButtonAndEscapeKeyEndTheDialog) {
    const struct {
        const char* Way;
        void (*Close)(HWND dialog);
    } ways[] = {
        {"OK button",
         [](HWND dialog) {
             MoveMouseTo(ControlCentre(dialog, IDOK));
             PressLeftButton();
             ReleaseLeftButton();
         }},
        {"Escape key",
         [](HWND dialog) { PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 1); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Way);
        TAboutRun run;
        HWND dialog = run.WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        // The dialog must not end on its own before it is closed.
        EXPECT_FALSE(run.WaitReturned(100ms));
        way.Close(dialog);
        EXPECT_TRUE(run.WaitReturned(5s)) << "AboutBox did not return";
        // No About window may remain after AboutBox returns.
        EXPECT_EQ(CountAboutDialogs(), 0);
    }
}

}  // namespace

}  // namespace corvane::testing

// Doctor's checks against a world of the test's making: each case what a machine holds, and the
// line doctor gives for it.
#include <gtest/gtest.h>

#include "cmd/quenlow-setup/chosen_ids.h"
#include "cmd/quenlow-setup/doctor_browser.h"
#include "cmd/quenlow-setup/doctor_session.h"
#include "cmd/quenlow-setup/doctor_store.h"
#include "cmd/quenlow-setup/fake_world.h"
#include "cmd/quenlow-setup/found.h"
#include "cmd/quenlow-setup/ids.h"
#include "cmd/quenlow-setup/manifest.h"
#include "host/frame.h"

namespace quenlow::setup {
namespace {

// A manifest that allows these ids passes when no settings file chooses others, as the case "all
// is right" shows.
const std::vector<std::string>& TestIds() { return *DefaultIds().Of(Family::kChromium); }

// The reply a working host gives to doctor's search of its own small store.
Ran Answers(std::string payload) {
  Ran r;
  r.exit_code = 0;
  r.ended = "exit status 0";
  // The length bytes are there even for an empty payload, so Answers("") gets through Ask as a
  // reply with nothing in it, not as "no reply".
  r.out = host::Frame(payload);
  return r;
}

// Doctor compares the host's answer with this one, so well-formed JSON that differs, such as [],
// is still a FIX.
const std::string kRightAnswer = R"(["t:example.com/doctor"])";

// The last case is a machine where all is in order; the others spoil its manifest, its host or the
// host's answer, and each must give a single line about just that.
TEST(DoctorBrowser, EachBrokenManifestOrHostIsTheFixForIt) {
  const std::string host = "/usr/bin/quenlow";
  const std::string right = ManifestText(Family::kChromium, host, TestIds());
  const struct {
    const char* what;
    std::optional<std::string> manifest;  // at chromium's folder for the user
    int host_mode;
    // With none, world.answer stays unset and the run itself fails, which doctor reports with the
    // error's text ("exec: ").
    std::optional<Ran> answer;
    std::string said;                    // the line doctor gives, from its start
    // Defaults to empty so that only the case with a settings file has to name it.
    std::vector<std::string> kept = {};  // the Chromium ids of the user's settings file
  } cases[] = {
      {"no manifest", std::nullopt, 0755, Answers(kRightAnswer),
       "FIX   chromium: no manifest at /home/u/.config/chromium/NativeMessagingHosts/"
       "com.quenlow.host.json: run quenlow-setup install --browsers=chromium"},
      {"not JSON", "{", 0755, Answers(kRightAnswer),
       "FIX   chromium: /home/u/.config/chromium/NativeMessagingHosts/com.quenlow.host.json is a "
       "manifest chromium refuses: "},
      {"allows no extension", ManifestText(Family::kChromium, host, {}), 0755,
       Answers(kRightAnswer), "FIX   chromium: the manifest does not allow "},
      {"allows another extension than the settings file's",
       ManifestText(Family::kChromium, host, {std::string(32, 'b')}),
       0755,
       Answers(kRightAnswer),
       "FIX   chromium: the manifest does not allow cccccccccccccccccccccccccccccccc (from "
       "/home/u/.config/quenlow/extension-ids.conf): run quenlow-setup install "
       "--browsers=chromium",
       {std::string(32, 'c')}},
      {"a host that is no program", right, 0644, Answers(kRightAnswer),
       "FIX   chromium: the manifest points at /usr/bin/quenlow, which is not an executable "
       "program: run quenlow-setup install --browsers=chromium --host=PATH"},
      {"a host that can't start", right, 0755, std::nullopt,
       "FIX   chromium: /usr/bin/quenlow (from /home/u/.config/chromium/NativeMessagingHosts/"
       "com.quenlow.host.json) did not answer: exec: "},
      {"a host that answers nothing", right, 0755, Answers(""),
       "FIX   chromium: /usr/bin/quenlow (from "},
      {"a host that answers otherwise", right, 0755, Answers("[]"),
       "FIX   chromium: /usr/bin/quenlow (from /home/u/.config/chromium/NativeMessagingHosts/"
       "com.quenlow.host.json) answered [] instead of [\"t:example.com/doctor\"]: reinstall it"},
      {"all is right", right, 0755, Answers(kRightAnswer),
       "ok    chromium: /home/u/.config/chromium/NativeMessagingHosts/com.quenlow.host.json -> "
       "/usr/bin/quenlow answers"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    FakeWorld world;
    Context c = world.UserContext();
    const std::vector<Browser> known = KnownBrowsers(c.places, *c.sys);
    const Browser& chromium = *FindBrowser(known, "chromium");
    // ManifestFile chooses the place while the expected lines spell it out, so a change of the
    // folder or file name makes these cases fail.
    if (t.manifest) world.AddFile(ManifestFile(chromium, Options{}), *t.manifest);
    if (!t.kept.empty()) {
      ExtensionIds kept;
      kept.chromium = t.kept;
      // This file takes precedence over the default ids: the manifest allows only the b's, the
      // file asks for the c's, and the line must name the c's and the file they came from.
      world.AddFile(IdsFile(false, c.places, *c.sys), FormatIds(kept));
    }
    // Mode 0644 makes a host that is there but can't be executed, which doctor must tell from one
    // that fails to start.
    world.AddFile(host, "", t.host_mode);
    // The lambda refers to t, which outlives world: both belong to this turn of the loop, and
    // world is gone before the next case.
    if (t.answer) world.answer = [&](const Invocation&) { return *t.answer; };
    Report report(c);
    // New for each case, because CheckBrowser writes the ids it settles on into it and they would
    // carry over.
    ChosenIds want;
    const Variables env{{"PATH", "/usr/bin:/bin"}, {"GNUPGHOME", "/home/u/.gnupg"}};
    auto answered = CheckBrowser(chromium, c, report, "/tmp/work", host, want, env);
    const std::vector<std::string> said = world.Said();
    // Stops the test here when the count is wrong, since said[0] below needs a line to read. It
    // also catches a fault reported twice.
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    // Only the start is compared, so a parser's or system's message may follow freely; a line
    // shorter than expected still fails.
    EXPECT_EQ(said[0].substr(0, t.said.size()), t.said);
    // The host is returned just when it answered rightly; a FIX of whatever kind must give none.
    EXPECT_EQ(answered.has_value(), t.said.starts_with("ok"));
    // The host is asked as a browser asks it: with the browser's environment, the extension's
    // origin as its argument, nothing of doctor's left behind.
    for (const Invocation& i : world.ran) {
      // The loop also passes when nothing was run: it fixes how the host is asked, not that it is
      // asked.
      EXPECT_EQ(i.program, host);
      EXPECT_EQ(i.environment, env);
      // Ask gives a Chromium host the origin alone; a Firefox host would get two arguments, the
      // manifest and the add-on id.
      EXPECT_EQ(i.args.size(), 1u);
      EXPECT_TRUE(i.args[0].starts_with("chrome-extension://")) << i.args[0];
    }
    // Looked at in the failing cases too, so a way out after an error must leave the folder as
    // empty of the store as success does.
    EXPECT_FALSE(world.Stat("/tmp/work/store"));
  }
}

// The same good host is put in three places, and its path alone decides between FIX and ok.
TEST(DoctorBrowser, ASnapsHostMustBeWhereItsConfinementSeesIt) {
  const struct {
    std::string host;
    std::string said;
  } cases[] = {
      {"/usr/bin/quenlow",
       "FIX   chromium-snap: the manifest names /usr/bin/quenlow, which the host would have to be "
       "run from inside the snap's confinement, where the system's folders are the snap's own"},
      {"/home/u/.local/bin/quenlow",
       "FIX   chromium-snap: the manifest names /home/u/.local/bin/quenlow, which the host would "
       "have to be run from inside the snap's confinement, where the hidden folders of your home "
       "are not there"},
      {"/home/u/bin/quenlow",
       "ok    chromium-snap: /home/u/snap/chromium/common/chromium/NativeMessagingHosts/"
       "com.quenlow.host.json -> /home/u/bin/quenlow answers (asked outside the snap's "
       "confinement"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.host);
    FakeWorld world;
    Context c = world.UserContext();
    const std::vector<Browser> known = KnownBrowsers(c.places, *c.sys);
    const Browser& snap = *FindBrowser(known, "chromium-snap");
    world.AddFile(ManifestFile(snap, Options{}),
                  ManifestText(Family::kChromium, t.host, TestIds()));
    // The host exists, is executable and answers in each case, so a FIX can't come from a missing
    // or silent program.
    world.AddFile(t.host, "", 0755);
    world.answer = [](const Invocation&) { return Answers(kRightAnswer); };
    Report report(c);
    ChosenIds want;
    // The environment is empty and the result unused: only the line about the path matters here.
    CheckBrowser(snap, c, report, "/tmp/work", t.host, want, {});
    ASSERT_EQ(world.Said().size(), 1u) << testing::PrintToString(world.Said());
    EXPECT_EQ(world.Said()[0].substr(0, t.said.size()), t.said);
  }
}

TEST(DoctorStore, AMissingStoreIsMadeWithWhatTheSystemHas) {
  const struct {
    const System& sys;
    std::string store;
    std::string fix;
  } cases[] = {
      {System::Linux(), "/home/u/.password-store",
       "FIX   no password store at /home/u/.password-store: create one with 'pass init KEY-ID', "
       "set PASSWORD_STORE_DIR, or check another with --store=PATH"},
      // Windows has no pass of its own.
      {System::Windows(), "C:\\Users\\u\\.password-store",
       "FIX   no password store at C:\\Users\\u\\.password-store: create one with a program "
       "that keeps pass stores (gopass init, or QtPass), set PASSWORD_STORE_DIR, or check another "
       "with --store=PATH"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.sys.name);
    // The system given here sets c.sys, whose windows_paths picks between 'pass init' and the
    // programs named for Windows.
    FakeWorld world(t.sys);
    Context c = world.UserContext();
    Options o;
    // A store named in the options skips the search for the default one and the PASSWORD_STORE_DIR
    // check, and a path that is absolute on its system avoids the note on relative ones. One line
    // is left.
    o.store = t.store;
    Report report(c);
    // No gpg and no host are needed, because CheckStore returns at the missing folder before it
    // would use either.
    CheckStore(o, c, "", std::nullopt, Variables{}, Variables{}, report, "/tmp/work");
    ASSERT_EQ(world.Said().size(), 1u) << testing::PrintToString(world.Said());
    EXPECT_EQ(world.Said()[0], t.fix);
  }
}

// The cases cross what the shell sets with what the session says. When the session answers, its
// word decides, even if it is that nothing is set.
TEST(DoctorSession, GnuPGsHomeIsTheDesktopsAndAMissingOneIsOneFix) {
  const struct {
    const char* what;
    std::optional<std::string> shell;     // GNUPGHOME of the shell
    // Variables{} is a session that answers and sets nothing, so the shell's /g is overruled; with
    // nullopt the same /g stays in force.
    std::optional<Variables> desktop;     // the session's variables; none: it can't be asked
    bool home_there;                      // whether the home doctor settles on exists
    // None means that the variable must be gone from env, not merely empty.
    std::optional<std::string> for_runs;  // GNUPGHOME of what doctor runs then
    std::vector<std::string> fixes;       // the FIX lines, from their start
  } cases[] = {
      {"nothing set", std::nullopt, Variables{}, true, std::nullopt, {}},
      {"the session's", "/g", Variables{{"GNUPGHOME", "/g"}}, true, "/g", {}},
      {"the shell's only",
       "/g",
       Variables{},
       true,
       std::nullopt,
       {"FIX   GNUPGHOME=/g is set in this shell only: a browser started from the desktop has "
        "GnuPG use /home/u/.gnupg. Set it for your session (a line GNUPGHOME=/g in "
        "/home/u/.config/environment.d/quenlow.conf"}},
      {"no session to ask", "/g", std::nullopt, true, "/g", {}},
      {"the session's is missing",
       std::nullopt,
       Variables{{"GNUPGHOME", "/missing"}},
       false,
       "/missing",
       {"FIX   GNUPGHOME names /missing, which does not exist: make it (mkdir -m 700 /missing) "
        "and import your keys, or unset GNUPGHOME"}},
      {"the default is missing",
       std::nullopt,
       Variables{},
       false,
       std::nullopt,
       {"FIX   GnuPG's home /home/u/.gnupg does not exist"}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    FakeWorld world;
    Context c = world.UserContext();
    if (t.shell) world.env["GNUPGHOME"] = *t.shell;
    // Follows the choice CheckGnupgHome makes. Shell /g with an empty session gives
    // /home/u/.gnupg, shell /g with no session to ask gives /g, and neither set gives the default.
    const std::string home = t.desktop && t.desktop->count("GNUPGHOME") ? t.desktop->at("GNUPGHOME")
                             : t.desktop || !t.shell                    ? "/home/u/.gnupg"
                                                                        : *t.shell;
    // Only the expected home is made. In "the shell's only" /g does not exist, so a check that
    // looked there would return false and add a second FIX.
    if (t.home_there) world.AddFolder(home);
    // CheckGnupgHome goes on to check the pinentry; a good one on env's PATH keeps that from
    // adding a FIX to those counted below.
    world.AddFile("/usr/bin/pinentry-gnome3", "", 0755);
    world.AddLink("/usr/bin/pinentry", "/usr/bin/pinentry-gnome3");
    Report report(c);
    // The planted GNUPGHOME is not the expected value of any case, so leaving it untouched fails
    // them all: it has to be replaced or erased.
    Variables env{{"PATH", "/usr/bin"}, {"GNUPGHOME", "/from-the-shell"}};
    EXPECT_EQ(CheckGnupgHome(c, t.desktop, report, env), t.home_there);
    EXPECT_EQ(env.count("GNUPGHOME") ? std::optional<std::string>(env["GNUPGHOME"]) : std::nullopt,
              t.for_runs);
    // The pinentry's ok line is in the same report, so the FIX lines are picked out before
    // counting.
    const std::vector<std::string> fixes = world.Said("FIX");
    ASSERT_EQ(fixes.size(), t.fixes.size()) << testing::PrintToString(world.Said());
    for (std::size_t i = 0; i < fixes.size(); ++i) {
      EXPECT_EQ(fixes[i].substr(0, t.fixes[i].size()), t.fixes[i]);
    }
  }
}

TEST(DoctorSession, APinentryThatNeedsATerminalIsAFix) {
  const struct {
    const char* what;
    // Empty stands for no file at all. In the two-line case the first line sets pinentry-tty, then
    // the second, once trimmed of its blanks and split at the tab, replaces it with
    // pinentry-gnome3.
    std::string conf;  // gpg-agent.conf
    std::string said;  // the line, from its start
  } cases[] = {
      {"the system's", "", "ok    pinentry: /usr/bin/pinentry-gnome3 (the system's default)"},
      {"a curses one", "pinentry-program /usr/bin/pinentry-curses\n",
       "FIX   the agent's pinentry is /usr/bin/pinentry-curses (/g/gpg-agent.conf), which needs a "
       "terminal"},
      {"the last line counts",
       "pinentry-program /usr/bin/pinentry-tty\n"
       "  pinentry-program\t/usr/bin/pinentry-gnome3  \n",
       "ok    pinentry: /usr/bin/pinentry-gnome3 (/g/gpg-agent.conf)"},
      {"one that is not there", "pinentry-program /opt/gone\n",
       "FIX   the agent's pinentry /opt/gone (/g/gpg-agent.conf) does not exist"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    FakeWorld world;
    Context c = world.UserContext();
    // All three programs exist and are executable, so the curses one is refused for its name;
    // /opt/gone is left out on purpose and fails as missing.
    for (const char* p :
         {"/usr/bin/pinentry-gnome3", "/usr/bin/pinentry-curses", "/usr/bin/pinentry-tty"}) {
      world.AddFile(p, "", 0755);
    }
    // Found on the PATH of what doctor runs, the desktop's: not on the shell's.
    world.AddLink("/usr/bin/pinentry", "/usr/bin/pinentry-gnome3");
    world.AddFile("/home/u/bin/pinentry", "", 0755);
    // The shell's PATH would find /home/u/bin/pinentry first, so a lookup there would change the
    // line of the first case.
    world.env["PATH"] = "/home/u/bin:/usr/bin";
    if (!t.conf.empty()) world.AddFile("/g/gpg-agent.conf", t.conf);
    Report report(c);
    // PATH is all that CheckPinentry reads from env; the home comes as its own argument, and /g
    // need not be set anywhere.
    CheckPinentry(c, "/g", Variables{{"PATH", "/usr/bin"}}, report);
    const std::vector<std::string> said = world.Said();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].substr(0, t.said.size()), t.said);
  }
}

}  // namespace
}  // namespace quenlow::setup

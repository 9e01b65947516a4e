// The installed programs, as a sysop gets them: the Debian package that
// CPack makes of this build, unpacked into a temporary root (never onto
// the system), and `cmake --install` into a temporary DESTDIR. The door
// installed there plays a game from a copy of the installed demo data, and
// the manual pages render without warnings.
#include "support/files.h"
#include "support/need_tool.h"
#include "support/tmux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its standard output and its exit code.
struct TRun {
    int Code = -1;
    std::string Out;
};
TRun Shell(const std::string& command) {
    TRun run;
    run.Out = RunCommand(command + "; echo \"EXIT:$?\"");
    const std::size_t mark = run.Out.rfind("EXIT:");
    if (mark == std::string::npos) return run;
    run.Code = std::atoi(run.Out.c_str() + mark + 5);
    run.Out.erase(mark);
    return run;
}

bool Have(const char* program) {
    return Shell(std::string("command -v ") + program + " >/dev/null").Code == 0;
}

// Every regular file under Root, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// What the package holds, relative to its prefix: the three programs, their
// pages, the demo data and the package's documents; no test, and not the
// door kit below.
const std::set<std::string> Installed = {
    "bin/ansiview",
    "bin/doorhost",
    "bin/zavrin",
    "share/doc/zavrin/README.md",
    "share/doc/zavrin/changelog.gz",
    "share/doc/zavrin/copyright",
    "share/man/man1/ansiview.1.gz",
    "share/man/man1/doorhost.1.gz",
    "share/man/man6/zavrin.6.gz",
    "share/zavrin/ANSWERS.DAT",
    "share/zavrin/ZAVRIN.ANS",
};

// What `cmake --install` adds for door developers, and the package leaves
// out: the door kit's library, headers, CMake package and pkg-config file.
const std::string KitLib = ZAVRIN_KIT_LIBDIR "/";
const std::set<std::string> KitInstalled = {
    KitLib + "libzavrindoor.a",
    KitLib + "cmake/ZavrinDoor/ZavrinDoorConfig.cmake",
    KitLib + "cmake/ZavrinDoor/ZavrinDoorConfigVersion.cmake",
    KitLib + "cmake/ZavrinDoor/ZavrinDoorTargets.cmake",
    KitLib + "cmake/ZavrinDoor/ZavrinDoorTargets-" ZAVRIN_KIT_CONFIG ".cmake",
    KitLib + "pkgconfig/zavrindoor.pc",
    "include/zavrin/colors.h",
    "include/zavrin/door.h",
    "include/zavrin/format.h",
    "include/zavrin/program.h",
    "include/zavrin/text.h",
    "include/zavrin/textfile.h",
};

std::set<std::string> Under(const std::string& prefix, const std::set<std::string>& files) {
    std::set<std::string> out;
    for (const std::string& f : files) out.insert(prefix + f);
    return out;
}

// One package per run of the suite: made by CPack from this build into a
// temporary folder and unpacked there with dpkg-deb.
class Package : public ::testing::Test {
  protected:
    static inline std::unique_ptr<TTempDir> Folder;
    static inline fs::path Work, Deb, Root;
    static inline std::string Failure;

    static void SetUpTestSuite() {
        if (!Have("dpkg-deb")) return;
        Folder = std::make_unique<TTempDir>("package");
        Work = Folder->Path;
        Root = Work / "root";
        const TRun cpack = Shell(std::string(CPACK_BIN) + " -G DEB --config " +
                                 ShellQuote(std::string(ZAVRIN_BUILD_DIR) + "/CPackConfig.cmake") +
                                 " -B " + ShellQuote((Work / "pkg").string()) + " 2>&1");
        if (cpack.Code != 0) {
            Failure = "cpack failed:\n" + cpack.Out;
            return;
        }
        for (const auto& entry : fs::directory_iterator(Work / "pkg"))
            if (entry.path().extension() == ".deb") Deb = entry.path();
        if (Deb.empty()) {
            Failure = "cpack made no .deb:\n" + cpack.Out;
            return;
        }
        const TRun unpack = Shell("dpkg-deb -x " + ShellQuote(Deb.string()) + " " +
                                  ShellQuote(Root.string()) + " 2>&1");
        if (unpack.Code != 0) Failure = "dpkg-deb -x failed:\n" + unpack.Out;
    }
    static void TearDownTestSuite() { Folder.reset(); }
    void SetUp() override {
        NEED_TOOL(Have("dpkg-deb"), "not a Debian system: no dpkg-deb");
        ASSERT_EQ(Failure, "");
    }

    static std::string Field(const char* name) {
        std::string value = Shell("dpkg-deb -f " + ShellQuote(Deb.string()) + " " + name).Out;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
};

TEST_F(Package, HoldsTheProgramsTheirPagesAndTheDemoDataAndNoTests) {
    EXPECT_EQ(FilesUnder(Root), Under("usr/", Installed));
    for (const char* name : {"ANSWERS.DAT", "ZAVRIN.ANS"})
        EXPECT_EQ(ReadFileBytes(Root / "usr/share/zavrin" / name),
                  ReadFileBytes(fs::path(ZAVRIN_SOURCE_DIR) / "demo" / name))
            << name;
    for (const char* program : {"zavrin", "doorhost", "ansiview"}) {
        const fs::perms p = fs::status(Root / "usr/bin" / program).permissions();
        EXPECT_NE(p & fs::perms::others_exec, fs::perms::none) << program;
    }

    EXPECT_EQ(Field("Package"), "zavrin");
    EXPECT_EQ(Field("Version"), ZAVRIN_VERSION);
    std::string arch = Shell("dpkg --print-architecture").Out;
    while (!arch.empty() && arch.back() == '\n') arch.pop_back();
    EXPECT_EQ(Field("Architecture"), arch);
    // The runtime libraries, as dpkg-shlibdeps found them.
    const std::string depends = Field("Depends");
    for (const char* library : {"libc6", "libstdc++6", "libncursesw6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    EXPECT_EQ(Deb.filename().string(), "zavrin_" ZAVRIN_VERSION "_" + arch + ".deb");
}

// The installed door in a copy of the installed demo folder: scripted with
// keys on standard input and no terminal, and watched in a terminal, where
// it shows the installed title and one of the installed answers.
TEST_F(Package, InstalledDoorPlaysALocalGameFromTheDemoData) {
    const fs::path game = Work / "game";
    fs::remove_all(game);
    fs::copy(Root / "usr/share/zavrin", game);
    const std::string zavrin = (Root / "usr/bin/zavrin").string();
    const std::string keys = "printf 'Ann\\rWill it rain?\\rx' | ";

    const TRun scripted =
        Shell("cd " + ShellQuote(game.string()) + " && " + keys + ShellQuote(zavrin) + " /l 2>&1");
    EXPECT_EQ(scripted.Code, 0) << scripted.Out;
    EXPECT_EQ(scripted.Out, "") << "nothing is drawn without a terminal";

    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    TTmux tmux;
    tmux.Start(ShellQuote(zavrin) + " /l; echo \"EXIT:$?\"; sleep 600", game.string());
    ASSERT_TRUE(tmux.WaitFor("Enter your name")) << tmux.Screen();
    tmux.Keys("Ann");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Your question for the zavrin:")) << tmux.Screen();
    EXPECT_EQ(tmux.Line(1).substr(0, 3), "\u2554") << tmux.Screen(); // the title's frame
    tmux.Keys("Will it rain?");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Press any key to return to the BBS...")) << tmux.Screen();
    std::string answer = tmux.Line(19);
    answer.erase(0, answer.find_first_not_of(' '));
    std::set<std::string> answers;
    std::ifstream lines(game / "ANSWERS.DAT");
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 3 && line[0] == '`') line.erase(0, 3); // its colour code
        answers.insert(line);
    }
    EXPECT_EQ(answers.count(answer), 1u) << "row 19: \"" << answer << "\"";
    tmux.Keys("x");
    EXPECT_TRUE(tmux.WaitFor("EXIT:0")) << tmux.Screen();
}

// The three pages render with every groff warning on and say what each
// program takes.
TEST_F(Package, ManualPagesRenderWithoutWarnings) {
    NEED_TOOL(Have("man"), "man-db is not installed");
    struct TPage {
        const char* Path;
        std::vector<std::string> Says;
    };
    const TPage pages[] = {
        {"usr/share/man/man6/zavrin.6.gz",
         {"ZAVRIN(6)",   "/L",          "/Dpath",
          "/T",          "/Pn",         "/Nn",
          "/RAW",        "/TELNET",     "--help",
          "-h",          "-?",          "/?",
          "--version",   "DOOR32.SYS",  "DOOR.SYS",
          "DORINFO",     "ANSWERS.DAT", "ZAVRIN.ANS",
          "EXIT STATUS", "SBBSNODE",    "zavrin " ZAVRIN_VERSION}},
        {"usr/share/man/man1/doorhost.1.gz",
         {"DOORHOST(1)", "-c", "-m socket|serial|stdio|relay", "-n nodes", "--version",
          "DOOR32.SYS", "DOOR.SYS", "EXIT STATUS"}},
        {"usr/share/man/man1/ansiview.1.gz",
         {"ANSIVIEW(1)", "--plain", "--help", "--version", "less -R", "PgDn", "EXIT STATUS"}},
    };
    for (const TPage& page : pages) {
        SCOPED_TRACE(page.Path);
        const fs::path err = Work / "man.err";
        const TRun man =
            Shell("MANWIDTH=80 MANPAGER=cat LC_ALL=C.UTF-8 man --warnings=w -l " +
                  ShellQuote((Root / page.Path).string()) + " 2> " + ShellQuote(err.string()));
        EXPECT_EQ(man.Code, 0);
        EXPECT_EQ(ReadFileBytes(err), "");
        for (const std::string& text : page.Says)
            EXPECT_NE(man.Out.find(text), std::string::npos) << text;
    }
}

// `cmake --install` puts the package's files and the kit's under any
// prefix, inside DESTDIR.
TEST(CmakeInstall, HonoursThePrefixAndDestdir) {
    const TTempDir folder("install");
    const fs::path& dest = folder.Path;
    const TRun install =
        Shell("DESTDIR=" + ShellQuote(dest.string()) + " " + CMAKE_BIN + " --install " +
              ShellQuote(ZAVRIN_BUILD_DIR) + " --prefix /opt/zavrin 2>&1");
    ASSERT_EQ(install.Code, 0) << install.Out;
    std::set<std::string> all = Installed;
    all.insert(KitInstalled.begin(), KitInstalled.end());
    EXPECT_EQ(FilesUnder(dest), Under("opt/zavrin/", all));
    const TRun version =
        Shell(ShellQuote((dest / "opt/zavrin/bin/ansiview").string()) + " --version");
    EXPECT_EQ(version.Out, "ansiview " ZAVRIN_VERSION "\n");
}

} // namespace

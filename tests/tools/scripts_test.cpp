// tools/play and tools/check on a machine that has none (or all) of the
// packages: stubs of dpkg-query, apt-get, sudo and cmake come first on PATH
// and record what they are asked, and the scripts run from a copy of
// tools/ so that nothing is built or installed for real.
#include "support/files.h"
#include "support/tmux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> BuildPackages = {"g++", "cmake", "make", "pkg-config",
                                                "libncurses-dev"};
const std::vector<std::string> TestPackages = {
    "libgtest-dev",       "libgmock-dev", "tmux",   "clang",
    "libclang-rt-14-dev", "clang-format", "telnet", "python3-pyte",
    "ansilove",           "dpkg-dev",     "man-db", "groff-base"};

void Script(const fs::path& path, const std::string& body) {
    WriteFileBytes(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

class Scripts : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Tree / "tools");
        fs::create_directories(Tree / "demo");
        fs::create_directories(Stubs);
        for (const char* name : {"play", "check", "install-deps"})
            fs::copy_file(fs::path(ZAVRIN_SOURCE_DIR) / "tools" / name, Tree / "tools" / name);
        const std::string log = ShellQuote(Log.string());
        // Installed: the names in the file "installed", one a line.
        Script(Stubs / "dpkg-query", "for p; do :; done\n"
                                     "grep -qx -- \"$p\" " +
                                         ShellQuote((Temp.Path / "installed").string()) +
                                         " 2>/dev/null || exit 1\n"
                                         "printf 'install ok installed'\n");
        Script(Stubs / "apt-get", "echo \"apt-get $*\" >> " + log + "\n");
        Script(Stubs / "sudo", "exec \"$@\"\n");
        // The build makes a door that records how it was started; the
        // configure of tools/check fails, which ends that script there.
        Script(Stubs / "cmake",
               "echo \"cmake $*\" >> " + log +
                   "\n"
                   "case \"$*\" in *asan*) exit 1 ;; esac\n"
                   "case \"$1\" in --build) mkdir -p build/release/game\n"
                   "  printf '#!/bin/sh\\necho \"zavrin $* in $(pwd)\" >> %s\\n' " +
                   log +
                   " > build/release/game/zavrin; chmod +x build/release/game/zavrin ;; esac\n");
    }

    // Runs tools/NAME from the copy; its exit code.
    int Run(const std::string& name) {
        const std::string command =
            "cd " + ShellQuote(Tree.string()) + " && PATH=" + ShellQuote(Stubs.string()) +
            ":\"$PATH\" bash tools/" + name + " </dev/null >/dev/null 2>&1; echo $?";
        return std::stoi(RunCommand(command));
    }
    // The packages apt-get was asked to install, and its other calls.
    std::set<std::string> Installed(std::vector<std::string>* others = nullptr) {
        std::set<std::string> asked;
        std::istringstream lines(ReadFileBytes(Log));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("apt-get install ", 0) == 0) {
                std::istringstream words(line.substr(16));
                for (std::string w; words >> w;)
                    if (w[0] != '-') asked.insert(w);
            } else if (others != nullptr && line.rfind("apt-get ", 0) == 0) {
                others->push_back(line);
            }
        }
        return asked;
    }

    TTempDir Temp{"scripts"};
    const fs::path Tree = Temp.Path / "tree";
    const fs::path Stubs = Temp.Path / "stubs";
    const fs::path Log = Temp.Path / "log";
};

TEST_F(Scripts, PlayOnABareMachineAsksOnlyForWhatBuildingNeedsThenPlays) {
    ASSERT_EQ(Run("play"), 0) << ReadFileBytes(Log);
    std::vector<std::string> others;
    const std::set<std::string> asked = Installed(&others);
    EXPECT_EQ(asked, std::set<std::string>(BuildPackages.begin(), BuildPackages.end()));
    for (const std::string& tool : TestPackages) EXPECT_EQ(asked.count(tool), 0u) << tool;
    EXPECT_EQ(others, std::vector<std::string>{"apt-get update -qq"});
    const std::string log = ReadFileBytes(Log);
    EXPECT_NE(log.find("cmake --build build/release"), std::string::npos) << log;
    EXPECT_NE(log.find("zavrin /l in " + (Tree / "demo").string() + "\n"), std::string::npos)
        << log;
}

TEST_F(Scripts, CheckOnABareMachineAsksForTheTestToolsToo) {
    EXPECT_NE(Run("check"), 0) << "the stub's configure fails";
    std::set<std::string> want(BuildPackages.begin(), BuildPackages.end());
    want.insert(TestPackages.begin(), TestPackages.end());
    EXPECT_EQ(Installed(), want) << ReadFileBytes(Log);
}

TEST_F(Scripts, NothingIsAskedForWhenEverythingIsThere) {
    std::string all;
    for (const std::string& p : BuildPackages) all += p + "\n";
    for (const std::string& p : TestPackages) all += p + "\n";
    WriteFileBytes(Temp.Path / "installed", all);
    ASSERT_EQ(Run("play"), 0) << ReadFileBytes(Log);
    EXPECT_NE(Run("check"), 0);
    const std::string log = ReadFileBytes(Log);
    EXPECT_EQ(log.find("apt-get"), std::string::npos) << log;
    EXPECT_NE(log.find("zavrin /l"), std::string::npos) << log;
}

} // namespace

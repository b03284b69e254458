// The updater's steps in this process, over an install directory of a
// temporary machine: what a pending update deletes and renames, what it
// leaves, and files that a program holds open.
#include "ZRCCHG.h"

#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using Listing = std::map<std::string, std::string>;  // name -> content ("<dir>" for a folder)

// A pending update: the marker (new shell extension), a new engine, an old
// library without a replacement, the catalogue, both programs with new ones,
// a new program whose old one is not deleted, and files the update leaves.
const Listing kPending = {
    {"ZRCSHELL.NEW", "shell 2"}, {"ZRCSHELL.dll", "shell 1"}, {"ENGCORE.dll", "engine 1"},
    {"ENGCORE.new", "engine 2"}, {"RECBASE.dll", "records 1"}, {"QXBVOL.DAT", "v"},
    {"QXBVOL.IDX", "vi"},        {"qxbapp.dat", "a"},         {"zrcmgr.exe", "tray 1"},
    {"zrcplay.exe", "player 1"}, {"zrcmgr.nxe", "tray 2"},    {"ZRCPLAY.NXE", "player 2"},
    {"zrckill.exe", "kill 1"},   {"zrckill.nxe", "kill 2"},   {"ERROR.TXT", "messages"},
    {"mgr95.hlp", "help"},
};

// What it becomes: the library without a replacement stays.
const Listing kApplied = {
    {"ZRCSHELL.dll", "shell 2"}, {"ENGCORE.dll", "engine 2"}, {"RECBASE.dll", "records 1"}, {"zrcmgr.exe", "tray 2"},
    {"ZRCPLAY.exe", "player 2"}, {"zrckill.exe", "kill 1"},   {"zrckill.nxe", "kill 2"},
    {"ERROR.TXT", "messages"},   {"mgr95.hlp", "help"},
};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA("c:\\zrcmgr95", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
    m_dir = m_machine.HostPath("c:\\zrcmgr95");
  }
  void Put(const Listing& files) {
    for (auto& [name, data] : files) {
      if (data == "<dir>") {
        fs::create_directory(m_dir + "/" + name);
        continue;
      }
      std::ofstream(m_dir + "/" + name, std::ios::binary) << data;
    }
  }
  Listing List() const {
    Listing out;
    for (auto& e : fs::directory_iterator(m_dir)) {
      std::string name = e.path().filename().string();
      if (e.is_directory()) {
        out[name] = "<dir>";
        continue;
      }
      std::ifstream f(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      out[name] = ss.str();
    }
    return out;
  }
  HANDLE Hold(const char* kszName) {
    return CreateFileA(kszName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  w95test::TempMachine m_machine;
  std::string m_dir;
};

TEST_F(Updater, PendingUpdateReplacesLibrariesProgramsAndClearsTheCatalogueOnce) {
  Put(kPending);
  ApplyPendingUpdate();
  EXPECT_EQ(List(), kApplied);
  // The marker became the new shell extension: a second start changes nothing.
  ApplyPendingUpdate();
  EXPECT_EQ(List(), kApplied);
}

TEST_F(Updater, WithoutTheMarkerNothingIsTouched) {
  Listing files = kPending;
  files.erase("ZRCSHELL.NEW");
  Put(files);
  ApplyPendingUpdate();
  EXPECT_EQ(List(), files);
}

TEST_F(Updater, FoldersAreNeitherDeletedNorRenamed) {
  Listing files = {{"ZRCSHELL.NEW", "shell 2"}, {"qxbold", "<dir>"}, {"old.dll", "<dir>"}, {"plugin.new", "<dir>"},
                   {"tool.nxe", "<dir>"}};
  Put(files);
  ApplyPendingUpdate();
  Listing want = files;
  want.erase("ZRCSHELL.NEW");
  want["ZRCSHELL.dll"] = "shell 2";
  EXPECT_EQ(List(), want);
}

// A file that any program holds open cannot be deleted or moved: when it is
// a catalogue file, a new file or an old file that a new one replaces, the
// whole update waits (the marker stays) instead of leaving a mix of old and
// new files behind a marker that is gone; once the file is free it goes
// through.
TEST_F(Updater, AFileInUseKeepsTheWholeUpdatePendingUntilItIsFree) {
  for (const char* kszHeld : {"QXBVOL.DAT", "ENGCORE.dll", "ENGCORE.new", "ZRCSHELL.NEW", "zrcmgr.exe", "ZRCPLAY.NXE"}) {
    SCOPED_TRACE(kszHeld);
    for (auto& e : fs::directory_iterator(m_dir)) fs::remove_all(e.path());
    Put(kPending);
    HANDLE h = Hold(kszHeld);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ApplyPendingUpdate();
    EXPECT_EQ(List(), kPending);
    CloseHandle(h);
    ApplyPendingUpdate();
    EXPECT_EQ(List(), kApplied);
  }
}

// An old file that nothing replaces and that cannot be deleted only stays.
TEST_F(Updater, AnOldFileWithoutAReplacementThatCannotBeDeletedStays) {
  Listing want = kApplied;
  want["RECBASE.dll"] = "records 1";
  // In use.
  Put(kPending);
  HANDLE h = Hold("RECBASE.dll");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ApplyPendingUpdate();
  CloseHandle(h);
  EXPECT_EQ(List(), want);
  // Read-only.
  for (auto& e : fs::directory_iterator(m_dir)) fs::remove_all(e.path());
  Put(kPending);
  ASSERT_TRUE(SetFileAttributesA("RECBASE.dll", FILE_ATTRIBUTE_READONLY));
  ApplyPendingUpdate();
  EXPECT_EQ(List(), want);
}

// A read-only file that the update must delete keeps it pending.
TEST_F(Updater, AReadOnlyFileToReplaceOrACatalogueFileKeepsTheUpdatePending) {
  for (const char* kszReadOnly : {"ENGCORE.dll", "QXBVOL.IDX", "zrcplay.exe"}) {
    SCOPED_TRACE(kszReadOnly);
    for (auto& e : fs::directory_iterator(m_dir)) {
      SetFileAttributesA(e.path().filename().c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove_all(e.path());
    }
    Put(kPending);
    ASSERT_TRUE(SetFileAttributesA(kszReadOnly, FILE_ATTRIBUTE_READONLY));
    ApplyPendingUpdate();
    EXPECT_EQ(List(), kPending);
    ASSERT_TRUE(SetFileAttributesA(kszReadOnly, FILE_ATTRIBUTE_NORMAL));
    ApplyPendingUpdate();
    EXPECT_EQ(List(), kApplied);
  }
}

TEST_F(Updater, MatchingStepsSayWhetherAnythingMatchedAndSkipNamesOfOtherShapes) {
  Put({{"a.new", "a"}, {"B.NEW", "b"}, {"c.dll", "c"}, {"c.newer", "keep"}});
  EXPECT_EQ(RenameMatchingFiles("*.nxe", "exe"), 0);
  EXPECT_EQ(DeleteMatchingFiles("qxb*.*"), 0);
  EXPECT_EQ(DeleteMatchingFiles("c.dll"), 1);
  // "B.NEW" keeps its name and takes the new extension as given.
  EXPECT_EQ(RenameMatchingFiles("*.new", "dll"), 1);
  EXPECT_EQ(List(), (Listing{{"a.dll", "a"}, {"B.dll", "b"}, {"c.newer", "keep"}}));
  // A match whose target exists stays as it is, and still counts as a match.
  Put({{"a.new", "a 2"}});
  EXPECT_EQ(RenameMatchingFiles("*.new", "dll"), 1);
  EXPECT_EQ(List(), (Listing{{"a.dll", "a"}, {"a.new", "a 2"}, {"B.dll", "b"}, {"c.newer", "keep"}}));
}

// Only what has its replacement is deleted: an update of one library keeps
// every other library and both programs (the catalogue still goes).
TEST_F(Updater, AnUpdateDeletesOnlyWhatItReplaces) {
  struct {
    const char* kszName;
    Listing files, want;
  } const aCases[] = {
      {"the shell extension alone",
       {{"ZRCSHELL.NEW", "shell 2"}, {"ZRCSHELL.dll", "shell 1"}, {"ENGCORE.dll", "engine 1"},
        {"RECBASE.dll", "records 1"}, {"zrcmgr.exe", "tray 1"}, {"zrcplay.exe", "player 1"}, {"QXBVOL.DAT", "v"}},
       {{"ZRCSHELL.dll", "shell 2"}, {"ENGCORE.dll", "engine 1"}, {"RECBASE.dll", "records 1"},
        {"zrcmgr.exe", "tray 1"}, {"zrcplay.exe", "player 1"}}},
      {"a new player, no new tray program",
       {{"ZRCSHELL.NEW", "shell 2"}, {"zrcmgr.exe", "tray 1"}, {"zrcplay.exe", "player 1"},
        {"zrcplay.nxe", "player 2"}},
       {{"ZRCSHELL.dll", "shell 2"}, {"zrcmgr.exe", "tray 1"}, {"zrcplay.exe", "player 2"}}},
      {"a new engine, no old one",
       {{"ZRCSHELL.NEW", "shell 2"}, {"ENGCORE.new", "engine 2"}, {"RECBASE.dll", "records 1"}},
       {{"ZRCSHELL.dll", "shell 2"}, {"ENGCORE.dll", "engine 2"}, {"RECBASE.dll", "records 1"}}},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    for (auto& e : fs::directory_iterator(m_dir)) fs::remove_all(e.path());
    Put(c.files);
    ApplyPendingUpdate();
    EXPECT_EQ(List(), c.want);
  }
}

// An update that stops half way (here a new library cannot take its name,
// which a folder holds) keeps its marker: the next start repeats it, and
// once the way is clear it goes through.
TEST_F(Updater, AnUpdateThatStopsHalfWayStaysPendingAndIsRepeated) {
  Put(kPending);
  Put({{"RECBASE.new", "records 2"}});
  fs::remove(m_dir + "/RECBASE.dll");
  Put({{"RECBASE.dll", "<dir>"}});
  ApplyPendingUpdate();
  Listing got = List();
  EXPECT_EQ(got.count("ZRCSHELL.NEW"), 1u) << "the marker stays";
  EXPECT_EQ(got.count("RECBASE.new"), 1u);
  EXPECT_EQ(got["ENGCORE.dll"], "engine 2");
  EXPECT_EQ(got.count("QXBVOL.DAT"), 0u);

  fs::remove(m_dir + "/RECBASE.dll");
  ApplyPendingUpdate();
  Listing want = kApplied;
  want["RECBASE.dll"] = "records 2";
  EXPECT_EQ(List(), want);
}

}  // namespace

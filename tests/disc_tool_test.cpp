// corvale-disc: round trips of put, get, list, delete and compact on .ssd
// images and both sides of a .dsd, the DFS's rules (31 files, seven
// characters, names in any case, locked files, a full disc), damaged
// catalogues reported and left alone, images checked as the emulator checks
// them, and the program itself with its exit status.
#include "hosts/disc/disc_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "storage/dfs_catalogue.h"
#include "storage_fixtures.h"

namespace {

using storage_test::Pattern;

struct Result {
  int status;
  std::string out, err;
};

class DiscToolTest : public ::testing::Test {
 protected:
  ScratchFolder folder_{"disc_tool_",
                        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::string Path(const std::string& name) const { return folder_.Sub(name); }
  Result Run(std::vector<std::string> args) {
    for (std::string& a : args)
      if (a.rfind("@", 0) == 0) a = Path(a.substr(1));  // @name: a file in the folder
    Result r;
    r.status = RunDiscTool(args, &r.out, &r.err);
    return r;
  }
  // The catalogue of a side as the emulator reads it.
  DfsCatalogue Catalogue(const std::string& image, int side = 0) {
    const std::vector<uint8_t> bytes = folder_.Read(image);
    DiscImage disc;
    std::string error;
    EXPECT_TRUE(LoadDfsDiscImage(image, bytes.data(), bytes.size(), &disc, &error)) << error;
    DfsCatalogue c;
    EXPECT_TRUE(ReadSoundCatalogue(disc, side, &c, &error)) << error;
    return c;
  }
};

struct Disc {
  const char* label;
  const char* image;
  const char* tracks;
  int side;
  int sectors;
};

TEST_F(DiscToolTest, RoundTripsOnEverySide) {
  const Disc discs[] = {{"ssd 80 tracks", "a.ssd", "80", 0, 800},
                        {"ssd 40 tracks", "b.ssd", "40", 0, 400},
                        {"dsd side 0", "c.dsd", "80", 0, 800},
                        {"dsd side 1", "d.dsd", "40", 1, 400}};
  const std::vector<uint8_t> game = Pattern(700, 1), data = Pattern(256, 2), text = Pattern(33, 3);
  folder_.WriteBytes("GAME", game);
  folder_.Write("GAME.inf", "$.GAME FFFF1900 FFFF8023 0002BC\n");
  folder_.WriteBytes("data.bin", data);
  folder_.WriteBytes("notes", text);
  for (const Disc& d : discs) {
    SCOPED_TRACE(d.label);
    const std::string side = std::to_string(d.side);
    const std::string image = std::string("@") + d.image;
    ASSERT_EQ(
        Run({"new", image, "--tracks", d.tracks, "--title", "ROUND TRIP", "--boot", "run"}).status,
        0);
    EXPECT_EQ(Run({"put", image, "@GAME", "--side", side}).status, 0);
    EXPECT_EQ(Run({"put", image, "@data.bin", "--side", side, "--name", "D.DATA", "--load", "&3000",
                   "--exec", "0x3100", "--locked"})
                  .status,
              0);
    EXPECT_EQ(Run({"put", image, "@notes", "--side", side}).status, 0);
    DfsCatalogue c = Catalogue(d.image, d.side);
    EXPECT_EQ(c.title, "ROUND TRIP");
    EXPECT_EQ(c.boot_option, 2);
    EXPECT_EQ(c.sector_count, d.sectors);
    ASSERT_EQ(c.files.size(), 3u);
    // Listed from the highest start sector down; each in the first free stretch.
    EXPECT_EQ(c.files[0].name, "notes");
    EXPECT_EQ(c.files[0].start_sector, 6);
    EXPECT_EQ(c.files[1].directory, 'D');
    EXPECT_EQ(c.files[1].start_sector, 5);
    EXPECT_TRUE(c.files[1].locked);
    EXPECT_EQ(c.files[1].load_address, 0x3000u);
    EXPECT_EQ(c.files[1].exec_address, 0x3100u);
    EXPECT_EQ(c.files[2].name, "GAME");
    EXPECT_EQ(c.files[2].start_sector, 2);
    EXPECT_EQ(c.files[2].load_address, 0xFF1900u);
    EXPECT_EQ(c.files[2].exec_address, 0xFF8023u);
    EXPECT_EQ(c.files[2].length, 700u);

    const Result list = Run({"list", image, "--side", side});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Title \"ROUND TRIP\", boot option 2 (*RUN)"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("$.GAME   FF1900  FF8023  0002BC  002"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("D.DATA   003000  003100  000100  005     L"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find(std::to_string(d.sectors - 7) + " of " + std::to_string(d.sectors) +
                            " sectors free"),
              std::string::npos)
        << list.out;

    // Names in any case; the .inf companion on request.
    EXPECT_EQ(Run({"get", image, "$.game", "@out", "--inf", "--side", side, "--force"}).status, 0);
    EXPECT_EQ(folder_.Read("out"), game);
    EXPECT_EQ(storage_test::ReadText(Path("out.inf")), "$.GAME FFFF1900 FFFF8023 0002BC\n");
    EXPECT_EQ(Run({"get", image, "d.data", "@out2", "--side", side, "--force", "--inf"}).status, 0);
    EXPECT_EQ(folder_.Read("out2"), data);
    EXPECT_EQ(storage_test::ReadText(Path("out2.inf")), "D.DATA 00003000 00003100 000100 L\n");

    // A deleted file leaves a hole; compacting closes it and keeps every byte.
    EXPECT_EQ(Run({"delete", image, "GAME", "--side", side}).status, 0);
    EXPECT_EQ(Catalogue(d.image, d.side).files.size(), 2u);
    EXPECT_EQ(Run({"compact", image, "--side", side}).out,
              std::to_string(d.sectors - 4) + " sectors free in one stretch\n");
    c = Catalogue(d.image, d.side);
    ASSERT_EQ(c.files.size(), 2u);
    EXPECT_EQ(c.files[1].start_sector, 2);
    EXPECT_EQ(c.files[0].start_sector, 3);
    EXPECT_EQ(Run({"get", image, "D.DATA", "@back", "--side", side, "--force"}).status, 0);
    EXPECT_EQ(folder_.Read("back"), data);
    EXPECT_EQ(Run({"get", image, "notes", "@back", "--side", side, "--force"}).status, 0);
    EXPECT_EQ(folder_.Read("back"), text);
    // The other side of a .dsd is untouched.
    if (std::string(d.image).find(".dsd") != std::string::npos) {
      EXPECT_TRUE(Catalogue(d.image, 1 - d.side).files.empty());
    }
  }
}

// Title, boot option, rename, lock and unlock; a locked file is neither
// replaced, deleted nor renamed.
TEST_F(DiscToolTest, LockedFilesAndTheCatalogueFields) {
  folder_.WriteBytes("prog", Pattern(10, 1));
  ASSERT_EQ(Run({"new", "@l.ssd"}).status, 0);
  ASSERT_EQ(Run({"put", "@l.ssd", "@prog", "--locked"}).status, 0);
  const std::vector<uint8_t> before = folder_.Read("l.ssd");
  struct Refused {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"delete", "@l.ssd", "PROG"}, "$.prog is locked: it is not deleted"},
      {{"rename", "@l.ssd", "prog", "other"}, "$.prog is locked: it is not renamed"},
      {{"put", "@l.ssd", "@prog"}, "$.prog is locked: it is not replaced"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    const Result result = Run(r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    EXPECT_EQ(folder_.Read("l.ssd"), before);  // untouched
  }
  EXPECT_EQ(Run({"unlock", "@l.ssd", "$.PROG"}).status, 0);
  EXPECT_EQ(Run({"rename", "@l.ssd", "prog", "X.NEW"}).status, 0);
  EXPECT_EQ(Run({"title", "@l.ssd", "TWELVE CHARS"}).status, 0);
  EXPECT_EQ(Run({"boot", "@l.ssd", "3"}).status, 0);
  EXPECT_EQ(Run({"lock", "@l.ssd", "x.new"}).status, 0);
  const DfsCatalogue c = Catalogue("l.ssd");
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(DfsFullName(c.files[0].directory, c.files[0].name), "X.NEW");
  EXPECT_TRUE(c.files[0].locked);
  EXPECT_EQ(c.title, "TWELVE CHARS");
  EXPECT_EQ(c.boot_option, 3);
  EXPECT_EQ(c.cycle_count, 0x06);  // 00 when made, one more at every write, in BCD
  EXPECT_EQ(Run({"title", "@l.ssd", "THIRTEEN CHAR"}).status, 1);
}

// 31 files fill the catalogue; the 32nd is refused with a clear message and
// the image stays as it was.
TEST_F(DiscToolTest, AFullCatalogueRefusesAnotherFile) {
  ASSERT_EQ(Run({"new", "@full.ssd"}).status, 0);
  folder_.WriteBytes("f", {1, 2, 3});
  for (int i = 0; i < 31; ++i) {
    std::string name = "F";  // appended, not added: GCC 12's optimiser misreads the sum
    name += std::to_string(i);
    ASSERT_EQ(Run({"put", "@full.ssd", "@f", "--name", name}).status, 0) << i;
  }
  const std::vector<uint8_t> before = folder_.Read("full.ssd");
  const Result r = Run({"put", "@full.ssd", "@f", "--name", "ONEMORE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the catalogue is full (31 files): $.ONEMORE is not saved"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(folder_.Read("full.ssd"), before);
  // Replacing one of them is no new entry.
  EXPECT_EQ(Run({"put", "@full.ssd", "@f", "--name", "f30"}).status, 0);
  EXPECT_EQ(Catalogue("full.ssd").files.size(), 31u);
}

// A file larger than the free space is refused; one that fits the free
// sectors but no single stretch of them is refused with the advice to
// compact, after which it goes on.
TEST_F(DiscToolTest, AFullDiscRefusesAFileThatDoesNotFit) {
  ASSERT_EQ(Run({"new", "@small.ssd", "--tracks", "40"}).status, 0);  // 398 free sectors
  folder_.WriteBytes("half", Pattern(150 * 256, 1));
  folder_.WriteBytes("gap", Pattern(50 * 256, 2));
  ASSERT_EQ(Run({"put", "@small.ssd", "@half", "--name", "A"}).status, 0);
  ASSERT_EQ(Run({"put", "@small.ssd", "@gap", "--name", "B"}).status, 0);
  ASSERT_EQ(Run({"put", "@small.ssd", "@half", "--name", "C"}).status, 0);  // 48 left at the end
  folder_.WriteBytes("big", Pattern(399 * 256, 3));
  Result r = Run({"put", "@small.ssd", "@big"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the disc is full: $.big needs 399 sectors, 48 are free"), std::string::npos)
      << r.err;
  ASSERT_EQ(Run({"delete", "@small.ssd", "B"}).status, 0);  // 50 free in the middle, 48 at the end
  folder_.WriteBytes("mid", Pattern(60 * 256, 4));
  const std::vector<uint8_t> before = folder_.Read("small.ssd");
  r = Run({"put", "@small.ssd", "@mid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(
                "it needs 60 sectors, the largest free stretch is 50 (compact the disc to join its "
                "98 free sectors)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(folder_.Read("small.ssd"), before);
  ASSERT_EQ(Run({"compact", "@small.ssd"}).status, 0);
  EXPECT_EQ(Run({"put", "@small.ssd", "@mid"}).status, 0);
  EXPECT_EQ(Run({"get", "@small.ssd", "C", "@c", "--force"}).status, 0);
  EXPECT_EQ(folder_.Read("c"), Pattern(150 * 256, 1));
  EXPECT_EQ(DfsFreeSectors(Catalogue("small.ssd")), 38);
}

// A damaged catalogue is reported with what is wrong and never repaired;
// images are checked as the emulator checks them.
TEST_F(DiscToolTest, DamagedCataloguesAndImagesAreReported) {
  ASSERT_EQ(Run({"new", "@bad.ssd"}).status, 0);
  folder_.WriteBytes("f", Pattern(300, 1));
  ASSERT_EQ(Run({"put", "@bad.ssd", "@f", "--name", "F"}).status, 0);
  std::vector<uint8_t> image = folder_.Read("bad.ssd");
  struct Damage {
    const char* label;
    std::vector<std::pair<int, uint8_t>> bytes;  // offset, value
    const char* message;
  } damages[] = {
      {"a file count that is not a count of entries", {{0x105, 0x0B}}, "file count byte 0x0b"},
      {"a file past the side's sectors",
       {{0x10E, 0x03}, {0x10F, 0xFF}},
       "is outside sectors 2 to 799"},
      {"a name that is not printable", {{0x008, 0x07}}, "not printable"},
      {"more sectors than the side has",
       {{0x106, 0x03}, {0x107, 0xFF}},
       "the side of 80 tracks has 800"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    std::vector<uint8_t> bad = image;
    for (const auto& [offset, value] : d.bytes) bad[static_cast<size_t>(offset)] = value;
    folder_.WriteBytes("bad.ssd", bad);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "@bad.ssd"},
                                                 {"put", "@bad.ssd", "@f", "--name", "G"},
                                                 {"compact", "@bad.ssd"}}) {
      const Result r = Run(args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_NE(r.err.find("the catalogue of side 0 is damaged: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(d.message), std::string::npos) << r.err;
      EXPECT_EQ(folder_.Read("bad.ssd"), bad);
    }
  }
  // Too large for the format, a name that is not a disc image, a missing file.
  folder_.WriteBytes("huge.ssd", std::vector<uint8_t>(kSsdMaxSize + 1, 0));
  Result r = Run({"list", "@huge.ssd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot be larger than 204800 bytes"), std::string::npos) << r.err;
  EXPECT_NE(Run({"list", "@disc.img"}).err.find("not a disc image name"), std::string::npos);
  EXPECT_NE(Run({"list", "@none.ssd"}).err.find("there is no such file"), std::string::npos);
  EXPECT_NE(Run({"list", "@bad.ssd", "--side", "1"}).err.find("a .ssd image has one side"),
            std::string::npos);
  // A .dsd laid out side after side is read as the emulator reads it.
  ASSERT_EQ(Run({"new", "@seq.dsd", "--tracks", "40"}).status, 0);
  ASSERT_EQ(Run({"put", "@seq.dsd", "@f", "--name", "BACK", "--side", "1"}).status, 0);
  const std::vector<uint8_t> laid = folder_.Read("seq.dsd");
  std::vector<uint8_t> sequential(laid.size());
  for (int side = 0; side < 2; ++side)
    for (int t = 0; t < 40; ++t)
      std::copy_n(laid.begin() + ((t * 2 + side) * kDiscTrackBytes), kDiscTrackBytes,
                  sequential.begin() + ((side * 40 + t) * kDiscTrackBytes));
  folder_.WriteBytes("seq.dsd", sequential);
  EXPECT_EQ(Run({"get", "@seq.dsd", "BACK", "@back", "--side", "1", "--force"}).status, 0);
  EXPECT_EQ(folder_.Read("back"), Pattern(300, 1));
}

// Names by the DFS's rules, and the usage errors.
TEST_F(DiscToolTest, NamesAndUsage) {
  ASSERT_EQ(Run({"new", "@n.ssd"}).status, 0);
  folder_.WriteBytes("f", {1});
  folder_.WriteBytes("A-Long-Host-Name.txt", {2});
  for (const char* bad : {"EIGHTCHR", "A B", "ab.c.d", "*", "x#", "$.", ".X"}) {
    SCOPED_TRACE(bad);
    const Result r = Run({"put", "@n.ssd", "@f", "--name", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
  }
  // A host name that is no DFS name is cut to one.
  EXPECT_EQ(Run({"put", "@n.ssd", "@A-Long-Host-Name.txt"}).status, 0);
  EXPECT_EQ(Catalogue("n.ssd").files.at(0).name, "A-Long-");
  EXPECT_EQ(Run({"new", "@n.ssd"}).status, 1);                   // there already
  EXPECT_EQ(Run({"get", "@n.ssd", "A-LONG-", "@f"}).status, 1);  // f is there already
  const std::vector<std::vector<std::string>> usage = {{},
                                                       {"frob", "@n.ssd"},
                                                       {"list"},
                                                       {"list", "@n.ssd", "extra"},
                                                       {"new", "@m.ssd", "--tracks", "60"},
                                                       {"list", "@n.ssd", "--title", "X"},
                                                       {"boot", "@n.ssd", "4"},
                                                       {"put", "@n.ssd", "@f", "--load", "XYZ"},
                                                       {"list", "@n.ssd", "--side", "2"},
                                                       {"get", "@n.ssd"}};
  for (const auto& args : usage) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("corvale-disc --help"), std::string::npos) << r.err;
  }
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: corvale-disc COMMAND IMAGE"), std::string::npos);
}

// The program itself: output on stdout, messages on stderr, the status.
TEST_F(DiscToolTest, TheProgramPrintsAndExits) {
  auto run = [&](const std::string& args, std::string* out) {
    const std::string command = std::string(CORVALE_DISC_EXE) + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    out->clear();
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out->append(buffer, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(run("new '" + Path("p.ssd") + "' --title PROGRAM", &out), 0);
  EXPECT_EQ(run("list '" + Path("p.ssd") + "'", &out), 0);
  EXPECT_NE(out.find("Title \"PROGRAM\""), std::string::npos) << out;
  EXPECT_EQ(run("delete '" + Path("p.ssd") + "' NONE", &out), 1);
  EXPECT_NE(out.find("corvale-disc: "), std::string::npos);
  EXPECT_NE(out.find("$.NONE is not on the disc"), std::string::npos) << out;
  EXPECT_EQ(run("--help", &out), 0);
  EXPECT_EQ(run("list", &out), 2);
}

}  // namespace

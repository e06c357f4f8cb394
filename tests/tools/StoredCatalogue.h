#pragma once
// Catalogues whose records carry stored names of the test's choosing, written to a catalogue file
// and read back, as a catalogue that someone else made reaches the program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "catalogue/Dbmanager.h"
#include "platform/Drives.h"
#include "tracks/Dbrecord.h"

namespace storedcat {

struct Stored {
  std::string Directory;
  std::string FileName;
  std::string Artist;
  std::string Title;
};

// Saves records with these stored names and fields, then appends the file's records to db; the
// records loaded, in order.
inline std::vector<DBRecord*> Load(DBManager& db, const std::vector<Stored>& stored) {
  DBManager out;
  for (const Stored& s : stored) {
    auto r = std::make_unique<DBRecord>();
    r->Directory = s.Directory;
    r->FileName = s.FileName;
    r->Artist = s.Artist;
    r->Title = s.Title;
    r->DriveType = platform::dtFixed;
    out.AppendRecord(std::move(r));
  }
  const std::string file = testenv::MakeTempDir("sdx") + "/shared.sdx";
  std::string error;
  EXPECT_TRUE(out.Save(file, &error)) << error;
  const size_t before = db.Records.size();
  EXPECT_EQ(db.Load(file, true), LoadStatus::Loaded);
  EXPECT_EQ(db.Records.size(), before + stored.size());
  return std::vector<DBRecord*>(db.Records.begin() + static_cast<std::ptrdiff_t>(before), db.Records.end());
}

}  // namespace storedcat

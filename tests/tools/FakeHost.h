/*
 * Implements ToolHost for tests. Record lists are answered from vectors the test fills, and busy
 * and selection-update nesting are kept as counters. Each set of changed records is appended to
 * changes. Marking sets MarkedFlag on the record itself and keeps the selection vector in step.
 */
#pragma once
// A stand-in for the main window in the tool windows' tests: it records what the tools ask of it.
#include <functional>
#include <vector>

#include "catalogue/Dbmanager.h"
#include "tools/Toolhost.h"
#include "tracks/Dbrecord.h"

struct FakeHost : ToolHost {
  DBManager* db = nullptr;
  Prefs* settings = nullptr;
  // Goes up on SetBusy(true) and down on false, so 0 means the calls balanced. busyCalls counts
  // every call.
  int busy = 0;
  int busyCalls = 0;
  std::vector<DBRecord*> list, highlighted;
  std::vector<DBRecord*> selection;  // the selection window's rows
  std::vector<std::vector<DBRecord*>> changes;
  // When unset, every record counts as available.
  std::function<Availability(DBRecord&)> available;
  int selectionUpdates = 0;
  int shown = 0;

  QWidget* OwnerWindow() override { return nullptr; }
  DBManager* Catalogue() override { return db; }
  Prefs* Settings() override { return settings; }
  void SetBusy(bool on) override {
    busy += on ? 1 : -1;
    ++busyCalls;
  }
  std::vector<DBRecord*> ListRecords() override { return list; }
  std::vector<DBRecord*> HighlightedRecords() override { return highlighted; }
  std::vector<DBRecord*> SelectionRecords() override { return selection; }
  Availability CheckAvailable(DBRecord& r) override {
    return available ? available(r) : Availability::Available;
  }
  void RecordsChanged(const std::vector<DBRecord*>& records) override { changes.push_back(records); }
  void BeginSelectionUpdate() override { ++selectionUpdates; }
  void EndSelectionUpdate() override { --selectionUpdates; }
  void ClearSelection() override {
    for (DBRecord* r : selection) r->Flags &= ~MarkedFlag;
    selection.clear();
  }
  // A record already marked is not added again, so selection never holds a record twice.
  void MarkRecord(DBRecord* r) override {
    if (r->Flags & MarkedFlag) return;
    r->Flags |= MarkedFlag;
    selection.push_back(r);
  }
  void ShowSelection() override { ++shown; }
};

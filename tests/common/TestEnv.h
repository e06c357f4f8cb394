#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace testenv {

// Gives the process a private HOME, XDG folders and registry hive, removed at exit.
// Called by the test mains before any test runs.
void Isolate();

// The private folder made by Isolate(); tests put their files under it.
const std::string& TempRoot();

// A new empty folder under TempRoot().
std::string MakeTempDir(const std::string& hint = "t");

// Whole-file helpers for fixtures.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Source tree root (for fixture scripts and seed corpora).
std::string SourceDir();

// Folder of the built programs and shared libraries.
std::string BinDir();

// Runs a command line through /bin/sh; returns its exit status. For fixture tools (lame, ffmpeg).
int Run(const std::string& commandLine);

// Lets the event loop run until done() holds; false when the limit passed first. The default limit
// only bounds a failing test: it leaves room for a machine under heavy load.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// Runs fn in a child process (a call that may never return); false when fn gave false or threw, or
// had not returned within the limit (the child is then killed). The limit only bounds a failing test.
bool FinishesInChild(const std::function<bool()>& fn,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

}  // namespace testenv

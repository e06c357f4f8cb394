#pragma once
// Collects, for a scope, the texts of the exceptions that reach Application().HandleException.
#include <exception>
#include <string>
#include <vector>

#include "classlib/Forms.h"

struct ShownErrors {
  ShownErrors() {
    classlib::Application().OnException = [this](QObject*, std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        texts.push_back(x.what());
      }
    };
  }
  ~ShownErrors() { classlib::Application().OnException = nullptr; }
  ShownErrors(const ShownErrors&) = delete;
  ShownErrors& operator=(const ShownErrors&) = delete;
  std::vector<std::string> texts;
};

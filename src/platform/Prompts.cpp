#include "Prompts.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "Text.h"

namespace platform {
namespace {

const char* ButtonsText(Buttons b) {
  switch (b) {
    case Buttons::Ok:
      return "OK";
    case Buttons::OkCancel:
      return "OK/Cancel";
    case Buttons::YesNo:
      return "Yes/No";
    case Buttons::YesNoCancel:
      return "Yes/No/Cancel";
    case Buttons::RetryCancel:
      return "Retry/Cancel";
    case Buttons::AbortRetryIgnore:
      return "Abort/Retry/Ignore";
  }
  return "";
}

// Without a window layer there is nobody to ask: print the prompt and take its default.
class StderrPrompter : public Prompter {
 public:
  Answer Ask(const Prompt& prompt) override {
    const Answer a = DefaultAnswerOf(prompt);
    // Names and paths reach a terminal here: printable, the details line by line.
    std::fprintf(stderr, "%s: %s [%s] -> %d\n", TerminalText(prompt.caption).c_str(),
                 TerminalText(prompt.text).c_str(), ButtonsText(prompt.buttons), static_cast<int>(a));
    for (size_t at = 0; at < prompt.detail.size();) {
      const size_t end = std::min(prompt.detail.find('\n', at), prompt.detail.size());
      std::fprintf(stderr, "%s\n",
                   TerminalText(std::string_view(prompt.detail).substr(at, end - at)).c_str());
      at = end + 1;
    }
    return a;
  }
};

StderrPrompter g_stderrPrompter;
std::atomic<Prompter*> g_prompter{nullptr};

}  // namespace

Prompter& CurrentPrompter() {
  Prompter* p = g_prompter.load();
  return p ? *p : g_stderrPrompter;
}

Prompter* SetPrompter(Prompter* prompter) {
  Prompter* previous = g_prompter.exchange(prompter);
  return previous;
}

namespace {

// At most `limit` characters: the start and the end around one "\u2026". `joined` tells whether
// what was left out held a line break, so that the two ends come from different lines.
std::string CutMiddle(std::string_view text, size_t limit, bool* joined = nullptr) {
  if (joined) *joined = false;
  const size_t count = CharCount(text);
  if (count <= limit) return std::string(text);
  const size_t head = (limit - 1) / 2, tail = limit - 1 - head;
  const size_t headEnd = CutChars(text, head).size();
  const size_t tailStart = CutChars(text, count - tail).size();
  if (joined) *joined = text.substr(headEnd, tailStart - headEnd).find('\n') != std::string_view::npos;
  return std::string(text.substr(0, headEnd)) + "\u2026" + std::string(text.substr(tailStart));
}

}  // namespace

std::string MessageText(std::string_view text) {
  bool joined = false;
  std::string cut = CutMiddle(text, kMaxMessageChars, &joined);
  if (!joined) return cut;
  // Lines are left out whole from the middle, under one "\u2026" line of their own: a cut across
  // lines would join the start of one (a path, say) to the end of another, which reads as one.
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.emplace_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The first line says what the rest is: it stays, cut itself when it is too long to stand whole.
  lines[0] = CutMiddle(lines[0], kMaxMessageChars / 2);
  constexpr size_t kShortest = 40;  // a line cut shorter than this says nothing
  size_t used = 1;                  // the "\u2026" line
  std::vector<std::string> head, tail;
  for (bool fromHead = true, headFull = false, tailFull = false;
       head.size() + tail.size() < lines.size() && !(headFull && tailFull); fromHead = !fromHead) {
    if (fromHead ? headFull : tailFull) continue;
    const std::string& line = lines[fromHead ? head.size() : lines.size() - 1 - tail.size()];
    std::string kept = line;
    const size_t cost = CharCount(line) + 1;  // with its line break
    if (used + cost > kMaxMessageChars) {
      (fromHead ? headFull : tailFull) = true;
      // A line too long to stand whole is cut within itself when there is room for a useful part.
      // What is kept may already fill the message to the last character.
      const size_t room = kMaxMessageChars - std::min(kMaxMessageChars, used + 1);
      if (room < kShortest || head.size() + tail.size() + 1 < lines.size()) continue;
      kept = CutMiddle(line, room);
    }
    used += CharCount(kept) + 1;
    (fromHead ? head : tail).push_back(std::move(kept));
    if (head.size() + tail.size() == lines.size()) break;
  }
  std::string out;
  for (const std::string& line : head) out += line + "\n";
  // When only a line was cut within itself, nothing was left out between.
  if (head.size() + tail.size() < lines.size()) out += "\u2026\n";
  for (auto line = tail.rbegin(); line != tail.rend(); ++line) out += *line + "\n";
  out.pop_back();
  return out;
}

Answer ShowMessage(const std::string& caption, const std::string& text, Buttons buttons, Icon icon,
                   Answer defaultAnswer) {
  return CurrentPrompter().Ask({caption, MessageText(text), buttons, icon, defaultAnswer, {}});
}

Answer ShowDetailedMessage(const std::string& caption, const std::string& text, const std::string& detail,
                           Buttons buttons, Icon icon) {
  return ShowListMessage(caption, {text, detail}, buttons, icon);
}

namespace {

// Line ends a message box or a reader breaks at, as one space.
std::string OneLine(std::string_view entry) {
  std::string out;
  out.reserve(entry.size());
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      out += ' ';
    } else if (entry.substr(i, 2) == "\xC2\x85") {  // NEL
      out += ' ';
      ++i;
    } else if (entry.substr(i, 3) == "\xE2\x80\xA8" || entry.substr(i, 3) == "\xE2\x80\xA9") {
      out += ' ';  // line and paragraph separators
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

ListMessage EntryListMessage(std::string_view heading, const std::vector<std::string>& entries,
                             std::string_view after) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const std::string& entry : entries) lines.push_back(OneLine(entry));
  const size_t n = lines.size();
  // The line after the named entries counts exactly what they leave out.
  const auto closing = [n](size_t named) -> std::string {
    if (named == n) return {};
    if (named > 0) return "(and " + std::to_string(n - named) + " more; the details name every one)";
    return n == 1 ? "(the details name it)" : "(the details name all " + std::to_string(n) + ")";
  };
  // Entries are named whole, in their order, while the text with its closing line and what follows
  // stays within the bound; the first that would not fit ends them, and the details name every one.
  const size_t fixed = CharCount(heading) + CharCount(after);
  size_t named = 0, entryChars = 0;
  for (; named < n && named < kListedEntries; ++named) {
    const size_t withNext = entryChars + CharCount(lines[named]);
    const std::string close = closing(named + 1);
    // One line break between each two lines: heading, entries, closing line.
    const size_t lineCount = (heading.empty() ? 0 : 1) + named + 1 + (close.empty() ? 0 : 1);
    if (fixed + withNext + CharCount(close) + lineCount - 1 > kMaxMessageChars) break;
    entryChars = withNext;
  }
  std::vector<std::string_view> shown;
  if (!heading.empty()) shown.push_back(heading);
  for (size_t i = 0; i < named; ++i) shown.push_back(lines[i]);
  const std::string close = closing(named);
  if (!close.empty()) shown.push_back(close);
  ListMessage message;
  for (size_t i = 0; i < shown.size(); ++i) (message.text += i ? "\n" : "") += shown[i];
  message.text += after;
  if (named < n)
    for (const std::string& line : lines) message.detail += (message.detail.empty() ? "" : "\n") + line;
  // A heading or a closing note too long for any entry to stand beside it is cut like any message;
  // the entries are then all left to the details.
  if (CharCount(message.text) > kMaxMessageChars) message.text = MessageText(message.text);
  return message;
}

Answer ShowListMessage(const std::string& caption, const ListMessage& message, Buttons buttons, Icon icon,
                       Answer defaultAnswer) {
  return CurrentPrompter().Ask(
      {caption, MessageText(message.text), buttons, icon, defaultAnswer, message.detail});
}

Answer DefaultAnswerOf(const Prompt& prompt) {
  if (prompt.defaultAnswer != mrNone) return prompt.defaultAnswer;
  switch (prompt.buttons) {
    case Buttons::Ok:
    case Buttons::OkCancel:
      return mrOk;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
      return mrYes;
    case Buttons::RetryCancel:
      return mrRetry;
    case Buttons::AbortRetryIgnore:
      return mrAbort;
  }
  return mrOk;
}

ScriptedPrompter::ScriptedPrompter() {
  previous_ = SetPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter() {
  SetPrompter(previous_);
}

void ScriptedPrompter::Expect(const std::string& textPart, Answer answer) {
  expected_.push_back({textPart, answer, {}});
}

void ScriptedPrompter::Expect(const std::string& textPart, Answer answer, std::function<void()> whileShown) {
  expected_.push_back({textPart, answer, std::move(whileShown)});
}

Answer ScriptedPrompter::Ask(const Prompt& prompt) {
  shown_.push_back(prompt);
  if (expected_.empty()) {
    ++unexpected_;
    return DefaultAnswerOf(prompt);
  }
  const Expectation e = expected_.front();
  expected_.pop_front();
  if (!e.textPart.empty() && prompt.text.find(e.textPart) == std::string::npos)
    mismatches_.push_back("expected a prompt containing \"" + e.textPart + "\", got \"" + prompt.text + "\"");
  if (e.whileShown) e.whileShown();
  return e.answer;
}

}  // namespace platform

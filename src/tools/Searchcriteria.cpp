/*
 * Turns the search dialog's typed texts into prepared matchers and tests catalogue records against
 * them. A TextCriterion splits one field's text at ";" into alternatives once: plain ones are
 * case-folded for a substring search, ones with "*" are wrapped in "*" for MatchStr. Its Matches
 * folds a record's text at most once per call, into a buffer of the calling thread. RecordMatcher
 * holds one criterion per text field plus the genre, category and year tests, and SearchRecords
 * walks db.Records in order, keeping each record that passes.
 */
#include "tools/Searchcriteria.h"

#include "catalogue/Dbmanager.h"
#include "platform/Text.h"
#include "qorsupport/Qorsupport.h"
#include "tracks/Dbrecord.h"

namespace {

// The longest pattern the search takes, in characters.
constexpr size_t kPatternMax = 1021;

// The folded text in a buffer of the calling thread, so that a million ASCII texts fold without a
// million allocations.
std::string_view Folded(std::string_view text) {
  // The returned view points into this buffer, so it holds only until the next Folded call on the
  // same thread; Matches uses it before any other fold.
  thread_local std::string buffer;
  // ASCII fast path: only A to Z change, so "AbC" becomes "abc" without the full fold and without
  // a new allocation once the buffer has grown.
  if (platform::IsAscii(text)) {
    buffer.assign(text);
    for (char& c : buffer)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    buffer = platform::CaseFold(text);
  }
  return buffer;
}

}  // namespace

TextCriterion::TextCriterion(std::string_view typed) {
  if (typed.empty()) return;
  active_ = true;
  // The text is cut to kPatternMax characters before splitting, so an alternative past the cut is
  // shortened or lost.
  const std::string cut = platform::CutChars(typed, kPatternMax);
  const std::string_view all(cut);
  size_t start = 0;
  for (;;) {
    // Example: "abc;;x*y" gives the folded "abc" and the pattern "*x*y*"; the empty piece between
    // the two ";" is skipped.
    const size_t end = all.find(';', start);
    const std::string_view one =
        all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!one.empty()) {
      Alternative alt;
      if (one.find('*') == std::string_view::npos)
        alt.Folded = platform::CaseFold(one);
      else
        alt.Pattern = "*" + std::string(one) + "*";
      alternatives_.push_back(std::move(alt));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Typing only ";" or ";;" leaves no alternative: the criterion is active but passes every text.
  everything_ = alternatives_.empty();
}

bool TextCriterion::Matches(std::string_view text) const {
  // An inactive criterion, or one of empty alternatives only, passes every text.
  if (!active_ || everything_) return true;
  std::string_view folded;
  bool foldedMade = false;
  for (const Alternative& alt : alternatives_) {
    if (!alt.Pattern.empty()) {
      if (MatchStr(text, alt.Pattern)) return true;
      continue;
    }
    // The text is folded only when a plain alternative is reached, and then once for all of them;
    // a field of wildcard alternatives never folds.
    if (!foldedMade) {
      folded = Folded(text);
      foldedMade = true;
    }
    if (folded.find(alt.Folded) != std::string_view::npos) return true;
  }
  return false;
}

bool MatchText(std::string_view text, std::string_view typed) {
  return TextCriterion(typed).Matches(text);
}

RecordMatcher::RecordMatcher(const SearchCriteria& c)
    : file_(c.File),
      pathLabel_(c.PathLabel),
      artist_(c.Artist),
      title_(c.Title),
      album_(c.Album),
      comment_(c.Comment),
      genre_(c.Genre),
      anyGenre_(c.Genre == "*"),
      categoryActive_(c.CategoryActive),
      category_(std::to_string(c.CategoryID)),
      year_(c.Year) {}

// Each text criterion is tested only when active; the first failing test ends the check.
bool RecordMatcher::Matches(const DBRecord& r) const {
  if (file_.Active() && !file_.Matches(r.FullPath.view())) return false;
  if (pathLabel_.Active() && !pathLabel_.Matches(r.PathLabel.view())) return false;
  if (artist_.Active() && !artist_.Matches(r.Artist.view())) return false;
  if (title_.Active() && !title_.Matches(r.Title.view())) return false;
  if (album_.Active() && !album_.Matches(r.Album.view())) return false;
  if (!anyGenre_ && !platform::EqualNoCase(r.Genre.view(), genre_)) return false;
  if (comment_.Active() && !comment_.Matches(r.Comment.view())) return false;
  if (categoryActive_ && r.Category.view() != category_) return false;
  // The record's numeric year becomes decimal text for the whole-text match, so "199*" passes 1995
  // and fails 2001.
  if (!year_.empty() && !MatchStr(std::to_string(r.Year), year_)) return false;
  return true;
}

std::vector<DBRecord*> SearchRecords(const DBManager& db, const SearchCriteria& criteria) {
  const RecordMatcher matcher(criteria);
  std::vector<DBRecord*> found;
  for (DBRecord* r : db.Records)
    if (matcher.Matches(*r)) found.push_back(r);
  return found;
}

#include "shell/pick_match.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "shell/pick_words.h"

namespace vud {

namespace {

bool StartsWith(const char* text, size_t length, const std::string& start) {
  return length >= start.size() &&
         std::memcmp(text, start.data(), start.size()) == 0;
}

bool EndsWith(const char* text, size_t length, const std::string& end) {
  return length >= end.size() &&
         std::memcmp(text + length - end.size(), end.data(), end.size()) == 0;
}

bool Contains(const char* text, size_t length, const std::string& run) {
  const std::string_view view(text, length);
  return view.find(run) != std::string_view::npos;
}

// True when the letters occur in the text in order. Most rows of a list
// are tested so, every time the query changes: on x86-64 it reads the text
// sixteen bytes at a time and finds as many letters in each as it holds.
bool InOrder(const char* text, size_t length, const std::string& letters) {
  size_t next = 0;
#if defined(__x86_64__)
  for (size_t at = 0; at < length; at += 16) {
    const size_t left = length - at;
    char block[16];
    const char* chunk = text + at;
    if (left < 16) {
      std::memcpy(block, chunk, left);
      std::memset(block + left, 0, 16 - left);
      chunk = block;
    }
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
    // The places of the block where the next letter may still be.
    uint32_t open = left < 16 ? (1u << left) - 1 : 0xFFFFu;
    for (;;) {
      const uint32_t found =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
              bytes, _mm_set1_epi8(letters[next])))) &
          open;
      if (found == 0) break;
      if (++next == letters.size()) return true;
      open &= ~((2u << __builtin_ctz(found)) - 1);
    }
  }
  return false;
#else
  const char* at = text;
  const char* end = text + length;
  for (; next < letters.size(); ++next) {
    at = static_cast<const char*>(
        std::memchr(at, letters[next], static_cast<size_t>(end - at)));
    if (at == nullptr) return false;
    ++at;
  }
  return true;
#endif
}

// The rarest byte of the letters, as a run of one.
std::string RarestByte(const std::string& letters) {
  std::string best(1, letters[0]);
  for (char c : letters)
    if (Commonness(std::string(1, c)) < Commonness(best)) best[0] = c;
  return best;
}

}  // namespace

LineTest::LineTest(const Query& query, const std::string& head) : head_(head) {
  const size_t h = head.size();
  std::vector<std::string> looked_for;
  for (const QueryWord& word : query) {
    const std::string& t = word.text;
    const size_t n = t.size();
    Need need{Need::kRun, t, {}};
    if (!word.exact) {
      // As much of it as the head holds in order; the rest is the line's.
      size_t k = 0;
      for (size_t i = 0; i < h && k < n; ++i)
        if (head[i] == t[k]) ++k;
      if (k == n) continue;
      need.kind = Need::kLetters;
      need.rest = t.substr(k);
      looked_for.push_back(RarestByte(need.rest));
    } else if (word.at_start) {
      if (n <= h && !word.at_end) {
        never_ = never_ || head.compare(0, n, t) != 0;
        continue;
      }
      if (n < h || head.compare(0, h, t, 0, h) != 0) {
        never_ = true;
        continue;
      }
      need.kind = word.at_end ? Need::kWhole : Need::kStart;
      need.rest = t.substr(h);
      if (!need.rest.empty()) looked_for.push_back(need.rest);
    } else if (word.at_end) {
      need.kind = Need::kEnd;
      if (n > h) looked_for.push_back(t.substr(h));
    } else {
      if (head.find(t) != std::string::npos) continue;
      // A run may begin in the head and end in the line.
      for (size_t k = 1; k < n && k <= h; ++k)
        if (head.compare(h - k, k, t, 0, k) == 0) need.joins.push_back(k);
      looked_for.push_back(need.joins.empty() ? t : t.substr(need.joins.back()));
    }
    needs_.push_back(std::move(need));
  }
  for (const std::string& run : looked_for)
    if (needle_.empty() || Commonness(run) < Commonness(needle_)) needle_ = run;
}

bool LineTest::Meets(const Need& need, const char* text, size_t length) const {
  switch (need.kind) {
    case Need::kLetters:
      return InOrder(text, length, need.rest);
    case Need::kRun:
      if (Contains(text, length, need.rest)) return true;
      for (size_t k : need.joins)
        if (StartsWith(text, length, need.rest.substr(k))) return true;
      return false;
    case Need::kStart:
      return StartsWith(text, length, need.rest);
    case Need::kWhole:
      return length == need.rest.size() && StartsWith(text, length, need.rest);
    case Need::kEnd: {
      const std::string& t = need.rest;
      if (length >= t.size()) return EndsWith(text, length, t);
      // A line shorter than the run: the head holds the run's beginning.
      const size_t in_head = t.size() - length;
      return in_head <= head_.size() &&
             std::memcmp(text, t.data() + in_head, length) == 0 &&
             head_.compare(head_.size() - in_head, in_head, t, 0, in_head) == 0;
    }
  }
  return false;
}

bool LineTest::Holds(const char* line, size_t length) const {
  if (never_) return false;
  const size_t from = ShownFrom(head_, line, length);
  for (const Need& need : needs_)
    if (!Meets(need, line + from, length - from)) return false;
  return true;
}

}  // namespace vud

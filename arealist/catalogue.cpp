/*
 * Reads the area table and the file records, sorts the files into list order and turns them into
 * text on several threads. load() fills keys_ in list order, and rank_ as its inverse by catalogue
 * position; formatting needs a load() that returned 0. format_pieces() then goes segment by
 * segment: fill() uses rank_ to put each record's fields in a table, and format_range() checks
 * them against keys_ and writes the text. The finished pieces go to the sink in order on the
 * calling thread, while a helper thread starts the next batch.
 */
#include "arealist/catalogue.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/pascal.h"
#include "hostdata/records.h"
#include "hostdata/wcdate.h"
#include "platform/machine/jobs.h"

namespace arealist {

namespace {

constexpr const char* kNoFilearea = "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.";
constexpr const char* kNoMakewild = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
constexpr const char* kNoHeadMemory = "\n\n Cannot allocate enough memory. Error 159";
constexpr const char* kNoNodeMemory = "\n\n Cannot allocate enough memory...error 203";

using Name = std::array<std::uint8_t, 12>;  // zero padded

// The table of one segment takes this many bytes a listed file, and never
// holds fewer than Sizes::min_segment files (a catalogue of up to some
// 200,000 files is written in one segment).
constexpr std::uint64_t kSlotBytes = 20;

// Big-endian, so that comparing the integers orders names as comparing their bytes would: "B"
// gives 0x42 00..., which is above "AZ" with 0x41 5A....
std::uint64_t load_be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// make_unique value-initialises the slots, so every hi starts at 0, which put() takes as not made
// yet.
DateTexts::DateTexts(std::string (*make)(std::int32_t)) : make_(make) {
  for (int b = 0; b < 64; ++b) blocks_.push_back(std::make_unique<Slot[]>(1024));
}

void DateTexts::put(std::string& out, std::uint16_t d) const {
  // The upper six bits pick the block and the lower ten the slot: day 5000 is block 4, slot 904.
  Slot& s = blocks_[d >> 10][d & 1023];
  std::array<char, 16> t;
  std::uint64_t hi = s.hi.load(std::memory_order_acquire);
  std::uint64_t lo = 0;
  // The length byte lies in hi, so a text that is not empty never leaves hi at 0. An empty text
  // would simply be made again on each call.
  if (hi == 0) {
    const std::string text = make_(d);
    t.fill('\0');
    std::memcpy(t.data(), text.data(), std::min<std::size_t>(text.size(), 15));
    t[15] = static_cast<char>(std::min<std::size_t>(text.size(), 15));
    std::memcpy(&lo, t.data(), 8);
    std::memcpy(&hi, t.data() + 8, 8);
    s.lo.store(lo, std::memory_order_relaxed);
    // hi goes last, with release: a thread that sees it nonzero through the acquire load above
    // also sees the matching lo. Storing hi first could pair it with a lo that is still 0.
    s.hi.store(hi, std::memory_order_release);
  } else {
    lo = s.lo.load(std::memory_order_relaxed);
    std::memcpy(t.data(), &lo, 8);
    std::memcpy(t.data() + 8, &hi, 8);
  }
  out.append(t.data(), static_cast<std::size_t>(t[15]));
}

// Drops everything from an earlier load first, so the same object can be loaded again after a
// stale pass. The area table must come before the records, which are checked against iNameCount
// and counted in PtrArray.
int Catalogue::load(platform::System& sys, bool hold) {
  PtrArray.clear();
  iNameCount = 0;
  keys_.clear();
  blocks_.clear();
  rank_.clear();
  held_.clear();
  db_.reset();
  skipped_ = 0;
  if (int rc = build_area_table(sys); rc != 0) return rc;
  return load_records(sys, hold);
}

int Catalogue::build_area_table(platform::System& sys) {
  auto file = platform::open_host(sys.paths, "filearea.dat");
  if (!file) {
    sys.console.out(kNoFilearea);
    return 1;
  }
  try {
    const std::vector<hostdata::arec> areas = hostdata::read_area_list(*file);
    file->close();
    // One entry more than there are areas, so that the area number is the index; entry 0 keeps a
    // count of 0.
    PtrArray.assign(areas.size() + 1, ConfArray{});
    for (std::size_t n = 1; n <= areas.size(); ++n) {
      PtrArray[n].szFileConf = areas[n - 1].areaname;
      iNameCount = n;
    }
  } catch (const std::bad_alloc&) {
    sys.console.out(kNoHeadMemory);
    return 1;
  }
  return 0;
}

// Scans the records once into arrays indexed by catalogue position, groups them by area, sorts
// each area and finally inverts the order into rank_. The arrays needed only on the way are freed
// as soon as they have served, to keep the peak memory low.
int Catalogue::load_records(platform::System& sys, bool hold) {
  auto& con = sys.console;
  const auto dbpath =
      hostdata::database_path(sys.paths, hostdata::makewild::kFileDbDir, "ALLFILES.DAT", kNoMakewild);
  if (!dbpath.path) {
    con.out(dbpath.error);
    return 1;
  }
  filespecpath = *dbpath.path;
  db_ = platform::open_host(sys.paths, filespecpath);
  if (!db_) {
    con.printf("\n\nCannot locate %s\n\n", filespecpath.c_str());
    return 1;
  }
  using hostdata::FileRecord;
  try {
    // By catalogue position: name, area, and whether a greater name had
    // been catalogued in the area before it.
    std::vector<Name> names;
    std::vector<std::uint16_t> area_of;
    std::vector<std::uint8_t> greater_seen;
    const std::uint64_t blocks = db_->length() / FileRecord::kSize;
    // Only a reservation: one less than the number of blocks, and 0 for a file of one block or
    // none, where the subtraction could wrap.
    const std::size_t expect = blocks > 1 ? static_cast<std::size_t>(blocks - 1) : 0;
    names.reserve(expect);
    area_of.reserve(expect);
    greater_seen.reserve(expect);
    blocks_.reserve(expect);
    if (hold) held_.reserve(expect);

    // Per area, the catalogue position of its greatest name so far.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> greatest(iNameCount + 1, kNone);
    hostdata::CatalogueScan scan(*db_);
    hostdata::Bytes block;
    std::uint64_t block_no = 0;
    while (scan.next(block, block_no)) {
      const hostdata::ByteReader r(block);
      const std::uint16_t area = r.u16(FileRecord::kFileArea);
      // Tested before anything is appended, so that names, area_of, blocks_, held_ and
      // greater_seen keep the same index for the same file. Later code indexes PtrArray with the
      // area unchecked.
      if (area == 0 || area > iNameCount) {
        ++skipped_;
        continue;
      }
      const std::string_view text =
          hostdata::strpas2view(r.field(FileRecord::kFileName, FileRecord::kFileNameWidth));
      Name& n = names.emplace_back();
      // emplace_back() zeroed the array, so a shorter name is already padded; a longer one is cut
      // at 12 bytes.
      std::copy_n(text.data(), std::min(text.size(), n.size()), n.data());
      area_of.push_back(area);
      blocks_.push_back(static_cast<std::uint32_t>(block_no));
      if (hold) decode(block, held_.emplace_back());
      const auto seq = static_cast<std::uint32_t>(names.size() - 1);
      std::uint32_t& g = greatest[area];
      std::uint8_t seen = 0;
      if (g == kNone) {
        g = seq;
      } else {
        // Compared before g moves on, so seen speaks only of files catalogued earlier. An equal
        // name is not a greater one and leaves g alone.
        const int c = std::memcmp(names[g].data(), n.data(), n.size());
        seen = c > 0;
        if (c < 0) g = seq;
      }
      greater_seen.push_back(seen);
    }
    std::vector<std::uint32_t>().swap(greatest);

    // Group by area (a counting sort, keeping catalogue order) ...
    const std::size_t total = names.size();
    for (std::uint16_t a : area_of) ++PtrArray[a].count;
    std::uint32_t at = 0;
    // Running sums turn counts into starts: counts 0, 3, 2 give first 0, 0, 3. An empty area
    // shares its start with the next one.
    for (ConfArray& c : PtrArray) {
      c.first = at;
      at += c.count;
    }
    keys_.resize(total);
    {
      std::vector<std::uint32_t> fill(PtrArray.size());
      for (std::size_t a = 0; a < PtrArray.size(); ++a) fill[a] = PtrArray[a].first;
      for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint8_t* b = names[i].data();
        // The complement makes later positions smaller: position 0 becomes FFFFFFFF and position 1
        // FFFFFFFE, so among equal names position 1 sorts first.
        keys_[fill[area_of[i]]++] = Key{load_be(b, 8), load_be(b + 8, 4) << 32 | static_cast<std::uint32_t>(~i)};
      }
    }
    // Swapping with an empty vector gives the memory back before the sort; clear() would keep it.
    std::vector<Name>().swap(names);
    std::vector<std::uint16_t>().swap(area_of);
    // ... then order each area by name, later files first among equal names,
    // and put back the one pair the walk appends (see the header).
    for (const ConfArray& c : PtrArray) {
      auto begin = keys_.begin() + c.first, end = begin + c.count;
      std::sort(begin, end);
      for (auto g = begin; g != end;) {
        auto e = g + 1;
        while (e != end && e->same_name(*g)) ++e;
        // A run of equal names is latest first here, so e - 1 is the first one catalogued and e -
        // 2 the second. With positions 0, 1, 2 the sort gives 2, 1, 0; if no greater name preceded
        // position 1, the swap makes it 2, 0, 1.
        if (e - g >= 2 && !g->empty_name() && !greater_seen[(e - 2)->seq()]) std::iter_swap(e - 2, e - 1);
        g = e;
      }
    }
    rank_.resize(total);
    // Must follow the swaps above, or fill() would put those two files in each other's slots. The
    // order 2, 0, 1 gives rank_[2] = 0, rank_[0] = 1, rank_[1] = 2.
    for (std::uint32_t i = 0; i < total; ++i) rank_[keys_[i].seq()] = i;
  } catch (const std::bad_alloc&) {
    keys_.clear();
    blocks_.clear();
    rank_.clear();
    held_.clear();
    con.out(kNoNodeMemory);
    return 1;
  }
  return 0;
}

// Walks catalogue positions rather than list positions, so the reads move forward through the
// file. Each catalogue position has its own place in the order, so threads with separate ranges
// write separate slots and need no lock.
void Catalogue::fill(std::vector<Slot>& slots, std::uint32_t s0, std::uint32_t from,
                     std::uint32_t to) const {
  using hostdata::FileRecord;
  // The catalogue is read in large pieces; records lie in increasing order.
  constexpr std::size_t kWindow = 1u << 20;
  std::vector<std::uint8_t> window(kWindow);
  std::uint64_t wstart = 0, wlen = 0;
  const auto end = static_cast<std::uint32_t>(s0 + slots.size());
  for (std::uint32_t seq = from; seq < to; ++seq) {
    const std::uint32_t pos = rank_[seq];
    if (pos < s0 || pos >= end) continue;
    Slot& slot = slots[pos - s0];
    if (!held_.empty()) {
      slot = held_[seq];
      continue;
    }
    const std::uint64_t off = std::uint64_t{blocks_[seq]} * FileRecord::kSize;
    // wlen starts at 0, so the first record wanted loads the window. A record that straddles the
    // window's end makes it start again at that record.
    if (off < wstart || off + FileRecord::kSize > wstart + wlen) {
      wstart = off;
      wlen = db_->read_at(off, window);
    }
    if (off + FileRecord::kSize > wstart + wlen) {
      // Area numbers start at 1, so format_range() can never match a 0 and reports the pass as
      // stale.
      slot.cFileArea = 0;  // the catalogue has shrunk: stale
      continue;
    }
    decode(hostdata::Bytes(window).subspan(static_cast<std::size_t>(off - wstart), FileRecord::kSize), slot);
  }
}

void Catalogue::decode(hostdata::Bytes block, Slot& slot) {
  using hostdata::FileRecord;
  const hostdata::ByteReader r(block);
  const std::string_view name =
      hostdata::strpas2view(r.field(FileRecord::kFileName, FileRecord::kFileNameWidth));
  const std::string_view descrip =
      hostdata::strpas2view(r.field(FileRecord::kDescrip, FileRecord::kDescripWidth));
  slot.lSize = r.i32(FileRecord::kSizeField);
  slot.lFileDate = r.u16(FileRecord::kFileDate);
  slot.lNumAccess = r.u16(FileRecord::kNumAccess);
  slot.cFileArea = r.u16(FileRecord::kFileArea);
  slot.name_len = static_cast<std::uint8_t>(std::min(name.size(), sizeof slot.szFileName));
  slot.descrip_len = static_cast<std::uint8_t>(std::min(descrip.size(), sizeof slot.szDescrip));
  // The table is reused for each segment, and format_range() compares all twelve bytes; remains of
  // a longer name would look like a changed record. The description needs no padding, as only
  // descrip_len bytes of it are read.
  std::memset(slot.szFileName, 0, sizeof slot.szFileName);
  std::copy_n(name.data(), slot.name_len, slot.szFileName);
  std::copy_n(descrip.data(), slot.descrip_len, slot.szDescrip);
}

bool Catalogue::format_range(const ListFormat& fmt, const std::vector<Slot>& slots, std::uint32_t s0,
                             std::uint32_t from, std::uint32_t to, std::string& out) const {
  // The area holding position `from`: the last one that starts at or before it.
  std::size_t area = 1;
  {
    std::size_t lo = 1, hi = iNameCount;
    while (lo < hi) {
      // Rounded up, so that lo = mid always advances when two areas are left. With starts 0, 0, 3
      // and from = 0 the search ends at area 2, passing the empty area 1.
      const std::size_t mid = (lo + hi + 1) / 2;
      if (PtrArray[mid].first <= from)
        lo = mid;
      else
        hi = mid - 1;
    }
    area = lo;
  }
  for (std::uint32_t i = from; i < to; ++i) {
    while (i >= PtrArray[area].first + PtrArray[area].count) ++area;
    const ConfArray& c = PtrArray[area];
    // An area may be spread over several pieces: only the piece with its first file opens it, and
    // only the one with its last file closes it. Areas without files are stepped over and get
    // neither.
    if (i == c.first) fmt.area_begin(out, area, c);
    const Key& k = keys_[i];
    const Slot& s = slots[i - s0];
    // The record must still be the one that was sorted here.
    const auto* n = reinterpret_cast<const std::uint8_t*>(s.szFileName);
    // Only area and name are compared. A record whose size, date or description alone has changed
    // passes and is listed with its new values.
    if (s.cFileArea != area || load_be(n, 8) != k.hi || load_be(n + 8, 4) != k.lo >> 32) return false;
    ListedFile f;
    f.szFileName = std::string_view(s.szFileName, s.name_len);
    f.lSize = s.lSize;
    f.lFileDate = s.lFileDate;
    f.lNumAccess = s.lNumAccess;
    f.szDescrip = std::string_view(s.szDescrip, s.descrip_len);
    fmt.file(out, f);
    if (i + 1 == c.first + c.count) fmt.area_end(out, area);
  }
  return true;
}

bool Catalogue::format_pieces(const ListFormat& fmt, bool (*sink)(void*, std::string&), void* state) const {
  const auto total = static_cast<std::uint32_t>(keys_.size());
  const std::uint32_t piece = std::max<std::uint32_t>(1, sizes.piece);
  if (total == 0) return true;
  // Below two full pieces one thread does it all: with pieces of 8192, that is fewer than 16384
  // files.
  const unsigned threads =
      total < 2 * piece ? 1u : platform::job_count(sizes.threads);
  // The table grows with the catalogue: a Slot is 84 bytes, so 1,000,000 files give 238,095 slots
  // and five segments. A list of 100,000 files stays under min_segment and fits in one.
  const std::uint64_t budget = std::uint64_t{total} * kSlotBytes / sizeof(Slot);
  const auto capacity = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(total, std::max<std::uint64_t>({1, sizes.min_segment, budget})));
  std::vector<Slot> slots(capacity);

  std::vector<std::string> cur(threads), next(threads);
  std::vector<std::uint8_t> fresh(threads), next_fresh(threads);
  for (std::uint32_t s0 = 0; s0 < total; s0 += capacity) {
    const std::uint32_t s1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::uint64_t{s0} + capacity));
    platform::run_jobs(threads, [&](unsigned t) {
      // Even shares, multiplied in 64 bits so that total * t cannot overflow: 10 files on 4
      // threads split at 0, 2, 5, 7, 10.
      fill(slots, s0, static_cast<std::uint32_t>(std::uint64_t{total} * t / threads),
           static_cast<std::uint32_t>(std::uint64_t{total} * (t + 1) / threads));
    });
    // Pieces of piece files, `threads` at a time; a batch is formatted
    // while the one before it goes out.
    const std::uint32_t step = threads * piece;
    auto format_batch = [&](std::vector<std::string>& texts, std::vector<std::uint8_t>& ok, std::uint32_t b0) {
      platform::run_jobs(threads, [&](unsigned t) {
        texts[t].clear();
        ok[t] = 1;
        const std::uint64_t from = std::uint64_t{b0} + std::uint64_t{t} * piece;
        // In the last batch some threads may have no piece left; they leave an empty text marked
        // fresh, which the loop below passes over.
        if (from >= s1) return;
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(s1, from + piece));
        ok[t] = format_range(fmt, slots, s0, static_cast<std::uint32_t>(from), to, texts[t]);
      });
    };
    format_batch(cur, fresh, s0);
    for (std::uint32_t b0 = s0;; b0 += step) {
      const bool more = std::uint64_t{b0} + step < s1;
      std::exception_ptr error;
      bool go_on = true, all_fresh = true;
      std::thread ahead;
      if (more) {
        try {
          ahead = std::thread([&] {
            try {
              format_batch(next, next_fresh, b0 + step);
            } catch (...) {
              // An exception leaving the thread would end the program, so it is kept and thrown
              // again after the join.
              error = std::current_exception();
            }
          });
        } catch (const std::system_error&) {
        }
      }
      for (unsigned t = 0; t < threads; ++t) {
        // Stays false from the first stale piece on, so nothing after it is sent. Earlier pieces
        // may already have reached the sink, so the caller has to discard that output when the
        // result is false.
        all_fresh = all_fresh && fresh[t];
        if (go_on && all_fresh && !cur[t].empty()) go_on = sink(state, cur[t]);
      }
      if (ahead.joinable()) {
        // The thread uses next, next_fresh and error by reference, so it must be finished before
        // they are read or the function returns below.
        ahead.join();
      } else if (more && go_on && all_fresh) {
        // No thread could be started: the next batch is formatted here instead, unless the pass is
        // ending anyway.
        format_batch(next, next_fresh, b0 + step);
      }
      if (error) std::rethrow_exception(error);
      // Staleness is tested before a stopped sink. A stop alone returns true, so the caller must
      // know from its own sink that the list is incomplete.
      if (!all_fresh) return false;
      if (!go_on) return true;
      if (!more) break;
      // Swapping keeps the strings' buffers for the next batch to reuse.
      cur.swap(next);
      fresh.swap(next_fresh);
    }
  }
  return true;
}

}  // namespace arealist

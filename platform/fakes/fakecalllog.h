// A call log that keeps its lines, for door tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/calllog.h"

namespace platform {

class FakeCallLog final : public CallLog {
 public:
  struct Line {
    Level level;
    std::string text;
  };
  void line(Level level, std::string_view text) override { lines.push_back({level, std::string(text)}); }
  std::vector<Line> lines;
};

}  // namespace platform
